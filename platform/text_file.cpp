#include "platform/text_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace loomway {

namespace {

[[noreturn]] void ThrowFileError(const char *what, const std::string &path, int error) {
  throw std::runtime_error(std::string(what) + " \"" + path + "\": " + std::strerror(error));
}

// Closes the descriptor and, unless released, removes the temporary file it belongs to.
class TempFileGuard {
public:
  TempFileGuard(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~TempFileGuard() {
    if (fd_ >= 0)
      ::close(fd_);
    if (!released_)
      ::unlink(path_.c_str());
  }
  TempFileGuard(const TempFileGuard &) = delete;
  TempFileGuard &operator=(const TempFileGuard &) = delete;
  int Close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }
  void Release() { released_ = true; }

private:
  int fd_;
  std::string path_;
  bool released_ = false;
};

constexpr std::string_view kTempPrefix = ".loomway-save-";

// A NUL inside a path would silently cut it short and name another file.
void CheckPath(const std::string &path) {
  if (path.empty() || path.find('\0') != std::string::npos)
    throw std::runtime_error("Invalid file name \"" + path + "\"");
}

// The file a save must replace: the final target of a symbolic link (a relative link is read
// from the link's folder), or the path itself. A link chain that never ends is left to fail.
std::string LinkTarget(const std::string &path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
      return current;
    std::string link(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 4095) + 1, '\0');
    const ssize_t got = ::readlink(current.c_str(), link.data(), link.size());
    if (got < 0 || static_cast<std::size_t>(got) >= link.size())
      return current;
    link.resize(static_cast<std::size_t>(got));
    const std::size_t slash = current.rfind('/');
    current =
        link.front() == '/' || slash == std::string::npos ? link : current.substr(0, slash + 1).append(link);
  }
  return current;
}

} // namespace

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A plain scan for the two line-end bytes: find_first_of searches its set once per byte.
  const auto isLineEnd = [](char c) { return c == '\r' || c == '\n'; };
  while (start < text.size()) {
    const std::size_t end =
        static_cast<std::size_t>(std::find_if(text.begin() + start, text.end(), isLineEnd) - text.begin());
    if (end == text.size()) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
    if (text[end] == '\r' && start < text.size() && text[start] == '\n')
      ++start;
  }
  return lines;
}

std::string JoinLines(const std::vector<std::string> &lines) {
  std::size_t size = 0;
  for (const std::string &line : lines)
    size += line.size() + 2;
  std::string text;
  text.reserve(size);
  for (const std::string &line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

std::string ReadFileBytes(const std::string &path, std::size_t maxBytes) {
  CheckPath(path);
  // Non-blocking, so a FIFO without a writer cannot hold the caller; the type is checked
  // before a byte is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0)
    ThrowFileError("Cannot open file", path, errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    ThrowFileError("Cannot read file", path, error);
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    throw std::runtime_error("Cannot read file \"" + path +
                             "\": " + (S_ISDIR(info.st_mode) ? "it is a folder" : "it is not a plain file"));
  }
  const auto tooLarge = [&] {
    ::close(fd);
    throw std::runtime_error("Cannot read file \"" + path + "\": it is larger than " +
                             std::to_string(maxBytes) + " bytes");
  };
  if (static_cast<std::size_t>(info.st_size) > maxBytes)
    tooLarge();
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char chunk[65536];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      const int error = errno;
      ::close(fd);
      ThrowFileError("Cannot read file", path, error);
    }
    if (got == 0)
      break;
    if (bytes.size() + static_cast<std::size_t>(got) > maxBytes) // it grew while we read
      tooLarge();
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

void WriteFileAtomically(const std::string &path, std::string_view bytes, mode_t newFileMode) {
  CheckPath(path);
  const std::string target = LinkTarget(path);
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  // A short name of its own, so a title as long as the system allows still has room; the
  // leading dot keeps it out of every listing by mask. The lock tells a running save from one
  // that was killed.
  std::string temp = folder + std::string(kTempPrefix) + "XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0)
    ThrowFileError("Cannot write file", path, errno);
  TempFileGuard guard(fd, temp);
  ::flock(fd, LOCK_EX);

  struct stat existing {};
  const mode_t mode = ::stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : newFileMode;
  if (::fchmod(fd, mode) != 0)
    ThrowFileError("Cannot write file", path, errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0) {
      if (errno == EINTR)
        continue;
      ThrowFileError("Cannot write file", path, errno);
    }
    done += static_cast<std::size_t>(put);
  }
  if (::fsync(fd) != 0 || guard.Close() != 0)
    ThrowFileError("Cannot write file", path, errno);
  if (::rename(temp.c_str(), target.c_str()) != 0)
    ThrowFileError("Cannot write file", path, errno);
  guard.Release();
}

void RemoveLeftoverTempFiles(const std::string &folder) {
  DIR *dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir)
    return;
  const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  while (const dirent *entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(kTempPrefix) || name.size() != kTempPrefix.size() + 6)
      continue;
    const std::string file = base + std::string(name);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
      continue;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
      ::unlink(file.c_str());
    ::close(fd);
  }
  ::closedir(dir);
}

} // namespace loomway
