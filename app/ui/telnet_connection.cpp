#include "app/ui/telnet_connection.h"

namespace loomway {

TTelnetConnection::TTelnetConnection() {
  // The events are read when raised, so handlers set on this object later still count.
  client_.OnConnected = [this] {
    if (OnConnected)
      OnConnected();
  };
  client_.OnConnect = [this] {
    if (OnConnect)
      OnConnect();
  };
  client_.OnDisconnected = [this] {
    if (OnDisconnected)
      OnDisconnected();
  };
  client_.OnDisconnect = [this] {
    if (OnDisconnect)
      OnDisconnect();
  };
  client_.OnWaiting = [this] {
    if (OnWaiting)
      OnWaiting();
  };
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
