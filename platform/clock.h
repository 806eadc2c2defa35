// Time as the session sees it: the probe's wait, the upload pauses and the upload watchdog ask
// this clock, so tests can run a 20-second watchdog without waiting for it.
#pragma once

#include <chrono>

namespace loomway {

class TClock {
public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~TClock() = default;
  virtual TimePoint Now() = 0;
  virtual void Sleep(std::chrono::milliseconds duration) = 0;
};

// The real clock: monotonic time and a real sleep of the calling thread.
class TSystemClock : public TClock {
public:
  TimePoint Now() override;
  void Sleep(std::chrono::milliseconds duration) override;
};

} // namespace loomway
