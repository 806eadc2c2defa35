/*
 * Delivers a print job either to a command spawned with posix_spawnp or to a freshly created file
 * in a folder. Both kinds of job source, bytes in memory or an open file, end up as a descriptor:
 * PrintToCommand puts its bytes in a memory file and passes it to PrintFileToCommand, while
 * PrintToFolder and PrintFileToFolder share FillNewFile, which names the file through
 * CreateJobFile. Helpers build the argument vector from the configured command and CUPS options,
 * list printer names from lpstat output, and render the vector as the line shown to the user.
 * Every descriptor is opened close-on-exec and owned by TFd, so each is closed on all return
 * paths.
 */
#include "platform/print_sink.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace loomway {

namespace {

// A file descriptor closed when it goes.
class TFd {
public:
  explicit TFd(int fd) : fd_(fd) {}
  ~TFd() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  TFd(const TFd &) = delete;
  TFd &operator=(const TFd &) = delete;
  int Get() const { return fd_; }

private:
  int fd_;
};

// Loops over short writes and retries EINTR; a write that returns 0 or fails gives false with
// errno set by write.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The first line the command wrote to its standard error, if any.
std::string FirstLine(int fd) {
  char text[512];
  // Reads at offset 0 with pread, so the child's writes, which moved the shared offset to the end,
  // do not matter; only the first 512 bytes are looked at.
  const ssize_t n = ::pread(fd, text, sizeof text, 0);
  if (n <= 0)
    return {};
  std::string line(text, static_cast<std::size_t>(n));
  // With no line end, find_first_of gives npos and the whole text is kept.
  line = line.substr(0, line.find_first_of("\r\n"));
  return line;
}

std::string LocalStamp(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  ::localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d_%H%M%S", &local);
  return text;
}

} // namespace

void AddJobOptions(std::vector<std::string> &argv, std::string_view title, bool raw) {
  if (argv.empty())
    return;
  // rfind gives npos when there is no slash, and npos + 1 wraps to 0, so "lp" stays "lp" while
  // "/usr/bin/lpr" becomes "lpr".
  const std::string_view program = std::string_view(argv.front()).substr(argv.front().rfind('/') + 1);
  if (program != "lp" && program != "lpr")
    return;
  // For {"lp"} with title "Report" and raw, the vector becomes lp -t Report -o raw.
  if (!title.empty()) {
    argv.emplace_back(program == "lp" ? "-t" : "-T");
    argv.emplace_back(title);
  }
  if (raw) {
    argv.emplace_back("-o");
    argv.emplace_back("raw");
  }
}

std::vector<std::string> PrinterNames(std::string_view lpstatOutput) {
  constexpr std::size_t kMostNames = 256;
  constexpr std::size_t kLongestName = 127;
  std::vector<std::string> names;
  // Lines past the 256th name are not read at all.
  while (!lpstatOutput.empty() && names.size() < kMostNames) {
    // Without a newline find gives npos, so the last line runs to the end; taking end + 1 only
    // after the min keeps it from wrapping.
    const std::size_t end = std::min(lpstatOutput.find('\n'), lpstatOutput.size());
    std::string_view line = lpstatOutput.substr(0, end);
    lpstatOutput.remove_prefix(std::min(end + 1, lpstatOutput.size()));
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    const bool usable = !line.empty() && line.size() <= kLongestName &&
                        std::all_of(line.begin(), line.end(),
                                    [](char c) { return c > ' ' && c < 0x7F && c != '/' && c != '#'; });
    if (usable)
      names.emplace_back(line);
  }
  return names;
}

std::string JoinWords(const std::vector<std::string> &argv) {
  std::string line;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string &word = argv[i];
    if (i > 0)
      line += ' ';
    // A destination may hold blanks: quoted as a shell would read it, so that the line the user
    // is asked to allow names these words and no others.
    if (!word.empty() && word.find_first_of(" \t'\"\\") == std::string::npos) {
      line += word;
      continue;
    }
    line += '\'';
    for (const char c : word)
      line += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += '\'';
  }
  return line;
}

std::vector<std::string> PrintCommandLine(std::string_view command, std::string_view destination) {
  std::vector<std::string> argv;
  std::size_t at = 0;
  while (at < command.size()) {
    // Splits only at blanks and tabs, so "lp  -o fit" with destination "Office" gives lp, -o, fit,
    // -d, Office, and quotes in the command stay inside their words.
    const std::size_t start = command.find_first_not_of(" \t", at);
    if (start == std::string_view::npos)
      break;
    const std::size_t end = std::min(command.find_first_of(" \t", start), command.size());
    argv.emplace_back(command.substr(start, end - start));
    at = end;
  }
  if (!destination.empty()) {
    argv.emplace_back("-d");
    argv.emplace_back(destination);
  }
  return argv;
}

TPrintOutcome PrintToCommand(const std::vector<std::string> &argv, std::string_view job, int timeoutMs) {
  // The job waits in a memory file rather than a pipe, so a command that reads nothing can never
  // block us.
  const TFd input(::memfd_create("loomway-print-job", MFD_CLOEXEC));
  // errno here comes from memfd_create or from the write that failed.
  if (input.Get() < 0 || !WriteAll(input.Get(), job)) {
    TPrintOutcome outcome;
    outcome.Where = JoinWords(argv);
    outcome.Error = std::string("cannot hand it the job: ") + std::strerror(errno);
    return outcome;
  }
  // The memory file's offset sits at its end after writing; PrintFileToCommand reads it through a
  // fresh descriptor, and `input` closes the memory file once the command is done.
  return PrintFileToCommand(argv, input.Get(), timeoutMs);
}

TPrintOutcome PrintFileToCommand(const std::vector<std::string> &argv, int jobFile, int timeoutMs) {
  TPrintOutcome outcome;
  outcome.Where = JoinWords(argv);
  if (argv.empty()) {
    outcome.Error = "no print command is set";
    return outcome;
  }
  // A descriptor of its own, read-only and at the file's start, whatever ours is doing; errors
  // go to a memory file, so a command that writes much can never block us either.
  const TFd input(::open(("/proc/self/fd/" + std::to_string(jobFile)).c_str(), O_RDONLY | O_CLOEXEC));
  const TFd errors(::memfd_create("loomway-print-errors", MFD_CLOEXEC));
  const TFd nothing(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (input.Get() < 0 || errors.Get() < 0 || nothing.Get() < 0) {
    outcome.Error = std::string("cannot hand it the job: ") + std::strerror(errno);
    return outcome;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The dups are made in the child; dup2 clears close-on-exec on 0, 1 and 2, so only these three
  // of our descriptors survive the exec.
  posix_spawn_file_actions_adddup2(&actions, input.Get(), 0);
  posix_spawn_file_actions_adddup2(&actions, nothing.Get(), 1);
  posix_spawn_file_actions_adddup2(&actions, errors.Get(), 2);
  std::vector<char *> args;
  args.reserve(argv.size() + 1);
  // posix_spawnp takes char *const[], hence the cast; the strings are only read and outlive the
  // call.
  for (const std::string &word : argv)
    args.push_back(const_cast<char *>(word.c_str()));
  args.push_back(nullptr);
  pid_t child = -1;
  // posix_spawnp returns its error number instead of setting errno, which is why strerror takes
  // `spawned`.
  const int spawned = ::posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    outcome.Error = std::strerror(spawned);
    return outcome;
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Polls every 5 ms with WNOHANG; 0 means the child still runs.
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child)
      break;
    if (done < 0 && errno != EINTR) {
      outcome.Error = std::strerror(errno);
      return outcome;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      // 30000 ms shows as "30 s".
      outcome.Error = "it did not finish in " + std::to_string(timeoutMs / 1000) + " s";
      return outcome;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    outcome.Ok = true;
    return outcome;
  }
  // A command exiting with 1 that wrote two lines to standard error reports "exit status 1: " and
  // the first of them.
  outcome.Error = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                    : "ended by signal " + std::to_string(WTERMSIG(status));
  if (const std::string said = FirstLine(errors.Get()); !said.empty())
    outcome.Error += ": " + said;
  return outcome;
}

int CreateJobFile(const std::string &folder, std::chrono::system_clock::time_point when,
                  std::string_view prefix, TPrintOutcome &outcome) {
  namespace fs = std::filesystem;
  outcome.Where = folder;
  if (folder.empty()) {
    outcome.Error = "no folder is set";
    return -1;
  }
  std::error_code error;
  // Errors are ignored here; when the folder cannot be made, open below fails and reports it.
  fs::create_directories(folder, error);
  const std::string base = (fs::path(folder) / (std::string(prefix) + LocalStamp(when))).string();
  // The first try has no suffix, then -2 up to -999; each EEXIST moves on to the next number.
  for (int n = 1; n < 1000; ++n) {
    const std::string name = base + (n == 1 ? "" : "-" + std::to_string(n)) + ".prn";
    // O_CREAT with O_EXCL never opens an existing name, so no file is replaced, and mode 0600
    // keeps the job private.
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno == EEXIST)
      continue;
    outcome.Where = name;
    // Any error other than EEXIST ends the search, with Where naming the file that could not be
    // made.
    if (fd < 0)
      outcome.Error = std::strerror(errno);
    return fd;
  }
  outcome.Error = "too many jobs in the same second";
  return -1;
}

namespace {

// A new file in the folder filled by `fill`; removed again when filling or flushing fails, so no
// part of a job passes for the whole.
TPrintOutcome FillNewFile(const std::string &folder, std::chrono::system_clock::time_point when,
                          std::string_view prefix, const std::function<bool(int)> &fill) {
  TPrintOutcome outcome;
  const TFd file(CreateJobFile(folder, when, prefix, outcome));
  if (file.Get() < 0)
    return outcome;
  // errno comes from the failed write, read or fsync; the partial file is unlinked and its
  // descriptor closed afterwards by TFd.
  if (!fill(file.Get()) || ::fsync(file.Get()) != 0) {
    outcome.Error = std::strerror(errno);
    ::unlink(outcome.Where.c_str());
    return outcome;
  }
  outcome.Ok = true;
  return outcome;
}

} // namespace

TPrintOutcome PrintToFolder(const std::string &folder, std::string_view job,
                            std::chrono::system_clock::time_point when, std::string_view prefix) {
  return FillNewFile(folder, when, prefix, [job](int fd) { return WriteAll(fd, job); });
}

bool ReadEach(int file, const std::function<bool(std::string_view piece)> &take) {
  // A 64 KiB buffer read with pread from offset 0, so the descriptor's own offset is neither used
  // nor moved.
  std::vector<char> buffer(1 << 16);
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(file, buffer.data(), buffer.size(), at);
    if (n < 0 && errno == EINTR)
      continue;
    // End of file gives true; a read error gives false.
    if (n <= 0)
      return n == 0;
    if (!take(std::string_view(buffer.data(), static_cast<std::size_t>(n))))
      return false;
    at += n;
  }
}

TPrintOutcome PrintFileToFolder(const std::string &folder, int jobFile,
                                std::chrono::system_clock::time_point when, std::string_view prefix) {
  return FillNewFile(folder, when, prefix, [jobFile](int fd) {
    // A false from WriteAll stops the copy and makes FillNewFile remove the file.
    return ReadEach(jobFile, [fd](std::string_view piece) { return WriteAll(fd, piece); });
  });
}

} // namespace loomway
