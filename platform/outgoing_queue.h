// Bytes on their way to the host: writers on any thread add to the queue and return at once;
// the connection's own thread takes them and sends them when the host reads. Bounded for what
// users type or paste (Room), never for the program's own writes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace loomway {

class TOutgoingQueue {
public:
  // Bytes that may wait: beyond this, Room() is 0 and AddWhenRoom waits.
  std::size_t Limit = 8 << 20;
  // Runs after bytes are added (under no lock), to wake a sender that waits on something else.
  std::function<void()> OnAdded;

  // Empties the queue for a new connection.
  void Reset();
  // The program's bytes, queued whatever the size. Throws std::runtime_error once stopped.
  void Add(std::string_view bytes);
  // Bytes the connection's reader owes the host (protocol answers): waits while the queue is
  // full, so a host that floods requests and reads nothing is held back. False once stopped.
  bool AddWhenRoom(const std::string &bytes);
  // Bytes of typed or pasted input that fit now.
  std::size_t Room() const;
  // Bytes queued or in flight, not yet taken by the network.
  std::size_t Waiting() const;

  // For the sender: moves everything queued into `out` (empty when nothing waits) and counts it
  // as in flight until Sent says how much of it is left.
  void Take(std::string &out);
  // Waits up to `wait` for bytes (or a stop); then as Take. False once stopped.
  bool WaitTake(std::string &out, std::chrono::milliseconds wait);
  void Sent(std::size_t leftInFlight);
  // Waits up to `wait` until every byte is sent (or the queue is stopped).
  void WaitDrained(std::chrono::milliseconds wait);
  // Waits in steps of `step` for as long as `held` says so and the queue is not stopped.
  void WaitWhile(const std::function<bool()> &held, std::chrono::milliseconds step);

  // Ends the queue: writers fail, waits end. A reason says why the connection ended by itself.
  void Stop(const std::string &reason = {});
  bool Stopped() const;
  std::string CloseReason() const;

  // The reason for a host that took no byte for that long.
  static std::string StalledReason(std::chrono::milliseconds timeout);

private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string queue_;
  std::size_t inFlight_ = 0;
  bool stopped_ = false;
  std::string reason_;
};

} // namespace loomway
