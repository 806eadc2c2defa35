/*
 * Checks terminal type names and makes the host client for a protocol: TIdTelnet for telnet,
 * TSshClient for every other protocol.
 */
#include "platform/host_connection.h"

#include <algorithm>

#include "platform/ssh_client.h"
#include "platform/telnet_client.h"

namespace loomway {

bool IsTerminalTypeName(std::string_view name) {
  // Accepts only bytes from '!' to '~', so a blank, control byte or non-ASCII byte refuses the
  // name.
  return !name.empty() && name.size() <= kMaxTerminalTypeName &&
         std::all_of(name.begin(), name.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

std::unique_ptr<THostConnection> NewHostClient(TProtocol protocol, TSshPrompts *prompts) {
  if (protocol == TProtocol::Telnet)
    return std::make_unique<TIdTelnet>();
  auto ssh = std::make_unique<TSshClient>();
  ssh->Prompts = prompts;
  return ssh;
}

} // namespace loomway
