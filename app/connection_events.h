// Hands a client's events on to the connection that wraps it. The events are looked up when they
// are raised, so the session may set them after the connection is made.
#pragma once

#include <cstddef>
#include <string>

#include "platform/host_connection.h"

namespace loomway {

// `Client` is any class with the connection's event members (TIdTelnet, TSshClient, a
// THostConnection inside another).
template <typename Client> void ForwardEvents(Client &client, THostConnection &to) {
  const auto forward = [&to](std::function<void()> THostConnection::*event) {
    return [&to, event] {
      if (to.*event)
        (to.*event)();
    };
  };
  client.OnConnected = forward(&THostConnection::OnConnected);
  client.OnConnect = forward(&THostConnection::OnConnect);
  client.OnDisconnected = forward(&THostConnection::OnDisconnected);
  client.OnDisconnect = forward(&THostConnection::OnDisconnect);
  client.OnWaiting = forward(&THostConnection::OnWaiting);
  client.OnDataAvailable = [&to](const std::string &chunk) {
    if (to.OnDataAvailable)
      to.OnDataAvailable(chunk);
  };
  client.Backlog = [&to]() -> std::size_t { return to.Backlog ? to.Backlog() : 0; };
}

} // namespace loomway
