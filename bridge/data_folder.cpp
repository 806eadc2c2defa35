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

TLines ReadLinesFile(const fs::path &file) {
  return SplitLines(ReadFileBytes(file.string()));
}

namespace {

// The response's final name, or nothing for an id that could lead out of the folder. An empty
// id is the editor's own ".cmd" and stays inside.
std::optional<std::string> ResponseName(const fs::path &folder, std::string_view id) {
  if (folder.empty() || (!id.empty() && !IsPlainFileName(id)))
    return std::nullopt;
  return std::string(id) + ".resp";
}

} // namespace

TResponseWriter::TResponseWriter(const fs::path &folder, std::string_view id, TFileSystem &files) {
  // The temporary's name is ours alone: whatever sits there (a stale file, a link) goes.
  if (const auto name = ResponseName(folder, id))
    file_.emplace((folder / *name).string(), files, 0644, std::string(id) + ".____");
}

bool TResponseWriter::Publish() {
  return file_ && file_->Commit(false);
}

bool WriteResponse(const fs::path &folder, std::string_view id, const TLines &lines, TFileSystem &files,
                   std::string *error) {
  TResponseWriter response(folder, id, files);
  for (const std::string &line : lines)
    response.AppendLine(line);
  const bool published = response.Publish();
  if (error)
    *error = response.Error();
  return published;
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
