// What the user's OpenSSH client configuration (~/.ssh/config, then /etc/ssh/ssh_config) says
// about one host: its real name, user, port, key files and known-hosts choices. Read the way
// OpenSSH reads it: "Host" and "Match" blocks in file order, the first value found for a
// keyword wins, every IdentityFile adds a key, "Include" reads more files in place.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace loomway {

// OpenSSH's glob: "*" any run of characters, "?" one, compared without regard to letter case.
bool MatchSshPattern(std::string_view text, std::string_view pattern);
// A list of patterns, each maybe negated with "!": 1 when one pattern matches and no negated
// one does, -1 when a negated one matches, 0 when none matches.
int MatchSshPatternList(std::string_view text, const std::vector<std::string> &patterns);

// Where the names in a configuration lead: "~" and "%d" are Home, "%u" is LocalUser.
struct TSshConfigContext {
  std::string Home;
  std::string LocalUser;
};

// A keyword that changes where or how the connection goes and that the SSH client does not
// follow, as the host's first value for it was found.
struct TSshUnfollowed {
  std::string Keyword; // as OpenSSH spells it, e.g. "LocalForward", "Match exec"
  std::string Where;   // "~/.ssh/config line 12"
  bool Route = false;  // the route to the host (ProxyJump, ProxyCommand): no connection without it
  // "~/.ssh/config line 12: LocalForward is not supported; connecting without it."
  std::string Message() const;
};

// What the files say for a host; empty or unset where they say nothing.
struct TSshHostConfig {
  std::string HostName; // the name to connect to; the host as given when no HostName applies
  std::string User;
  int Port = 0; // 0: none given
  std::vector<std::string> IdentityFiles;
  bool IdentitiesOnly = false;
  bool HashKnownHosts = false;
  std::vector<std::string> UserKnownHostsFiles;
  std::string HostKeyAlias;
  std::optional<std::string> IdentityAgent; // "none" turns the agent off
  std::vector<TSshUnfollowed> Unfollowed;   // once per keyword, in the order found
};

// Reads the files in order (a missing file says nothing) for the host as the user named it.
// Names in IdentityFile, UserKnownHostsFile and IdentityAgent keep their "%" tokens; expand
// them with ExpandSshTokens once the user and port are settled. Throws std::runtime_error naming
// the file when one exists but cannot be read, or when includes repeat (a file included while
// it is being read, more than 16 levels, more than 1,000 files); also when `stop` is raised,
// which is looked at before each file.
TSshHostConfig ReadSshConfig(std::string_view host, const std::vector<std::string> &files,
                             const TSshConfigContext &context, const std::atomic<bool> *stop = nullptr);

// "~/" and the tokens %d (home), %u (local user), %h (host name), %r (remote user), %p (port),
// %n (the host as given) and %% in a name from the configuration.
std::string ExpandSshTokens(std::string_view text, const TSshConfigContext &context,
                            std::string_view hostName, std::string_view remoteUser, int port,
                            std::string_view originalHost);

} // namespace loomway
