// Records what a telnet or SSH client raises, from whichever thread raises it: its events in
// order with the thread each ran on, the bytes received, the largest chunk and the closes.
// Tests wait on it with a bound. Declare it before the client, so it outlives the client's
// last events.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/host_connection.h"

namespace loomway::testing {

class ClientRecorder {
public:
  using Timeout = std::chrono::milliseconds;
  static constexpr Timeout kWait{10000};

  // Hooks the client's events: data as "data:" + chunk, the others by their names.
  void Attach(THostConnection &client) {
    client.OnDataAvailable = [this](const std::string &chunk) { Data(chunk); };
    client.OnConnected = [this] { Add("Connected"); };
    client.OnConnect = [this] { Add("Connect"); };
    client.OnDisconnected = [this] { Add("Disconnected"); };
    client.OnDisconnect = [this] { Add("Disconnect"); };
  }

  void Add(const std::string &event) {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
    threads_.push_back(std::this_thread::get_id());
    closes_ += event == "Disconnected";
    changed_.notify_all();
  }
  void Data(const std::string &chunk) {
    std::lock_guard lock(mutex_);
    events_.push_back("data:" + chunk);
    threads_.push_back(std::this_thread::get_id());
    received_ += chunk;
    ++chunks_;
    largestChunk_ = std::max(largestChunk_, chunk.size());
    changed_.notify_all();
  }

  std::vector<std::string> Events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::thread::id ThreadOf(std::size_t i) {
    std::lock_guard lock(mutex_);
    return threads_.at(i);
  }
  std::string Received() {
    std::lock_guard lock(mutex_);
    return received_;
  }
  std::size_t Chunks() {
    std::lock_guard lock(mutex_);
    return chunks_;
  }
  std::size_t LargestChunk() {
    std::lock_guard lock(mutex_);
    return largestChunk_;
  }
  int Closes() {
    std::lock_guard lock(mutex_);
    return closes_;
  }

  bool WaitForEvents(std::size_t count, Timeout timeout = kWait) {
    return Wait([&] { return events_.size() >= count; }, timeout);
  }
  // Waits until `done` holds for all the bytes received so far.
  bool WaitForBytes(const std::function<bool(const std::string &)> &done, Timeout timeout = kWait) {
    return Wait([&] { return done(received_); }, timeout);
  }
  // The same, ending early when the host closes.
  bool WaitForBytesOrClose(const std::function<bool(const std::string &)> &done, Timeout timeout = kWait) {
    return Wait([&] { return closes_ > 0 || done(received_); }, timeout);
  }
  bool WaitForText(const std::string &text, Timeout timeout = kWait) {
    return WaitForBytes([&](const std::string &all) { return all.find(text) != std::string::npos; }, timeout);
  }
  bool WaitForClose(Timeout timeout = kWait) {
    return Wait([&] { return closes_ > 0; }, timeout);
  }

private:
  bool Wait(const std::function<bool()> &done, Timeout timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, done);
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
  std::vector<std::thread::id> threads_;
  std::string received_;
  std::size_t chunks_ = 0;
  std::size_t largestChunk_ = 0;
  int closes_ = 0;
};

} // namespace loomway::testing
