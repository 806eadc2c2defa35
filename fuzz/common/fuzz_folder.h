// A private folder for a fuzz target's files, in memory (/dev/shm) where the system has it, so
// the atomic saves' flushes cost nothing; removed when the run ends.
#pragma once

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "tests/support/temp_folder.h"

namespace loomway::fuzzing {

inline const testing::TempFolder &FuzzFolder() {
  static const testing::TempFolder folder = [] {
    if (::access("/dev/shm", W_OK) == 0)
      ::setenv("TMPDIR", "/dev/shm", 1);
    return testing::TempFolder();
  }();
  return folder;
}

} // namespace loomway::fuzzing
