/*
 * Reads OpenSSH known_hosts files, judges a host's key against them, writes new lines and builds
 * the texts that tell the user about a key. Read keeps each line that carries a decodable key,
 * with its file, line number and any @revoked mark, as a TEntry. Check and KnownTypes match names
 * against those entries through Names, which handles both hashed "|1|salt|hmac" fields and
 * comma-separated pattern lists. Both sides of every comparison are lower-cased through LowerName.
 * KnownHostsLine builds a line that AddKnownHost appends, and the two texts for the user rely on
 * KeyTypeLabel and Sha256Fingerprint.
 */
#include "platform/ssh_known_hosts.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ssh_config.h"
#include "platform/text_file.h"

namespace loomway {

namespace {

// The prefix that marks a hashed hosts field; Names and KnownHostsLine both rely on it.
constexpr std::string_view kHashMagic = "|1|";
constexpr std::size_t kSaltSize = 20;   // SHA-1's size, as OpenSSH uses
constexpr std::size_t kLinesNamed = 20; // a refusal names this many known lines at most

// HMAC-SHA1 of the name keyed by the salt, returned as raw bytes (20 for SHA-1). Names compares it
// byte for byte with the decoded hash, and KnownHostsLine base64-encodes it.
std::string Hmac(std::string_view salt, std::string_view name) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  HMAC(EVP_sha1(), salt.data(), static_cast<int>(salt.size()),
       reinterpret_cast<const unsigned char *>(name.data()), name.size(), out, &size);
  return std::string(reinterpret_cast<const char *>(out), size);
}

// The blank-separated fields of a line.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
      ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t')
      ++i;
    // Blanks at the end of the line leave an empty run, which is not kept, so no field is ever
    // empty.
    if (i > start)
      fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  // Empty parts are kept: "a,,b" gives "a", "", "b", a trailing separator gives a trailing empty
  // part, and "" gives one empty part, because the loop also runs when start equals the size.
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find(separator, start), text.size());
    parts.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// `ssh` lower-cases the name before it looks it up or hashes it, so a hashed line matches
// whatever case the user typed.
std::string LowerName(std::string_view name) {
  // Only ASCII A to Z change; other bytes pass through unchanged.
  std::string lower(name);
  for (char &c : lower)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

} // namespace

// ("Example.org", 22) gives "example.org"; ("Example.org", 2222) gives "[example.org]:2222".
std::string KnownHostName(std::string_view host, int port) {
  if (port == 22)
    return LowerName(host);
  return "[" + LowerName(host) + "]:" + std::to_string(port);
}

std::string Base64Encode(std::string_view bytes) {
  // Four characters for each started group of three bytes; for example, 20 bytes give 28
  // characters.
  std::string text(4 * ((bytes.size() + 2) / 3), '\0');
  const int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char *>(text.data()),
                      reinterpret_cast<const unsigned char *>(bytes.data()), static_cast<int>(bytes.size()));
  // Cut to the length the encoder reports; a negative count leaves an empty string.
  text.resize(static_cast<std::size_t>(std::max(n, 0)));
  return text;
}

bool Base64Decode(std::string_view text, std::string &bytes) {
  bytes.clear();
  // Only whole groups of four characters can be decoded; empty text counts as not base64.
  if (text.empty() || text.size() % 4 != 0)
    return false;
  bytes.resize(text.size() / 4 * 3);
  const int n =
      EVP_DecodeBlock(reinterpret_cast<unsigned char *>(bytes.data()),
                      reinterpret_cast<const unsigned char *>(text.data()), static_cast<int>(text.size()));
  if (n < 0) {
    bytes.clear();
    return false;
  }
  // The decoder counts the padding as zero bytes.
  std::size_t size = static_cast<std::size_t>(n);
  // For example, "QQ==" decodes to 3 bytes, and its two '=' remove 2 of them, leaving 1.
  for (std::size_t i = text.size(); i > 0 && text[i - 1] == '=' && size > 0; --i)
    --size;
  bytes.resize(size);
  return true;
}

std::string Sha256Fingerprint(std::string_view keyBlob) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // SHA-256 gives 32 bytes, which encode to 44 characters ending in one '='; the loop below trims
  // it to 43.
  EVP_Digest(keyBlob.data(), keyBlob.size(), digest, &size, EVP_sha256(), nullptr);
  std::string text = Base64Encode(std::string_view(reinterpret_cast<const char *>(digest), size));
  while (!text.empty() && text.back() == '=')
    text.pop_back();
  return "SHA256:" + text;
}

std::string KeyTypeLabel(std::string_view keyType) {
  struct TLabel {
    std::string_view Prefix, Label;
  };
  static constexpr TLabel kLabels[] = {
      {"ssh-ed25519", "ED25519"}, {"sk-ssh-ed25519", "ED25519-SK"},
      {"ecdsa-sha2-", "ECDSA"},   {"sk-ecdsa-sha2-", "ECDSA-SK"},
      {"ssh-rsa", "RSA"},         {"rsa-sha2-", "RSA"},
      {"ssh-dss", "DSA"},
  };
  for (const TLabel &label : kLabels)
    if (keyType.rfind(label.Prefix, 0) == 0)
      return std::string(label.Label);
  return std::string(keyType);
}

TKnownHosts TKnownHosts::Read(const std::vector<std::string> &files) {
  TKnownHosts known;
  for (const std::string &file : files) {
    struct stat info {};
    // Only a file that does not exist is skipped; any other stat failure goes on to the read.
    if (::stat(file.c_str(), &info) != 0 && errno == ENOENT)
      continue;
    std::string text;
    try {
      text = ReadFileBytes(file);
    } catch (const std::exception &error) {
      throw std::runtime_error(std::string("Cannot check the host's key: ") + error.what());
    }
    // Every line is counted, comments and skipped ones included, so Line is the line's number in
    // the file, starting at 1.
    int number = 0;
    for (const std::string &line : SplitLines(text)) {
      ++number;
      std::vector<std::string_view> fields = Fields(line);
      if (fields.empty() || fields[0].front() == '#')
        continue;
      TEntry entry;
      entry.File = file;
      entry.Line = number;
      // Any marker other than @revoked drops the whole line. Once the marker is erased, the fields
      // are hosts, type and key, as on a plain line.
      if (fields[0].front() == '@') {
        // Certificate authorities are not used here; a revoked key is refused.
        if (fields[0] != "@revoked")
          continue;
        entry.Revoked = true;
        fields.erase(fields.begin());
      }
      if (fields.size() < 3 || !Base64Decode(fields[2], entry.Blob))
        continue; // old SSH-1 lines and damaged ones hold no key this client can use
      entry.Hosts = std::string(fields[0]);
      entry.Type = std::string(fields[1]);
      known.entries_.push_back(std::move(entry));
    }
  }
  return known;
}

// A hashed field must split into exactly two base64 parts after the magic, and the HMAC of the
// name under that salt must equal the second. A plain field needs one pattern to match and no
// negated one.
bool TKnownHosts::Names(const TEntry &entry, std::string_view name) {
  if (entry.Hosts.rfind(kHashMagic, 0) == 0) {
    const std::vector<std::string> parts =
        Split(std::string_view(entry.Hosts).substr(kHashMagic.size()), '|');
    std::string salt, hash;
    return parts.size() == 2 && Base64Decode(parts[0], salt) && Base64Decode(parts[1], hash) &&
           Hmac(salt, name) == hash;
  }
  return MatchSshPatternList(name, Split(entry.Hosts, ',')) > 0;
}

THostKeyCheck TKnownHosts::Check(std::string_view name, std::string_view keyBlob,
                                 std::string_view portless) const {
  THostKeyCheck check;
  // A revoked key is refused whatever name its line gives.
  for (const TEntry &entry : entries_)
    if (entry.Revoked && entry.Blob == keyBlob) {
      check.Status = THostKeyStatus::Revoked;
      check.Lines.push_back({entry.File, entry.Line, entry.Type});
      return check;
    }
  const std::string lower = LowerName(name);
  for (const TEntry &entry : entries_) {
    if (entry.Revoked || !Names(entry, lower))
      continue;
    if (entry.Blob == keyBlob) {
      check.Status = THostKeyStatus::Known;
      check.Lines.clear();
      return check;
    }
    // Any key recorded for the host, of whatever type, makes another one a changed key: an
    // impostor must not pass by showing a type the user has not seen from this host.
    check.Status = THostKeyStatus::Changed;
    check.Lines.push_back({entry.File, entry.Line, entry.Type});
  }
  // Looked at only when no line named the host. For "[h]:2222", a line for "h" with this key makes
  // it Known, while a line for "h" with another key leaves it Unknown.
  if (check.Status == THostKeyStatus::Unknown && !portless.empty()) {
    const std::string plain = LowerName(portless);
    for (const TEntry &entry : entries_)
      if (!entry.Revoked && entry.Blob == keyBlob && Names(entry, plain))
        check.Status = THostKeyStatus::Known;
  }
  return check;
}

// Revoked lines are left out; types come in order of first appearance.
std::vector<std::string> TKnownHosts::KnownTypes(std::string_view name) const {
  const std::string lower = LowerName(name);
  std::vector<std::string> types;
  for (const TEntry &entry : entries_)
    if (!entry.Revoked && Names(entry, lower) &&
        std::find(types.begin(), types.end(), entry.Type) == types.end())
      types.push_back(entry.Type);
  return types;
}

// The name is lower-cased before hashing, so Names later matches it.
std::string KnownHostsLine(std::string_view name, std::string_view keyType, std::string_view keyBlob,
                           bool hashed) {
  std::string hosts = LowerName(name);
  if (hashed) {
    unsigned char salt[kSaltSize];
    // No line is made without fresh random bytes for the salt.
    if (RAND_bytes(salt, sizeof salt) != 1)
      throw std::runtime_error("No random bytes for the known host's salt.");
    const std::string_view saltText(reinterpret_cast<const char *>(salt), sizeof salt);
    // For example, "|1|" followed by 28 characters of salt, "|" and 28 characters of HMAC.
    hosts = std::string(kHashMagic) + Base64Encode(saltText) + "|" + Base64Encode(Hmac(saltText, hosts));
  }
  return hosts + " " + std::string(keyType) + " " + Base64Encode(keyBlob);
}

void AddKnownHost(const std::string &file, std::string_view line) {
  const auto fail = [&file](const std::string &what) {
    throw std::runtime_error("Cannot remember the host's key in \"" + file + "\": " + what + ".");
  };
  // Only the immediate folder is made, never its parents, so a missing grandparent fails here. A
  // file with no slash, or directly under "/", makes no folder.
  if (const std::size_t slash = file.rfind('/'); slash != std::string::npos && slash > 0) {
    const std::string folder = file.substr(0, slash);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
      fail(std::strerror(errno));
  }
  // Read and write: the last byte is looked at before appending. A link is followed, as `ssh`
  // follows it (dotfile managers keep the file elsewhere); non-blocking, so a FIFO put there
  // cannot hold us before its type is seen.
  const int fd = ::open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0)
    fail(std::strerror(errno));
  struct stat info {};
  // The descriptor is closed before fail throws.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    fail("it is not a plain file");
  }
  // A file whose last line lacks its line end gets one first, so the new line stands alone.
  std::string text(line);
  text += '\n';
  // A file ending in "...key" without a line end gets "\n" before the line. pread reads at an
  // explicit offset, which O_APPEND does not change. When it fails, `last` stays '\n' and nothing
  // is added.
  if (info.st_size > 0) {
    char last = '\n';
    if (::pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n')
      text.insert(text.begin(), '\n');
  }
  const char *data = text.data();
  std::size_t left = text.size();
  // Partial writes continue from where they stopped and EINTR retries; a write of zero bytes
  // counts as a failure.
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      const int error = errno;
      ::close(fd);
      fail(std::strerror(error));
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0)
    fail(std::strerror(errno));
}

// Two lines of text: the host, then the key's label and SHA256 fingerprint.
std::string UnknownHostKeyText(std::string_view host, std::string_view keyType, std::string_view keyBlob) {
  return "The authenticity of host '" + std::string(host) + "' can't be established.\n" +
         KeyTypeLabel(keyType) + " key fingerprint is " + Sha256Fingerprint(keyBlob) + ".";
}

std::string ChangedHostKeyText(std::string_view host, std::string_view keyType, std::string_view keyBlob,
                               const THostKeyCheck &check) {
  const std::string label = KeyTypeLabel(keyType);
  const auto place = [](const TKnownHostsLine &line) { return line.File + ":" + std::to_string(line.Line); };
  // Only the first line is named; with no lines, nothing follows "in".
  if (check.Status == THostKeyStatus::Revoked)
    return "The " + label + " host key of '" + std::string(host) + "' (" + Sha256Fingerprint(keyBlob) +
           ") is marked as revoked in " + (check.Lines.empty() ? std::string() : place(check.Lines.front())) +
           ".\nThe connection was refused.";
  std::string known;
  // At most kLinesNamed lines are listed: 23 lines give 20 places and "and 3 more lines".
  for (std::size_t i = 0; i < check.Lines.size() && i < kLinesNamed; ++i)
    known += "\n  " + place(check.Lines[i]) + " (" + KeyTypeLabel(check.Lines[i].Type) + ")";
  if (check.Lines.size() > kLinesNamed)
    known += "\n  and " + std::to_string(check.Lines.size() - kLinesNamed) + " more lines";
  return "WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!\n"
         "The " +
         label + " key that the host '" + std::string(host) +
         "' sent is none of the keys known for it. Someone could be eavesdropping on the connection, or "
         "the host's key has just been changed.\n"
         "The fingerprint of the key the host sent is " +
         Sha256Fingerprint(keyBlob) + ".\nThe keys known for it are in:" + known +
         "\nThe connection was refused. If the change is expected, remove those lines (ssh-keygen -R) and "
         "connect again.";
}

} // namespace loomway
