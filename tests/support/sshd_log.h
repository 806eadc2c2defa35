// The sshd's log under a failed test, so the server's side of the failure is seen.
#pragma once

#include <gtest/gtest.h>

#include <iostream>

#include "support/sshd_process.h"

namespace loomway::testing {

// Prints the log `server` collected when the running test has failed. Fixtures call it from
// TearDown.
inline void ShowSshdLogOnFailure(const SshdProcess *server) {
  if (server != nullptr && ::testing::Test::HasFailure())
    std::cout << "---- the sshd log ----\n" << server->Log() << "---- end of the sshd log ----\n";
}

// The same for a server of the test's body: declared after it, it prints as the test ends.
class SshdLogOnFailure {
public:
  explicit SshdLogOnFailure(const SshdProcess &server) : server_(server) {}
  ~SshdLogOnFailure() { ShowSshdLogOnFailure(&server_); }
  SshdLogOnFailure(const SshdLogOnFailure &) = delete;
  SshdLogOnFailure &operator=(const SshdLogOnFailure &) = delete;

private:
  const SshdProcess &server_;
};

} // namespace loomway::testing
