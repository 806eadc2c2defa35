#include "platform/text_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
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
  TReplacingFile file(LinkTarget(path), SystemFileSystem(), newFileMode);
  file.Write(bytes);
  if (!file.Commit())
    throw std::runtime_error("Cannot write file \"" + path + "\": " + file.Error());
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

ssize_t TFileSystem::Write(int fd, const char *bytes, std::size_t size) {
  return ::write(fd, bytes, size);
}

int TFileSystem::Sync(int fd) {
  return ::fsync(fd);
}

TFileSystem &SystemFileSystem() {
  static TFileSystem files;
  return files;
}

bool MoveNoReplace(const std::string &from, const std::string &to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno != ENOSYS && errno != EINVAL)
    return false;
  // File systems without the flag: a hard link fails when the target exists, just the same.
  if (::link(from.c_str(), to.c_str()) != 0)
    return false;
  ::unlink(from.c_str());
  return true;
}

namespace {

// Files are written through a buffer of this size.
constexpr std::size_t kWriteBufferBytes = 16 * 1024;

std::string FolderOf(const std::string &file) {
  const std::size_t slash = file.rfind('/');
  return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

} // namespace

TReplacingFile::TReplacingFile(std::string target, TFileSystem &files, mode_t newFileMode,
                               const std::string &temporary)
    : target_(std::move(target)), files_(files) {
  if (target_.empty() || target_.find('\0') != std::string::npos) {
    error_ = "invalid file name";
    return;
  }
  const std::string folder = FolderOf(target_);
  if (!temporary.empty()) {
    temporary_ = folder + temporary;
    ::unlink(temporary_.c_str());
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, newFileMode);
  } else {
    // A short name of its own, so a name as long as the system allows still has room; the
    // leading dot keeps it out of every listing by mask. The lock tells a running save from one
    // that was killed.
    temporary_ = folder + std::string(kTempPrefix) + "XXXXXX";
    fd_ = ::mkostemp(temporary_.data(), O_CLOEXEC);
    if (fd_ >= 0) {
      ::flock(fd_, LOCK_EX);
      struct stat existing {};
      const mode_t mode = ::stat(target_.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : newFileMode;
      if (::fchmod(fd_, mode) != 0)
        Fail(errno);
    }
  }
  if (fd_ < 0) {
    Fail(errno);
    temporary_.clear(); // nothing of ours to remove
    return;
  }
  buffer_.reserve(kWriteBufferBytes);
}

TReplacingFile::~TReplacingFile() {
  if (fd_ >= 0)
    ::close(fd_);
  if (!temporary_.empty())
    ::unlink(temporary_.c_str());
}

void TReplacingFile::Fail(int error) {
  if (error_.empty())
    error_ = std::strerror(error);
}

void TReplacingFile::Write(std::string_view bytes) {
  if (fd_ < 0 || !error_.empty())
    return;
  if (buffer_.size() + bytes.size() > kWriteBufferBytes) {
    Flush();
    // A long piece goes straight out rather than through the buffer.
    if (bytes.size() >= kWriteBufferBytes) {
      WriteAll(bytes);
      return;
    }
  }
  buffer_.append(bytes);
}

void TReplacingFile::Flush() {
  WriteAll(buffer_);
  buffer_.clear();
}

void TReplacingFile::WriteAll(std::string_view bytes) {
  while (error_.empty() && !bytes.empty()) {
    const ssize_t n = files_.Write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      Fail(n < 0 ? errno : EIO);
    else
      bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool TReplacingFile::Commit(bool replace) {
  bool keep = false;
  if (fd_ >= 0 && error_.empty()) {
    Flush();
    if (error_.empty() && files_.Sync(fd_) != 0)
      Fail(errno);
    // Renamed while still open, so the lock keeps RemoveLeftoverTempFiles away until then.
    if (error_.empty() && !(replace ? ::rename(temporary_.c_str(), target_.c_str()) == 0
                                    : MoveNoReplace(temporary_, target_))) {
      const int error = errno;
      Fail(error);
      // A target already there is no fault of the disk: the whole file waits beside it.
      keep = error == EEXIST;
    }
    if (error_.empty())
      temporary_.clear(); // it is the target now
  }
  // Whatever the write met, the flush has told.
  if (fd_ >= 0)
    ::close(fd_);
  fd_ = -1;
  if (!error_.empty()) {
    if (!temporary_.empty() && !keep)
      ::unlink(temporary_.c_str());
    temporary_.clear();
    return false;
  }
  // The new name lasts only once the folder is on disk too; the file is whole already, so a
  // failure here changes nothing of what is there.
  const std::string folder = FolderOf(target_);
  if (const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      dir >= 0) {
    files_.Sync(dir);
    ::close(dir);
  }
  return true;
}

} // namespace loomway
