#include "app/ui/telnet_connection.h"

namespace loomway {

TTelnetConnection::TTelnetConnection() {
  // The events are read when raised, so handlers set on this object later still count.
  auto forward = [](std::function<void()> &event) {
    return [&event] {
      if (event)
        event();
    };
  };
  client_.OnConnected = forward(OnConnected);
  client_.OnConnect = forward(OnConnect);
  client_.OnDisconnected = forward(OnDisconnected);
  client_.OnDisconnect = forward(OnDisconnect);
  client_.OnWaiting = forward(OnWaiting);
  client_.OnDataAvailable = [this](const std::string &chunk) {
    if (OnDataAvailable)
      OnDataAvailable(chunk);
  };
}

void TTelnetConnection::Connect(const std::string &host, int port, int timeoutMs) {
  client_.Host = host;
  client_.Port = port;
  client_.Connect(timeoutMs);
}

std::unique_ptr<THostConnection> MakeTelnetConnection() {
  return std::make_unique<TTelnetConnection>();
}

} // namespace loomway
