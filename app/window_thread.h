// Calls handed to the window thread. The telnet reader posts every received chunk and the close
// events here, so the whole receive path runs on the window thread, one chunk at a time, in order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

namespace loomway {

class TWindowThread {
public:
  virtual ~TWindowThread() = default;
  // Queues a call to run later on the window thread, after every call posted before it.
  // Safe to call from any thread.
  virtual void Post(std::function<void()> call) = 0;
  // Queues a call to run on the window thread once `delay` has passed. Window thread only.
  virtual void PostAfter(std::chrono::milliseconds delay, std::function<void()> call) = 0;
};

// A window thread without a window, for tests and tools: whoever calls ProcessPending or
// RunUntil is the window thread.
class TEventLoop : public TWindowThread {
public:
  void Post(std::function<void()> call) override;
  void PostAfter(std::chrono::milliseconds delay, std::function<void()> call) override;
  // Runs the calls queued now (and those they post meanwhile, and the delayed ones now due);
  // returns how many ran.
  int ProcessPending();
  // Runs calls as they come until `done` holds or the time-out passes; returns `done()`.
  bool RunUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout);

private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> calls_;
  std::deque<std::pair<std::chrono::steady_clock::time_point, std::function<void()>>> delayed_;
};

} // namespace loomway
