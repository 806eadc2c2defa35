// The host keys the user trusts, in OpenSSH's known_hosts format, so that a key accepted by
// `ssh` is trusted here and the other way round: lines of [marker] hosts key-type base64-key
// [comment], the hosts a comma-separated list of patterns (maybe negated with "!", "[host]:port"
// for ports other than 22) or one hashed name "|1|salt|hmac". Also the texts that tell the user
// about a key: its type and SHA256 fingerprint as OpenSSH prints them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace loomway {

// The name a host has in known_hosts, lower-cased as `ssh` looks it up and writes it: the host
// itself on port 22, else "[host]:port".
std::string KnownHostName(std::string_view host, int port);

// "SHA256:" and the unpadded base64 of the SHA-256 of the key's wire form, as `ssh` shows it.
std::string Sha256Fingerprint(std::string_view keyBlob);
// The key type as OpenSSH names it to users: "ED25519", "ECDSA", "RSA", "ED25519-SK"...
std::string KeyTypeLabel(std::string_view keyType);

std::string Base64Encode(std::string_view bytes);
// Nothing (an empty result and false) for text that is not base64.
bool Base64Decode(std::string_view text, std::string &bytes);

enum class THostKeyStatus {
  Known,   // a line names the host with this very key
  Unknown, // no line names the host
  Changed, // lines name the host, none of them with this key (whatever their key types)
  Revoked, // a @revoked line holds this key, whatever name it gives
};

// One line of a known_hosts file.
struct TKnownHostsLine {
  std::string File;
  int Line = 0;     // from 1
  std::string Type; // the key type as written, "ssh-rsa"
};

struct THostKeyCheck {
  THostKeyStatus Status = THostKeyStatus::Unknown;
  // Changed: every line that names the host, in file order; Revoked: the line that revokes the key.
  std::vector<TKnownHostsLine> Lines;
};

class TKnownHosts {
public:
  // Reads the files in order; a missing file holds no keys. Throws std::runtime_error naming a
  // file that exists but cannot be read: an unreadable file is never taken for an empty one.
  static TKnownHosts Read(const std::vector<std::string> &files);

  // The key (its wire form) judged for the host's known_hosts name, compared without regard to
  // letter case. When no line names it, `portless` (the host without its port; empty for none)
  // is looked at as `ssh` does: a line there with this very key makes it known, anything else
  // leaves it unknown.
  THostKeyCheck Check(std::string_view name, std::string_view keyBlob, std::string_view portless = {}) const;
  // The key types known for the name, in file order, without repeats.
  std::vector<std::string> KnownTypes(std::string_view name) const;

private:
  struct TEntry {
    std::string File;
    int Line = 0;
    bool Revoked = false;
    std::string Hosts; // the field as written
    std::string Type;
    std::string Blob;
  };
  // `name` lower-cased.
  static bool Names(const TEntry &entry, std::string_view name);
  std::vector<TEntry> entries_;
};

// One known_hosts line for the key under the lower-cased name; `hashed` hides the name as
// OpenSSH's HashKnownHosts does.
std::string KnownHostsLine(std::string_view name, std::string_view keyType, std::string_view keyBlob,
                           bool hashed);
// Appends the line, making the file (mode 0600) and its folder (mode 0700) when missing. A
// symbolic link is written through, as `ssh` does; anything but a plain file at its end is
// refused. Throws std::runtime_error naming the file when it cannot be written.
void AddKnownHost(const std::string &file, std::string_view line);

// The question for a host whose key is not known, in the words `ssh` uses.
std::string UnknownHostKeyText(std::string_view host, std::string_view keyType, std::string_view keyBlob);
// The refusal for a host whose key is not among those known, or revoked: it names the host and
// each line in question.
std::string ChangedHostKeyText(std::string_view host, std::string_view keyType, std::string_view keyBlob,
                               const THostKeyCheck &check);

} // namespace loomway
