// The one bounded wait of the tests: a condition polled until it holds or the time is up.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace loomway::testing {

inline void SleepBriefly() {
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Polls `done` until it holds (true) or `timeout` has passed (false); `between` runs between
// polls: a short sleep, or a turn of the event loop whose work `done` waits for.
inline bool WaitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout,
                      const std::function<void()> &between = SleepBriefly) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    between();
  }
  return true;
}

} // namespace loomway::testing
