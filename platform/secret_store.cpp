/*
 * Seals secrets with AES-256-GCM under a 32-byte key held in a per-user file, which ProtectSecret
 * creates on first use. A sealed secret is the prefix followed by base64url of nonce, ciphertext
 * and tag; UnprotectSecret reverses this, hands back unprefixed text unchanged, and answers
 * nullopt on any failure without ever creating a key. The key file's path comes from
 * SetSecretKeyFile, then LOOMWAY_KEY_FILE, then the user's configuration folder, so it should be
 * fixed before the first secret is protected.
 */
#include "platform/secret_store.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace loomway {

namespace {

// AES-256 takes a 32-byte key; GCM uses a 12-byte nonce and a 16-byte tag.
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
using Key = std::array<unsigned char, kKeySize>;

// Binds every sealed text to this use and format version.
constexpr std::string_view kAssociatedData = "Loomway secret v1";

std::mutex keyFileMutex;
std::string keyFileOverride; // guarded by keyFileMutex

// The message reads: what "path", then ": " and the error text when an errno is given.
[[noreturn]] void ThrowKeyError(const std::string &what, const std::string &path, int error = 0) {
  std::string message = what + " \"" + path + "\"";
  if (error != 0)
    message += std::string(": ") + std::strerror(error);
  throw std::runtime_error(message);
}

std::string DefaultKeyFile() {
  std::string config;
  // XDG_CONFIG_HOME counts only when it is an absolute path; otherwise HOME, then the password
  // entry, gives the folder under which .config is used.
  if (const char *xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    config = xdg;
  } else {
    const char *home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
      const passwd *entry = ::getpwuid(::getuid());
      // With no home at all the path starts at "/.config".
      home = entry != nullptr ? entry->pw_dir : "";
    }
    config = std::string(home) + "/.config";
  }
  return config + "/Harbrook/Loomway/secret.key";
}

// Creates every missing folder of the path's parent, private to the user.
void MakeParentFolders(const std::string &path) {
  // Starting the search at index 1 skips the root's slash, so "/a/b/key" makes "/a" and then
  // "/a/b"; folders that exist are left as they are.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
      ThrowKeyError("Cannot create the folder of the key file", path, errno);
  }
}

std::optional<Key> ReadKey(const std::string &path) {
  // Non-blocking, so a FIFO in its place cannot hold the program; its type is checked first.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    // A missing file is no error: it tells the caller to create a key.
    if (errno == ENOENT)
      return std::nullopt;
    ThrowKeyError("Cannot open the key file", path, errno);
  }
  struct stat info {};
  // One byte more than a key, so a longer file is told apart from a good one.
  std::array<unsigned char, sizeof(Key) + 1> bytes{};
  const bool statOk = ::fstat(fd, &info) == 0;
  if (statOk && !S_ISREG(info.st_mode)) {
    ::close(fd);
    ThrowKeyError("The key file is not a plain file", path);
  }
  const ssize_t got = statOk ? ::read(fd, bytes.data(), bytes.size()) : -1;
  // errno is saved before close, which may change it.
  const int error = errno;
  ::close(fd);
  if (!statOk || got < 0)
    ThrowKeyError("Cannot read the key file", path, error);
  // Like ssh with its private keys: a key that others can read or that someone else owns
  // protects nothing, so it is refused rather than used.
  if (info.st_uid != ::getuid() || (info.st_mode & 077) != 0)
    ThrowKeyError("The key file must belong to you and be readable only by you (chmod 600)", path);
  // With 33 bytes read at most, a file of 31 or of 33 bytes or more both fail this check.
  if (static_cast<std::size_t>(got) != kKeySize)
    ThrowKeyError("The key file is damaged (it must hold 32 bytes)", path);
  Key key{};
  std::copy_n(bytes.begin(), key.size(), key.begin());
  return key;
}

// Writes a fresh key under a temporary name, then links it into place so that no reader ever
// sees half a key; when another process won the race, its key is the one used.
Key CreateKey(const std::string &path) {
  MakeParentFolders(path);
  Key key{};
  // The key comes from OpenSSL's random generator; failure throws instead of using a weaker key.
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
    ThrowKeyError("Cannot make random bytes for the key file", path);
  std::string temp = path + ".XXXXXX";
  // mkostemp replaces the six X's with a unique name and creates the file with mode 0600.
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC); // mode 0600
  if (fd < 0)
    ThrowKeyError("Cannot create the key file", path, errno);
  const bool written =
      ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
  const int writeError = errno;
  ::close(fd);
  // link fails with EEXIST rather than replace a key another process already put in place.
  const bool linked = written && ::link(temp.c_str(), path.c_str()) == 0;
  const int linkError = errno;
  ::unlink(temp.c_str());
  if (!written)
    ThrowKeyError("Cannot write the key file", path, writeError);
  if (!linked && linkError != EEXIST)
    ThrowKeyError("Cannot create the key file", path, linkError);
  if (!linked) {
    // The other process's key is read back and used instead of ours; when it has vanished again,
    // creation fails.
    if (std::optional<Key> theirs = ReadKey(path))
      return *theirs;
    ThrowKeyError("Cannot create the key file", path, linkError);
  }
  return key;
}

// A key is created only when ReadKey finds no file; every other trouble throws.
Key LoadOrCreateKey() {
  const std::string path = SecretKeyFile();
  if (std::optional<Key> key = ReadKey(path))
    return *key;
  return CreateKey(path);
}

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

constexpr char kBase64Url[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string Base64UrlEncode(std::string_view bytes) {
  std::string text;
  // Each 3 bytes become 4 characters and no padding is added: 1 byte gives 2 characters, 2 give 3.
  text.reserve((bytes.size() * 4 + 2) / 3);
  unsigned bits = 0;
  int count = 0;
  for (const char c : bytes) {
    bits = (bits << 8) | static_cast<unsigned char>(c);
    count += 8;
    while (count >= 6) {
      count -= 6;
      // Only the low bits still pending are used; the mask drops everything older.
      text.push_back(kBase64Url[(bits >> count) & 63]);
    }
  }
  if (count > 0)
    text.push_back(kBase64Url[(bits << (6 - count)) & 63]);
  return text;
}

std::optional<std::string> Base64UrlDecode(std::string_view text) {
  std::string bytes;
  unsigned bits = 0;
  int count = 0;
  for (const char c : text) {
    const char *found = std::strchr(kBase64Url, c);
    // strchr finds the string's terminator for '\0', so that case is refused explicitly.
    if (c == '\0' || found == nullptr)
      return std::nullopt;
    bits = (bits << 6) | static_cast<unsigned>(found - kBase64Url);
    count += 6;
    if (count >= 8) {
      count -= 8;
      // Bits left over after the last whole byte, the encoder's padding, are dropped.
      bytes.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return bytes;
}

const unsigned char *Bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char *>(text.data());
}

} // namespace

bool IsProtectedSecret(std::string_view text) {
  return text.starts_with(kProtectedSecretPrefix);
}

std::string SecretKeyFile() {
  {
    std::lock_guard lock(keyFileMutex);
    // An empty override counts as none, so SetSecretKeyFile("") restores the default lookup.
    if (!keyFileOverride.empty())
      return keyFileOverride;
  }
  if (const char *path = std::getenv("LOOMWAY_KEY_FILE"); path != nullptr && *path != '\0')
    return path;
  return DefaultKeyFile();
}

void SetSecretKeyFile(std::string path) {
  std::lock_guard lock(keyFileMutex);
  keyFileOverride = std::move(path);
}

std::string ProtectSecret(std::string_view plain) {
  // An empty secret stays empty and needs no key.
  if (plain.empty())
    return {};
  const Key key = LoadOrCreateKey();
  // The layout is nonce, ciphertext of the secret's length, then tag: a 5-byte secret seals to 33
  // bytes, 44 characters after the prefix.
  std::string sealed(kNonceSize + plain.size() + kTagSize, '\0');
  auto *out = reinterpret_cast<unsigned char *>(sealed.data());
  if (RAND_bytes(out, static_cast<int>(kNonceSize)) != 1)
    throw std::runtime_error("Cannot make random bytes to protect a secret");
  CipherContext context(EVP_CIPHER_CTX_new());
  int length = 0;
  int finalLength = 0;
  // The update with no output feeds the associated data; GCM's ciphertext is as long as the
  // secret, so the final step writes nothing and the tag lands right after it.
  const bool ok = context &&
                  EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), out) == 1 &&
                  EVP_EncryptUpdate(context.get(), nullptr, &length, Bytes(kAssociatedData),
                                    static_cast<int>(kAssociatedData.size())) == 1 &&
                  EVP_EncryptUpdate(context.get(), out + kNonceSize, &length, Bytes(plain),
                                    static_cast<int>(plain.size())) == 1 &&
                  EVP_EncryptFinal_ex(context.get(), out + kNonceSize + length, &finalLength) == 1 &&
                  EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                                      out + kNonceSize + plain.size()) == 1;
  if (!ok)
    throw std::runtime_error("Cannot protect a secret: the cipher failed");
  return std::string(kProtectedSecretPrefix) + Base64UrlEncode(sealed);
}

std::optional<std::string> UnprotectSecret(std::string_view stored) {
  // Text without the prefix is taken as stored in the clear and handed back as is.
  if (!IsProtectedSecret(stored))
    return std::string(stored);
  const std::optional<std::string> sealed = Base64UrlDecode(stored.substr(kProtectedSecretPrefix.size()));
  // Fewer than 28 bytes cannot hold a nonce and a tag, so they are refused before the key file is
  // read.
  if (!sealed || sealed->size() < kNonceSize + kTagSize)
    return std::nullopt;
  std::optional<Key> key;
  try {
    // ReadKey, not LoadOrCreateKey: with no key file nothing can be opened, and a new key would
    // not help.
    key = ReadKey(SecretKeyFile());
  } catch (const std::runtime_error &) {
    return std::nullopt;
  }
  if (!key)
    return std::nullopt;
  const auto *in = Bytes(*sealed);
  const std::size_t cipherSize = sealed->size() - kNonceSize - kTagSize;
  std::string plain(cipherSize, '\0');
  auto *out = reinterpret_cast<unsigned char *>(plain.data());
  std::array<unsigned char, kTagSize> tag{};
  std::memcpy(tag.data(), in + kNonceSize + cipherSize, kTagSize);
  CipherContext context(EVP_CIPHER_CTX_new());
  int length = 0;
  int finalLength = 0;
  // The tag check in the final step is what keeps a wrong key from yielding garbage.
  const bool ok =
      context && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key->data(), in) == 1 &&
      EVP_DecryptUpdate(context.get(), nullptr, &length, Bytes(kAssociatedData),
                        static_cast<int>(kAssociatedData.size())) == 1 &&
      EVP_DecryptUpdate(context.get(), out, &length, in + kNonceSize, static_cast<int>(cipherSize)) == 1 &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) == 1 &&
      EVP_DecryptFinal_ex(context.get(), out + length, &finalLength) == 1;
  if (!ok)
    return std::nullopt;
  // On success `plain` holds exactly cipherSize bytes, since GCM's final step adds none.
  return plain;
}

} // namespace loomway
