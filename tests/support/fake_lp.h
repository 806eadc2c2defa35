// A stand-in for the CUPS client: an `lp` script first on PATH that keeps each job's standard
// input as job1, job2... and its arguments (one a line) as args1, args2... in its folder. While
// the file "fail" exists there it refuses the job as lp does for an unknown printer; while
// "hold" exists it waits (20 s at most) before it takes a job, as a slow print server does.
// Beside it an `lpstat` whose -e lists what SetPrinters gave.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/temp_folder.h"

namespace loomway::testing {

class FakeLp {
public:
  FakeLp() {
    const std::string script = folder_ / "lp";
    std::ofstream(script)
        << "#!/bin/sh\n"
           "dir='" +
               folder_.Path() +
               "'\n"
               "i=0\n"
               "while [ -e \"$dir/hold\" ] && [ $i -lt 200 ]; do sleep 0.1; i=$((i+1)); done\n"
               "if [ -e \"$dir/fail\" ]; then\n"
               "  echo 'lp: The printer or class does not exist.' >&2; exit 1\n"
               "fi\n"
               "n=$(( $(cat \"$dir/count\" 2>/dev/null || echo 0) + 1 ))\n"
               "echo $n > \"$dir/count\"\n"
               "cat > \"$dir/job$n\"\n"
               "for a in \"$@\"; do echo \"$a\"; done > \"$dir/args$n\"\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const std::string lpstat = folder_ / "lpstat";
    std::ofstream(lpstat) << "#!/bin/sh\n[ \"$1\" = -e ] && cat '" + folder_.Path() +
                                 "/printers' 2>/dev/null\nexit 0\n";
    std::filesystem::permissions(lpstat, std::filesystem::perms::owner_all);
  }

  const std::string &Folder() const { return folder_.Path(); }
  // The n-th job's bytes and arguments, "" when there is none.
  std::string Job(int n) const { return Read("job" + std::to_string(n)); }
  std::string Args(int n) const { return Read("args" + std::to_string(n)); }
  int Jobs() const { return std::atoi(Read("count").c_str()); }
  void Fail(bool on) const { Mark("fail", on); }
  void Hold(bool on) const { Mark("hold", on); }
  void SetPrinters(const std::string &lpstatOutput) const {
    std::ofstream(folder_ / "printers", std::ios::binary) << lpstatOutput;
  }

private:
  void Mark(const std::string &name, bool on) const {
    if (on)
      std::ofstream(folder_ / name) << "";
    else
      std::filesystem::remove(folder_ / name);
  }
  std::string Read(const std::string &name) const {
    std::ifstream in(folder_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  TempFolder folder_;
  ScopedEnv path_{"PATH", (folder_.Path() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "")).c_str()};
};

} // namespace loomway::testing
