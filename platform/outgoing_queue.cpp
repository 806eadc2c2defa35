/*
 * Holds bytes bound for the host under one mutex, with one condition variable notified on each
 * change. Writers append; the sender takes the whole queue at once and counts it as in flight
 * until Sent or its next WaitTake. Room, AddWhenRoom and WaitDrained measure queued plus in-flight
 * bytes, and Stop ends every wait until Reset.
 */
#include "platform/outgoing_queue.h"

#include <stdexcept>

namespace loomway {

void TOutgoingQueue::Reset() {
  std::lock_guard lock(mutex_);
  queue_.clear();
  inFlight_ = 0;
  stopped_ = false;
  reason_.clear();
}

void TOutgoingQueue::Add(std::string_view bytes) {
  {
    std::lock_guard lock(mutex_);
    if (stopped_)
      throw std::runtime_error("Not connected.");
    queue_ += bytes;
  }
  // Wakes a sender blocked in WaitTake; OnAdded then runs outside the lock, so its handler may
  // call back into the queue.
  changed_.notify_all();
  if (OnAdded)
    OnAdded();
}

bool TOutgoingQueue::AddWhenRoom(const std::string &bytes) {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return stopped_ || queue_.size() + inFlight_ < Limit; });
    if (stopped_)
      return false;
    queue_ += bytes;
  }
  changed_.notify_all();
  if (OnAdded)
    OnAdded();
  return true;
}

std::size_t TOutgoingQueue::Room() const {
  std::lock_guard lock(mutex_);
  const std::size_t waiting = queue_.size() + inFlight_;
  // With Limit 8 MiB and 3 MiB queued or in flight, 5 MiB is left.
  return stopped_ || waiting >= Limit ? 0 : Limit - waiting;
}

std::size_t TOutgoingQueue::Waiting() const {
  std::lock_guard lock(mutex_);
  return queue_.size() + inFlight_;
}

void TOutgoingQueue::Take(std::string &out) {
  std::lock_guard lock(mutex_);
  // Swapping then clearing hands the queue over without a copy and drops whatever `out` held
  // before.
  out.swap(queue_);
  queue_.clear();
  inFlight_ = out.size();
}

bool TOutgoingQueue::WaitTake(std::string &out, std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  // Coming back for more means the last take is all sent, so waiters on room or drain recheck; a
  // timeout with nothing queued still returns true with `out` empty.
  inFlight_ = 0;
  changed_.notify_all();
  changed_.wait_for(lock, wait, [this] { return stopped_ || !queue_.empty(); });
  if (stopped_)
    return false;
  out.swap(queue_);
  queue_.clear();
  inFlight_ = out.size();
  return true;
}

void TOutgoingQueue::Sent(std::size_t leftInFlight) {
  {
    std::lock_guard lock(mutex_);
    inFlight_ = leftInFlight;
  }
  changed_.notify_all();
}

void TOutgoingQueue::WaitDrained(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, wait, [this] { return stopped_ || (queue_.empty() && inFlight_ == 0); });
}

void TOutgoingQueue::WaitWhile(const std::function<bool()> &held, std::chrono::milliseconds step) {
  std::unique_lock lock(mutex_);
  while (!stopped_) {
    // `held` runs unlocked, so it may call this queue's own methods without deadlocking.
    lock.unlock();
    const bool wait = held();
    lock.lock();
    if (!wait)
      return;
    changed_.wait_for(lock, step);
  }
}

void TOutgoingQueue::Stop(const std::string &reason) {
  {
    std::lock_guard lock(mutex_);
    // Only the first stop can set the reason; a later stop keeps it, even an empty one.
    if (!stopped_ && !reason.empty())
      reason_ = reason;
    stopped_ = true;
    queue_.clear();
    inFlight_ = 0;
  }
  changed_.notify_all();
}

bool TOutgoingQueue::Stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

std::string TOutgoingQueue::CloseReason() const {
  std::lock_guard lock(mutex_);
  return reason_;
}

std::string TOutgoingQueue::StalledReason(std::chrono::milliseconds timeout) {
  // 30000 ms gives "30 s"; seconds are truncated, so 1500 ms shows as 1 s.
  return "The host took no data for " +
         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()) +
         " s, so the connection was closed.";
}

} // namespace loomway
