/*
 * Adapts the SSH client to the session's connection interface. The constructor forwards the
 * client's events to this object, and Connect stores the host and port on the client before
 * opening it.
 */
#include "app/ssh_connection.h"

#include "app/connection_events.h"

#include "text/text_case.h"

#include <algorithm>

namespace loomway {

TSshConnection::TSshConnection() {
  ForwardEvents(ssh_, *this);
}

void TSshConnection::Connect(const std::string &host, int port, int timeoutMs) {
  ssh_.Host = host;
  ssh_.Port = port;
  ssh_.Connect(timeoutMs);
}

void TSshConnection::SetTransport(TProtocol protocol, const TSshLogin &login) {
  // Any protocol other than SSH throws before the login is stored, so the client's Login stays as
  // it was.
  if (protocol != TProtocol::Ssh)
    throw std::runtime_error("This connection speaks only SSH.");
  ssh_.Login = login;
}

// Pseudo-terminal types are terminfo's names, which are lower case.
void TSshConnection::SetTerminalType(const std::string &name) {
  std::string type = name;
  // The lowering works on a copy, so the caller's name is not changed.
  std::transform(type.begin(), type.end(), type.begin(), LowerAscii);
  ssh_.TerminalType = type;
}

} // namespace loomway
