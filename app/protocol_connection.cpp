/*
 * Holds a telnet and an SSH client, forwards both clients' events to this object, and sends each
 * call to the one SetTransport last chose.
 */
#include "app/protocol_connection.h"

#include "app/connection_events.h"

namespace loomway {

TProtocolConnection::TProtocolConnection(TSshPrompts *prompts) {
  ForwardEvents(telnet_, *this);
  ForwardEvents(ssh_, *this);
  ssh_.Client().Prompts = prompts;
}

void TProtocolConnection::Connect(const std::string &host, int port, int timeoutMs) {
  active_->Connect(host, port, timeoutMs);
}

void TProtocolConnection::SetTransport(TProtocol protocol, const TSshLogin &login) {
  // Switching clients mid-connection would strand the live one, so this throws instead.
  if (active_->Connected())
    throw std::runtime_error("Already connected.");
  // Any protocol but Ssh selects telnet; only the SSH client receives the login.
  if (protocol == TProtocol::Ssh) {
    ssh_.SetTransport(protocol, login);
    active_ = &ssh_;
  } else {
    active_ = &telnet_;
  }
}

void TProtocolConnection::SetTerminalType(const std::string &name) {
  telnet_.SetTerminalType(name);
  ssh_.SetTerminalType(name);
}

void TProtocolConnection::SetTerminalSize(int columns, int rows) {
  // Only SSH is told the size.
  ssh_.SetTerminalSize(columns, rows);
}

} // namespace loomway
