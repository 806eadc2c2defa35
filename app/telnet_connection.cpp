#include "app/telnet_connection.h"

namespace loomway {

namespace {

// Raises one of our events, which the session sets after construction.
std::function<void()> Forward(const std::function<void()> &event) {
  return [&event] {
    if (event)
      event();
  };
}

} // namespace

TTelnetConnection::TTelnetConnection() {
  telnet_.OnConnected = Forward(OnConnected);
  telnet_.OnConnect = Forward(OnConnect);
  telnet_.OnDisconnected = Forward(OnDisconnected);
  telnet_.OnDisconnect = Forward(OnDisconnect);
  telnet_.OnWaiting = Forward(OnWaiting);
  telnet_.OnDataAvailable = [this](const std::string &chunk) {
    if (OnDataAvailable)
      OnDataAvailable(chunk);
  };
  telnet_.Backlog = [this]() -> std::size_t { return Backlog ? Backlog() : 0; };
}

void TTelnetConnection::Connect(const std::string &host, int port, int timeoutMs) {
  telnet_.Host = host;
  telnet_.Port = port;
  telnet_.Connect(timeoutMs);
}

} // namespace loomway
