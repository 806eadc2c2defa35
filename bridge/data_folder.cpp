#include "bridge/data_folder.h"

#include "platform/text_file.h"
#include "text/text_case.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace loomway {

namespace fs = std::filesystem;

namespace {

bool EndsWithCmd(const std::string &name) {
  constexpr std::string_view kCmd = ".cmd";
  return name.size() >= kCmd.size() &&
         SameText(std::string_view(name).substr(name.size() - kCmd.size()), kCmd);
}

// Files are written through a buffer of this size.
constexpr std::size_t kWriteBufferBytes = 16 * 1024;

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
  if (folder.empty() || !IsPlainFileName(name))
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

bool IsProgramFileName(std::string_view name) {
  constexpr std::string_view kEditor = "vellix.exe", kProfile = ".lwy";
  return SameText(name, kEditor) ||
         (name.size() >= kProfile.size() && SameText(name.substr(name.size() - kProfile.size()), kProfile));
}

bool IsSeparateDataFolder(const fs::path &dataFolder, const fs::path &exeFolder) {
  std::error_code error;
  const fs::path data = fs::weakly_canonical(dataFolder, error);
  if (error)
    return false;
  const fs::path exe = fs::weakly_canonical(exeFolder, error);
  if (error)
    return false;
  // The program's folder at or below the data folder: a name from the host would land among
  // the program's own files.
  const auto trimmed = [](const fs::path &path) { return path.has_filename() ? path : path.parent_path(); };
  const fs::path d = trimmed(data), e = trimmed(exe);
  return !(d == e || Below(d, e));
}

TFileWriter::TFileWriter(const fs::path &file)
    : fd_(file.empty() ? -1
                       : ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644)) {
  if (fd_ >= 0)
    buffer_.reserve(kWriteBufferBytes);
}

TFileWriter::~TFileWriter() {
  if (fd_ >= 0)
    ::close(fd_);
}

void TFileWriter::Append(std::string_view bytes) {
  if (fd_ < 0 || failed_)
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

void TFileWriter::Flush() {
  WriteAll(buffer_);
  buffer_.clear();
}

void TFileWriter::WriteAll(std::string_view bytes) {
  while (!failed_ && !bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      failed_ = true;
    else
      bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool TFileWriter::Close() {
  if (fd_ < 0)
    return false;
  if (!failed_)
    Flush();
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  return closed && !failed_;
}

bool WriteLinesFile(const fs::path &file, const TLines &lines) {
  TFileWriter writer(file);
  for (const std::string &line : lines)
    writer.AppendLine(line);
  return writer.Close();
}

bool WriteDataFile(const fs::path &file, std::string_view text) {
  TFileWriter writer(file);
  writer.Append(text);
  return writer.Close();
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

namespace {

// The temporary name of a response, emptied of whatever sits there (a stale file, a link: the
// name is ours alone); nothing for an id that could lead out of the folder. An empty id is the
// editor's own ".cmd" and stays inside.
fs::path ResponseTemporary(const fs::path &folder, std::string_view id) {
  if (folder.empty() || (!id.empty() && !IsPlainFileName(id)))
    return {};
  const fs::path temporary = folder / (std::string(id) + ".____");
  ::unlink(temporary.c_str());
  return temporary;
}

} // namespace

TResponseWriter::TResponseWriter(const fs::path &folder, std::string_view id)
    : temporary_(ResponseTemporary(folder, id)),
      final_(temporary_.empty() ? fs::path() : folder / (std::string(id) + ".resp")), file_(temporary_) {}

bool TResponseWriter::Publish() {
  return file_.Close() && MoveNoReplace(temporary_, final_);
}

bool WriteResponse(const fs::path &folder, std::string_view id, const TLines &lines) {
  TResponseWriter response(folder, id);
  for (const std::string &line : lines)
    response.AppendLine(line);
  return response.Publish();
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
