// A telnet client for tests that reads like a login script: connect, expect a text, send a text.
#pragma once

#include <chrono>
#include <string>

#include "platform/telnet_client.h"
#include "support/client_recorder.h"

namespace loomway::testing {

class TelnetScript {
public:
  TelnetScript() { recorder_.Attach(Client); }

  ~TelnetScript() {
    try {
      Client.Disconnect(); // while the recorder the events use is still here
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
    recorder_.WaitForBytesOrClose(
        [&](const std::string &all) { return all.find(text, consumed_) != std::string::npos; },
        std::chrono::milliseconds(timeoutMs));
    const std::size_t at = recorder_.Received().find(text, consumed_);
    if (at == std::string::npos)
      return false;
    consumed_ = at + text.size();
    return true;
  }

  // Waits until the host has closed the connection.
  bool ExpectClose(int timeoutMs = 5000) {
    return recorder_.WaitForClose(std::chrono::milliseconds(timeoutMs));
  }

  // Everything received so far, and the number of data events it came in.
  std::string Received() { return recorder_.Received(); }
  std::size_t Chunks() { return recorder_.Chunks(); }

private:
  ClientRecorder recorder_; // before the client, so it outlives the client's last events
  std::size_t consumed_ = 0;

public:
  TIdTelnet Client;
};

} // namespace loomway::testing
