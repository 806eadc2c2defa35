// Starts loomway-demo-host for a test and stops it (by its process id) when the test ends.
#pragma once

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace loomway::testing {

class DemoHostProcess {
public:
  static std::string Program() {
    return std::string(LOOMWAY_BINARY_DIR) + "/tools/demo-host/loomway-demo-host";
  }

  // `flags` are the host's own (see docs/demo-host.md); --port 0 and a time-out come
  // first, so the flags may change the time-out.
  explicit DemoHostProcess(std::vector<std::string> flags = {}) {
    std::vector<std::string> args{Program(), "--port", "0", "--timeout", "120", "--idle", "60"};
    args.insert(args.end(), flags.begin(), flags.end());
    ChildOptions options;
    options.PipeStdout = true;
    options.KeepStderr = true;
    process_ = std::make_unique<ChildProcess>(std::move(args), options);
    // The first line on its stdout is the port.
    port_ = std::atoi(process_->ReadLine().c_str());
    if (port_ <= 0) {
      Stop();
      throw std::runtime_error("demo host did not start: " + Program());
    }
  }

  int Port() const { return port_; }

  void Stop() { process_.reset(); }

private:
  std::unique_ptr<ChildProcess> process_;
  int port_ = 0;
};

} // namespace loomway::testing
