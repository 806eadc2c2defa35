#include "bridge/data_folder.h"

#include "platform/text_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace loomway {

namespace fs = std::filesystem;

namespace {

bool EndsWithCmd(const std::string &name) {
  if (name.size() < 4)
    return false;
  std::string end = name.substr(name.size() - 4);
  for (char &c : end)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return end == ".cmd";
}

// True when `file` lies below `folder` (both canonical).
bool Below(const fs::path &folder, const fs::path &file) {
  auto [f, p] = std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
  return f == folder.end() && p != file.end();
}

} // namespace

bool IsPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == name.npos;
}

std::optional<fs::path> DataFolderFile(const fs::path &folder, std::string_view name) {
  if (!IsPlainFileName(name))
    return std::nullopt;
  std::error_code error;
  const fs::path base = fs::weakly_canonical(folder, error);
  if (error)
    return std::nullopt;
  fs::path file = base / std::string(name);
  if (fs::is_symlink(fs::symlink_status(file, error))) {
    // Follow the link (a dangling one too, since writing would create its target) and accept
    // it only when it ends inside the folder.
    const fs::path link = fs::read_symlink(file, error);
    if (error)
      return std::nullopt;
    const fs::path target = fs::weakly_canonical(link.is_absolute() ? link : base / link, error);
    if (error || !Below(base, target))
      return std::nullopt;
    file = target;
  }
  return file;
}

bool WriteLinesFile(const fs::path &file, const TLines &lines) {
  return WriteDataFile(file, JoinLines(lines));
}

bool WriteDataFile(const fs::path &file, std::string_view text) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0)
    return false;
  std::size_t done = 0;
  bool ok = true;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0 && ok;
}

TLines ReadLinesFile(const fs::path &file) {
  return SplitLines(ReadFileBytes(file.string()));
}

bool MoveNoReplace(const fs::path &from, const fs::path &to) {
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

bool WriteResponse(const fs::path &folder, std::string_view id, const TLines &lines) {
  const std::string name(id);
  // An empty id is the editor's own ".cmd" and stays inside; ".." or a path never does.
  if (!name.empty() && !IsPlainFileName(name))
    return false;
  // The temporary name is ours alone: whatever sits there (a stale file, a link) is replaced.
  const fs::path temporary = folder / (name + ".____");
  ::unlink(temporary.c_str());
  if (!WriteLinesFile(temporary, lines))
    return false;
  return MoveNoReplace(temporary, folder / (name + ".resp"));
}

std::vector<fs::path> RequestFiles(const fs::path &folder) {
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto &entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (EndsWithCmd(name) && !entry.is_directory(error))
      files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

bool StartDetached(const std::string &program, const std::string &argument, const std::string &workFolder) {
  // Everything the children need is prepared before fork: only async-signal-safe calls follow.
  std::string arg0 = program, arg1 = argument;
  char *argv[] = {arg0.data(), arg1.data(), nullptr};
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0)
    return false;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(report[0]);
    ::close(report[1]);
    return false;
  }
  if (child == 0) {
    ::close(report[0]);
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild != 0)
      ::_exit(grandchild < 0 ? 1 : 0);
    int failure = 0;
    if (::chdir(workFolder.c_str()) == 0)
      ::execv(argv[0], argv);
    failure = errno;
    [[maybe_unused]] const ssize_t n = ::write(report[1], &failure, sizeof failure);
    ::_exit(127);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int failure = 0;
  ssize_t n;
  while ((n = ::read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && n == 0;
}

} // namespace loomway
