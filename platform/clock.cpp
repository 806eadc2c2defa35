/*
 * Monotonic time from std::chrono::steady_clock; Sleep blocks the calling thread at least that
 * long.
 */
#include "platform/clock.h"

#include <thread>

namespace loomway {

TClock::TimePoint TSystemClock::Now() {
  return std::chrono::steady_clock::now();
}

void TSystemClock::Sleep(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

} // namespace loomway
