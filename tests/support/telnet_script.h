// A telnet client for tests that reads like a login script: connect, expect a text, send a text.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/telnet_client.h"

namespace loomway::testing {

class TelnetScript {
public:
  TelnetScript() {
    Client.OnDataAvailable = [this](const std::string &chunk) {
      std::lock_guard lock(mutex_);
      received_ += chunk;
      ++chunks_;
      changed_.notify_all();
    };
    Client.OnDisconnected = [this] {
      std::lock_guard lock(mutex_);
      closed_ = true;
      changed_.notify_all();
    };
  }

  ~TelnetScript() {
    try {
      Client.Disconnect(); // while the state the events use is still here
    } catch (...) {
    }
  }
  TelnetScript(const TelnetScript &) = delete;
  TelnetScript &operator=(const TelnetScript &) = delete;

  void Connect(int port, const std::string &host = "127.0.0.1") {
    Client.Host = host;
    Client.Port = port;
    Client.Connect(10000);
  }

  // Waits until `text` has come after what earlier Expects consumed; consumes up to its end.
  // Returns false (consuming nothing) when the time is up or the host closed first.
  bool Expect(const std::string &text, int timeoutMs = 5000) {
    std::unique_lock lock(mutex_);
    const bool found = changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
      return received_.find(text, consumed_) != std::string::npos || closed_;
    });
    const std::size_t at = received_.find(text, consumed_);
    if (!found || at == std::string::npos)
      return false;
    consumed_ = at + text.size();
    return true;
  }

  // Waits until the host has closed the connection.
  bool ExpectClose(int timeoutMs = 5000) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return closed_; });
  }

  // Everything received so far, and the number of data events it came in.
  std::string Received() {
    std::lock_guard lock(mutex_);
    return received_;
  }
  std::size_t Chunks() {
    std::lock_guard lock(mutex_);
    return chunks_;
  }

  TIdTelnet Client;

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string received_;
  std::size_t consumed_ = 0;
  std::size_t chunks_ = 0;
  bool closed_ = false;
};

} // namespace loomway::testing
