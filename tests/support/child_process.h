// Ends a program a test started, by its process id, and waits for it.
#pragma once

#include <cerrno>
#include <csignal>

#include <sys/types.h>
#include <sys/wait.h>

namespace loomway::testing {

// SIGTERM, then waits; `pid` becomes -1. Nothing happens for a pid of -1.
inline void StopChild(pid_t &pid) {
  if (pid <= 0)
    return;
  kill(pid, SIGTERM);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  pid = -1;
}

} // namespace loomway::testing
