// The readers of the user's OpenSSH files and of what they hold. Byte 0 picks one; the rest is
// NUL-separated fields:
//   0  configuration: host, local user, then the texts of ~/.ssh/config, the system file and a
//      file only an Include reaches. Reading ends (includes are bounded) and a block appended
//      after every file changes only what the files left unset.
//   1  known_hosts: the file's text, a host, a port, a key type and a key. Once the key is
//      remembered for the host (hashed or not), the file reads back with the key known.
//   2  patterns: a text and a pattern; MatchSshPattern agrees with a plain recursive glob.
//   3  names: a name with every "%" doubled expands back to itself.
//   4  base64 and key files: any text decodes and re-encodes to the same bytes; an OpenSSH
//      key around any cipher name is told encrypted unless the cipher is "none".
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "fuzz/common/fuzz_check.h"
#include "fuzz/common/fuzz_fields.h"
#include "fuzz/common/fuzz_folder.h"
#include "platform/ssh_auth.h"
#include "platform/ssh_config.h"
#include "platform/ssh_known_hosts.h"
#include "platform/text_file.h"

namespace {

using loomway::fuzzing::Check;
using loomway::fuzzing::Fields;

using namespace loomway;

void WriteFile(const std::string &path, std::string_view bytes) {
  std::FILE *out = std::fopen(path.c_str(), "wb");
  Check(out != nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
}

std::string Folder(const std::string &name) {
  const std::string path = fuzzing::FuzzFolder() / name;
  ::mkdir(path.c_str(), 0700);
  return path;
}

char Lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Whether a line may name a file outside the configuration's own folder: any "include" line
// with a ".." or a "/" other than that of a leading "~/" (home is that folder). The machine's
// other files are no part of the input.
bool LeavesFolder(std::string_view text) {
  for (const std::string &line : SplitLines(text)) {
    std::string lower;
    for (const char c : line)
      lower.push_back(Lower(c));
    if (lower.find("include") == std::string::npos)
      continue;
    if (lower.find("..") != std::string::npos)
      return true;
    for (std::size_t at = lower.find('/'); at != std::string::npos; at = lower.find('/', at + 1))
      if (at == 0 || lower[at - 1] != '~')
        return true;
  }
  return false;
}

struct ConfigRead {
  bool Refused = false;
  TSshHostConfig Config;
};

ConfigRead ReadConfig(std::string_view host, const std::vector<std::string> &files,
                      const TSshConfigContext &context) {
  ConfigRead read;
  try {
    read.Config = ReadSshConfig(host, files, context);
  } catch (const std::runtime_error &) {
    read.Refused = true;
  }
  return read;
}

void Configuration(std::string_view input) {
  const std::vector<std::string> f = Fields(input, 5);
  if (LeavesFolder(f[2]) || LeavesFolder(f[3]) || LeavesFolder(f[4]))
    return;
  const std::string ssh = Folder("ssh");
  const TSshConfigContext context{ssh, f[1]};
  WriteFile(ssh + "/config", f[2]);
  WriteFile(ssh + "/system", f[3]);
  WriteFile(ssh + "/extra", f[4]);
  // Outside the folder the files can include, so it is read only where the list puts it.
  const std::string appendix = Folder("appendix") + "/config";
  WriteFile(appendix, "Host *\nHostName appended.invalid\nUser appended\nPort 2\n"
                      "IdentityFile appended\nUserKnownHostsFile appended\nHostKeyAlias appended\n"
                      "IdentityAgent appended\n");
  const ConfigRead before = ReadConfig(f[0], {ssh + "/config", ssh + "/system"}, context);
  const ConfigRead after = ReadConfig(f[0], {ssh + "/config", ssh + "/system", appendix}, context);
  Check(before.Refused == after.Refused);
  if (before.Refused)
    return;
  const TSshHostConfig &a = before.Config;
  const TSshHostConfig &b = after.Config;
  // The host's own name stands for "no HostName given".
  Check(b.HostName == a.HostName || (a.HostName == f[0] && b.HostName == "appended.invalid"));
  Check(b.User == (a.User.empty() ? "appended" : a.User));
  Check(b.Port == (a.Port == 0 ? 2 : a.Port));
  Check(b.HostKeyAlias == (a.HostKeyAlias.empty() ? "appended" : a.HostKeyAlias));
  Check(b.IdentityAgent == (a.IdentityAgent ? *a.IdentityAgent : "appended"));
  Check(b.UserKnownHostsFiles ==
        (a.UserKnownHostsFiles.empty() ? std::vector<std::string>{"appended"} : a.UserKnownHostsFiles));
  Check(b.IdentitiesOnly == a.IdentitiesOnly && b.HashKnownHosts == a.HashKnownHosts);
  Check(b.IdentityFiles.size() >= a.IdentityFiles.size() &&
        b.IdentityFiles.size() <= a.IdentityFiles.size() + 1 &&
        std::equal(a.IdentityFiles.begin(), a.IdentityFiles.end(), b.IdentityFiles.begin()));
}

// What a host name (or a HostKeyAlias written as one) holds: a DNS name, an IPv4 or IPv6
// address, a scope. Names with blanks, commas or wildcards cannot stand for one host in a line.
bool IsHostName(std::string_view name) {
  if (name.empty() || name.front() == '!' || name.front() == '#' || name.front() == '@' ||
      name.front() == '|')
    return false;
  for (const char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) &&
        std::string_view(".-_:%").find(c) == std::string_view::npos)
      return false;
  return true;
}

void KnownHosts(std::string_view input) {
  const std::vector<std::string> f = Fields(input, 5);
  const std::string &host = f[1], &type = f[3], &key = f[4];
  if (!IsHostName(host) || type.empty() || type.find_first_of(" \t\r\n") != std::string::npos || key.empty())
    return;
  const int port = f[2].empty() ? 22 : 1 + static_cast<unsigned char>(f[2][0]) * 256 % 65535;
  const std::string file = Folder("known") + "/known_hosts";
  WriteFile(file, f[0]);
  const std::string name = KnownHostName(host, port);
  // Another name for the host that matches no line: the same key is never taken for it.
  const THostKeyStatus earlier = TKnownHosts::Read({file}).Check(name, key).Status;
  AddKnownHost(file, KnownHostsLine(name, type, key, f[2].size() > 1));
  const TKnownHosts known = TKnownHosts::Read({file});
  const THostKeyStatus status = known.Check(name, key).Status;
  if (earlier == THostKeyStatus::Revoked) {
    Check(status == THostKeyStatus::Revoked);
    return;
  }
  Check(status == THostKeyStatus::Known);
  const std::vector<std::string> types = known.KnownTypes(name);
  Check(std::find(types.begin(), types.end(), type) != types.end());
}

// OpenSSH's glob written the plain way, as a table: whether each tail of the text matches each
// tail of the pattern ("*" any run, "?" one character, letter case ignored).
bool Glob(std::string_view text, std::string_view pattern) {
  const std::size_t n = text.size(), m = pattern.size();
  std::vector<std::vector<bool>> match(n + 1, std::vector<bool>(m + 1, false));
  match[n][m] = true;
  for (std::size_t p = m; p-- > 0;)
    for (std::size_t t = n + 1; t-- > 0;) {
      if (pattern[p] == '*')
        match[t][p] = match[t][p + 1] || (t < n && match[t + 1][p]);
      else
        match[t][p] =
            t < n && (pattern[p] == '?' || Lower(pattern[p]) == Lower(text[t])) && match[t + 1][p + 1];
    }
  return match[0][0];
}

void Patterns(std::string_view input) {
  const std::vector<std::string> f = Fields(input, 2);
  Check(MatchSshPattern(f[0], f[1]) == Glob(f[0], f[1]));
}

void Names(std::string_view input) {
  const std::vector<std::string> f = Fields(input, 3);
  std::string doubled;
  for (const char c : f[0])
    doubled += c == '%' ? std::string("%%") : std::string(1, c);
  const TSshConfigContext context{f[1], f[2]};
  const std::string expected = f[0].rfind("~/", 0) == 0 ? f[1] + f[0].substr(1) : f[0];
  Check(ExpandSshTokens(doubled, context, "h", "r", 22, "n") == expected);
}

void KeyTexts(std::string_view input) {
  std::string bytes;
  // Padding alone ("====") decodes to nothing; a key is never that.
  if (Base64Decode(input, bytes) && !bytes.empty()) {
    std::string again;
    Check(Base64Encode(bytes).size() <= input.size());
    Check(Base64Decode(Base64Encode(bytes), again) && again == bytes);
  }
  Check(Base64Decode(Base64Encode(input), bytes) == !input.empty() && bytes == (input.empty() ? "" : input));
  (void)KeyFileKind(input);
  // An OpenSSH private key whose cipher names the input: only "none" is a key without a
  // passphrase. The cipher name fits the key's first 48 bytes, where the kind is read.
  const std::string_view cipher = input.substr(0, 29);
  if (cipher.empty())
    return;
  std::string blob("openssh-key-v1\0", 15);
  const auto size = static_cast<std::uint32_t>(cipher.size());
  for (int shift = 24; shift >= 0; shift -= 8)
    blob.push_back(static_cast<char>(size >> shift & 0xFF));
  blob += cipher;
  blob += std::string_view("\0\0\0\4none\0\0\0\0", 12);
  std::string text = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
  const std::string encoded = Base64Encode(blob);
  for (std::size_t at = 0; at < encoded.size(); at += 70)
    text += encoded.substr(at, 70) + "\n";
  text += "-----END OPENSSH PRIVATE KEY-----\n";
  Check(KeyFileKind(text) ==
        (cipher == "none" ? TKeyFileKind::PrivateKey : TKeyFileKind::EncryptedPrivateKey));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1)
    return 0;
  const std::string_view rest(reinterpret_cast<const char *>(data + 1), size - 1);
  switch (data[0] % 5) {
  case 0: Configuration(rest); break;
  case 1: KnownHosts(rest); break;
  case 2: Patterns(rest); break;
  case 3: Names(rest); break;
  default: KeyTexts(rest); break;
  }
  return 0;
}
