// A program a test starts: run without a shell, ended by its own process id, every wait bounded.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace loomway::testing {

// How a child is started.
struct ChildOptions {
  // NAME=value entries that replace or add to this process's environment (or make the whole
  // environment with CleanEnv).
  std::vector<std::string> Env;
  bool CleanEnv = false;
  bool PipeStdin = false;  // In() writes to it; else /dev/null
  bool PipeStdout = false; // ReadLine and ReadAll read it; else /dev/null
  bool KeepStderr = false; // the test's own stderr; else /dev/null
  // Runs in the child between fork and exec; it may only make system calls (the parent may
  // have other threads). Calling _exit there fails the start.
  std::function<void()> BeforeExec;
};

class ChildProcess {
public:
  explicit ChildProcess(std::vector<std::string> args, ChildOptions options = {}) {
    // Everything the child needs is made before fork.
    std::vector<char *> argv, envp;
    for (std::string &a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string &e : options.Env)
      envp.push_back(e.data());
    if (!options.CleanEnv)
      for (char **e = environ; *e != nullptr; ++e)
        if (!Names(options.Env, *e))
          envp.push_back(*e);
    envp.push_back(nullptr);
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    if ((options.PipeStdin && pipe2(in, O_CLOEXEC) != 0) ||
        (options.PipeStdout && pipe2(out, O_CLOEXEC) != 0))
      throw std::runtime_error("no pipe for " + args[0]);
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM); // a test killed midway takes its children along
      if (options.BeforeExec)
        options.BeforeExec();
      const int null = ::open("/dev/null", O_RDWR);
      dup2(options.PipeStdin ? in[0] : null, STDIN_FILENO);
      dup2(options.PipeStdout ? out[1] : null, STDOUT_FILENO);
      if (!options.KeepStderr)
        dup2(null, STDERR_FILENO);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    CloseFd(in[0]);
    CloseFd(out[1]);
    in_ = in[1];
    out_ = out[0];
    if (pid_ < 0) {
      Close();
      throw std::runtime_error("cannot start " + args[0]);
    }
  }
  ~ChildProcess() { Stop(); }
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;

  pid_t Pid() const { return pid_; }
  int In() const { return in_; }
  // Closing the child's standard input tells it the input has ended.
  void CloseIn() { CloseFd(in_); }

  // Standard output up to and including the next line end (or what came until the time-out or
  // the end of the output).
  std::string ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return Read(timeout, true);
  }
  // Standard output until the child closes it or the time-out passes.
  std::string ReadAll(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return Read(timeout, false);
  }

  // Whether the child has ended; its exit status (-1 after a signal) is then ExitStatus().
  bool Ended() {
    if (pid_ <= 0)
      return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_)
      return false;
    Reaped(status);
    return true;
  }
  int ExitStatus() const { return status_; }

  // Waits for the child to end by itself and returns its exit status; after the time-out it is
  // killed and -1 returned.
  int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!Ended()) {
      if (std::chrono::steady_clock::now() > deadline) {
        End(SIGKILL);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
  }

  // SIGTERM, and SIGKILL for a child still there 5 s later. Nothing happens once it has ended.
  void Stop() {
    End(SIGTERM);
    Close();
  }

private:
  static bool Names(const std::vector<std::string> &env, const char *entry) {
    const char *equals = std::strchr(entry, '=');
    const std::size_t length =
        equals != nullptr ? static_cast<std::size_t>(equals - entry) : std::strlen(entry);
    for (const std::string &e : env)
      if (e.size() > length && e.compare(0, length, entry, length) == 0 && e[length] == '=')
        return true;
    return false;
  }
  static void CloseFd(int &fd) {
    if (fd >= 0)
      ::close(fd);
    fd = -1;
  }
  void Close() {
    CloseFd(in_);
    CloseFd(out_);
  }
  void Reaped(int status) {
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    pid_ = -1;
  }
  void End(int signal) {
    if (pid_ <= 0)
      return;
    kill(pid_, signal);
    for (int waited = 0; waited < 5000 && !Ended(); waited += 5)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      int status = 0;
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      Reaped(status);
    }
  }
  std::string Read(std::chrono::milliseconds timeout, bool oneLine) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char c = 0;
    while (out_ >= 0 && !(oneLine && c == '\n')) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{out_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) != 1)
        break;
      char buffer[4096];
      const ssize_t n = ::read(out_, buffer, oneLine ? 1 : sizeof buffer);
      if (n <= 0)
        break;
      text.append(buffer, static_cast<std::size_t>(n));
      c = buffer[n - 1];
    }
    return text;
  }

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  int status_ = -1;
};

// Runs a program to its end (at most 10 s) and returns its exit status, -1 when it did not end.
// `env` replaces or adds to this process's environment.
inline int RunProgram(std::vector<std::string> args, std::vector<std::string> env = {}) {
  ChildOptions options;
  options.Env = std::move(env);
  return ChildProcess(std::move(args), std::move(options)).Wait();
}

} // namespace loomway::testing
