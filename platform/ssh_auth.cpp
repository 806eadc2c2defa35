#include "platform/ssh_auth.h"

#include <algorithm>

#include <openssl/crypto.h>

#include "platform/ssh_known_hosts.h"

namespace loomway {

namespace {

constexpr std::string_view kOpenSshBegin = "-----BEGIN OPENSSH PRIVATE KEY-----";
constexpr std::string_view kOpenSshEnd = "-----END OPENSSH PRIVATE KEY-----";
constexpr std::string_view kOpenSshMagic{"openssh-key-v1\0", 15};

// The cipher named in an OpenSSH key: "none" for a key without a passphrase.
std::string OpenSshCipher(std::string_view text) {
  const std::size_t begin = text.find(kOpenSshBegin);
  const std::size_t end = text.find(kOpenSshEnd);
  if (begin == std::string_view::npos || end == std::string_view::npos || end < begin)
    return {};
  std::string base64;
  for (const char c : text.substr(begin + kOpenSshBegin.size(), end - begin - kOpenSshBegin.size()))
    if (c != '\r' && c != '\n' && c != ' ' && c != '\t')
      base64.push_back(c);
  // Only the head is needed: the magic and the first string.
  base64.resize(std::min<std::size_t>(base64.size(), 64) / 4 * 4);
  std::string bytes;
  if (!Base64Decode(base64, bytes) || bytes.compare(0, kOpenSshMagic.size(), kOpenSshMagic) != 0 ||
      bytes.size() < kOpenSshMagic.size() + 4)
    return {};
  const auto *p = reinterpret_cast<const unsigned char *>(bytes.data()) + kOpenSshMagic.size();
  const std::size_t length =
      (std::size_t{p[0]} << 24) | (std::size_t{p[1]} << 16) | (std::size_t{p[2]} << 8) | p[3];
  const std::size_t start = kOpenSshMagic.size() + 4;
  if (length == 0 || start + length > bytes.size())
    return {};
  return bytes.substr(start, length);
}

} // namespace

const std::vector<std::string> &DefaultKeyFileNames() {
  static const std::vector<std::string> names = {"id_rsa",        "id_ecdsa", "id_ecdsa_sk", "id_ed25519",
                                                 "id_ed25519_sk", "id_xmss",  "id_dsa"};
  return names;
}

std::vector<TAuthStep> PlanAuthentication(const TAuthInputs &inputs) {
  std::vector<TAuthStep> steps;
  if (inputs.AgentAvailable && !inputs.IdentitiesOnly)
    steps.push_back({TAuthKind::Agent, {}, false});
  const auto addKey = [&steps](const std::string &file, bool named) {
    if (file.empty())
      return;
    const bool seen = std::any_of(steps.begin(), steps.end(), [&file](const TAuthStep &step) {
      return step.Kind == TAuthKind::KeyFile && step.KeyFile == file;
    });
    if (!seen)
      steps.push_back({TAuthKind::KeyFile, file, named});
  };
  addKey(inputs.ProfileKeyFile, true);
  for (const std::string &file : inputs.ConfigKeyFiles)
    addKey(file, true);
  if (inputs.ConfigKeyFiles.empty())
    for (const std::string &name : DefaultKeyFileNames())
      addKey(inputs.SshFolder + "/" + name, false);
  steps.push_back({TAuthKind::KeyboardInteractive, {}, false});
  steps.push_back({TAuthKind::Password, {}, false});
  return steps;
}

TKeyFileKind KeyFileKind(std::string_view text) {
  if (text.find(kOpenSshBegin) != std::string_view::npos) {
    const std::string cipher = OpenSshCipher(text);
    if (cipher.empty())
      return TKeyFileKind::Unknown;
    return cipher == "none" ? TKeyFileKind::PrivateKey : TKeyFileKind::EncryptedPrivateKey;
  }
  if (text.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string_view::npos ||
      (text.find("PRIVATE KEY-----") != std::string_view::npos &&
       text.find("Proc-Type: 4,ENCRYPTED") != std::string_view::npos))
    return TKeyFileKind::EncryptedPrivateKey;
  if (text.find("PRIVATE KEY-----") != std::string_view::npos)
    return TKeyFileKind::PrivateKey;
  const std::size_t start = text.find_first_not_of(" \t\r\n");
  if (start != std::string_view::npos &&
      (text.compare(start, 4, "ssh-") == 0 || text.compare(start, 6, "ecdsa-") == 0 ||
       text.compare(start, 3, "sk-") == 0 || text.find("PUBLIC KEY") != std::string_view::npos))
    return TKeyFileKind::PublicKey;
  return TKeyFileKind::Unknown;
}

void WipeSecret(std::string &secret) {
  if (!secret.empty())
    OPENSSL_cleanse(secret.data(), secret.size());
  secret.clear();
}

} // namespace loomway
