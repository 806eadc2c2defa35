// Starts loomway-demo-host for a test and stops it (by its process id) when the test ends.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/child_process.h"

namespace loomway::testing {

class DemoHostProcess {
public:
  // `flags` are the host's own (see tools/demo-host/README.md); --port 0 and a time-out are added.
  explicit DemoHostProcess(std::vector<std::string> flags = {}) {
    const std::string program = std::string(LOOMWAY_BINARY_DIR) + "/tools/demo-host/loomway-demo-host";
    std::vector<std::string> args{program, "--port", "0", "--timeout", "120", "--idle", "60"};
    args.insert(args.end(), flags.begin(), flags.end());
    int out[2];
    if (pipe(out) != 0)
      throw std::runtime_error("demo host: no pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      std::vector<char *> argv;
      for (auto &a : args)
        argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(out[1]);
    // The first line on its stdout is the port.
    std::string line;
    char c;
    pollfd p{out[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&p, 1, 10000) == 1 && read(out[0], &c, 1) == 1)
      line += c;
    close(out[0]);
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) {
      Stop();
      throw std::runtime_error("demo host did not start: " + program);
    }
  }
  ~DemoHostProcess() { Stop(); }
  DemoHostProcess(const DemoHostProcess &) = delete;
  DemoHostProcess &operator=(const DemoHostProcess &) = delete;

  int Port() const { return port_; }

  void Stop() { StopChild(pid_); }

private:
  pid_t pid_ = -1;
  int port_ = 0;
};

} // namespace loomway::testing
