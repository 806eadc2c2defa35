// Protection at rest for small secrets kept in profile files (the PinPort phrase).
//
// A secret is sealed with AES-256-GCM under a per-user key of 32 random bytes kept in a file
// that only its owner may read (mode 0600). The key file is created on first use at
// $XDG_CONFIG_HOME/Harbrook/Loomway/secret.key (~/.config when XDG_CONFIG_HOME is not set);
// the environment variable LOOMWAY_KEY_FILE or SetSecretKeyFile names another file.
//
// The protected form is "enc1:" followed by base64url (no padding) of nonce, cipher text and
// tag. It holds no ";", no "=" and no line break, so it fits inside a profile value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace loomway {

inline constexpr std::string_view kProtectedSecretPrefix = "enc1:";

// True when the text is in protected form (starts with the marker).
bool IsProtectedSecret(std::string_view text);

// The protected form of the secret; an empty secret stays empty. Creates the key file when
// there is none. Throws std::runtime_error naming the key file when it cannot be created or
// read, or when its permissions let others read it.
std::string ProtectSecret(std::string_view plain);

// The plain secret. A text that is not in protected form is a secret stored in the clear by
// an older program and is returned as it is. A protected text that cannot be opened (another
// user's key, a damaged text, no key file) gives nothing: never bytes that are not the secret.
std::optional<std::string> UnprotectSecret(std::string_view stored);

// The key file in use: SetSecretKeyFile's path, else LOOMWAY_KEY_FILE, else the default.
std::string SecretKeyFile();
// Overrides the key file for this process; an empty path restores the normal choice.
void SetSecretKeyFile(std::string path);

} // namespace loomway
