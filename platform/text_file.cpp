#include "platform/text_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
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

// A NUL inside a path would silently cut it short and name another file.
void CheckPath(const std::string &path) {
  if (path.empty() || path.find('\0') != std::string::npos)
    throw std::runtime_error("Invalid file name \"" + path + "\"");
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

std::string ReadFileBytes(const std::string &path) {
  CheckPath(path);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    ThrowFileError("Cannot open file", path, errno);
  std::string bytes;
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
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

void WriteFileAtomically(const std::string &path, std::string_view bytes, mode_t newFileMode) {
  CheckPath(path);
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // A leading dot and a random ending keep the temporary file out of every listing by mask.
  std::string temp = folder + "." + base + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0)
    ThrowFileError("Cannot write file", path, errno);
  TempFileGuard guard(fd, temp);

  struct stat existing {};
  const mode_t mode = ::stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : newFileMode;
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
  if (::rename(temp.c_str(), path.c_str()) != 0)
    ThrowFileError("Cannot write file", path, errno);
  guard.Release();
}

} // namespace loomway
