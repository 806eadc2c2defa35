// The targets' one assertion: a property that does not hold stops the run, naming its line.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace loomway::fuzzing {

inline void Check(bool holds, const char *file = __builtin_FILE(), int line = __builtin_LINE()) {
  if (holds)
    return;
  std::fprintf(stderr, "property broken at %s:%d\n", file, line);
  std::abort();
}

} // namespace loomway::fuzzing
