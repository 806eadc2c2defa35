// The order in which an SSH login tries its ways in, as OpenSSH users expect it: the agent, the
// key files (the profile's own first, then the configuration's or the usual ones in ~/.ssh),
// then keyboard-interactive and password, both asked of the user. And what a key file is.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace loomway {

enum class TAuthKind { Agent, KeyFile, KeyboardInteractive, Password };

struct TAuthStep {
  TAuthKind Kind = TAuthKind::Password;
  std::string KeyFile;
  // The user named this key (profile or configuration): a missing or unusable file is told.
  // The usual files in ~/.ssh are tried only when they are there.
  bool Named = false;

  bool operator==(const TAuthStep &) const = default;
};

struct TAuthInputs {
  bool AgentAvailable = false;
  std::string ProfileKeyFile;
  std::vector<std::string> ConfigKeyFiles; // IdentityFile lines, expanded
  bool IdentitiesOnly = false;             // only the named keys, not the agent's
  std::string SshFolder;                   // ~/.ssh, without a trailing "/"
};

std::vector<TAuthStep> PlanAuthentication(const TAuthInputs &inputs);

// The usual key files OpenSSH tries when the configuration names none, in its order.
const std::vector<std::string> &DefaultKeyFileNames();

// What a key file holds, from its text alone.
enum class TKeyFileKind { PrivateKey, EncryptedPrivateKey, PublicKey, Unknown };
TKeyFileKind KeyFileKind(std::string_view text);

// Overwrites a secret's bytes before the string lets them go.
void WipeSecret(std::string &secret);

} // namespace loomway
