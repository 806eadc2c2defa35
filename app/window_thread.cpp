/*
 * Runs posted calls on whichever thread drives the loop. Post and PostAfter only queue calls under
 * the mutex. ProcessPending moves due delayed calls into the main queue and runs queued calls one
 * at a time. RunUntil alternates draining the queue with short waits until its condition holds or
 * the deadline passes.
 */
#include "app/window_thread.h"

#include <algorithm>

namespace loomway {

void TEventLoop::Post(std::function<void()> call) {
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  // Notifying after the lock is released lets a thread woken in RunUntil take the mutex at once.
  posted_.notify_one();
}

void TEventLoop::PostAfter(std::chrono::milliseconds delay, std::function<void()> call) {
  std::lock_guard lock(mutex_);
  // Nothing is notified here, so a delayed call is only picked up by the next ProcessPending,
  // which RunUntil reaches within its 10 ms wait slices.
  delayed_.emplace_back(std::chrono::steady_clock::now() + delay, std::move(call));
}

int TEventLoop::ProcessPending() {
  int count = 0;
  for (;;) {
    std::function<void()> call;
    {
      std::lock_guard lock(mutex_);
      const auto now = std::chrono::steady_clock::now();
      for (auto it = delayed_.begin(); it != delayed_.end();) {
        if (it->first <= now) {
          calls_.push_back(std::move(it->second));
          it = delayed_.erase(it);
        } else {
          ++it;
        }
      }
      if (calls_.empty())
        return count;
      call = std::move(calls_.front());
      calls_.pop_front();
    }
    // The call runs without the lock, so it can Post again; what it posts runs in this same
    // ProcessPending.
    call();
    ++count;
  }
}

bool TEventLoop::RunUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    ProcessPending();
    if (done())
      return true;
    std::unique_lock lock(mutex_);
    // The wait is capped at 10 ms because delayed calls never notify. The loop ends only when
    // nothing is queued, no Post arrived and the deadline has passed; it then returns done() once
    // more.
    if (calls_.empty() &&
        !posted_.wait_until(
            lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(10)),
            [this] { return !calls_.empty(); }) &&
        std::chrono::steady_clock::now() >= deadline)
      return done();
  }
}

} // namespace loomway
