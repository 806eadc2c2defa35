/*
 * Adapts the telnet client to the connection interface; Connect sets the host and port before
 * opening it.
 */
#include "app/telnet_connection.h"

#include "app/connection_events.h"

namespace loomway {

TTelnetConnection::TTelnetConnection() {
  ForwardEvents(telnet_, *this);
}

void TTelnetConnection::Connect(const std::string &host, int port, int timeoutMs) {
  telnet_.Host = host;
  telnet_.Port = port;
  telnet_.Connect(timeoutMs);
}

} // namespace loomway
