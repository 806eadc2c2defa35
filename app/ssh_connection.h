// The SSH client behind the session's connection interface, as TTelnetConnection is the telnet
// client's. The window sets the client's Prompts; tests set its Environment too.
#pragma once

#include "platform/host_connection.h"
#include "platform/ssh_client.h"

namespace loomway {

class TSshConnection : public THostConnection {
public:
  TSshConnection();

  void Write(std::string_view bytes) override { ssh_.Write(bytes); }
  void WriteLn(std::string_view bytes) override { ssh_.WriteLn(bytes); }
  void SendCh(char c) override { ssh_.SendCh(c); }
  bool Connected() override { return ssh_.Connected(); }
  void Connect(const std::string &host, int port, int timeoutMs) override;
  void Disconnect() override { ssh_.Disconnect(); }
  void SetTransport(TProtocol protocol, const TSshLogin &login) override;
  void SetTerminalSize(int columns, int rows) override { ssh_.SetTerminalSize(columns, rows); }
  void SendBreak() override { ssh_.SendBreak(); }
  void SetTerminalType(const std::string &name) override;
  std::size_t InputRoom() override { return ssh_.InputRoom(); }
  std::size_t Waiting() override { return ssh_.Waiting(); }
  std::string CloseReason() override { return ssh_.CloseReason(); }

  TSshClient &Client() { return ssh_; }

private:
  TSshClient ssh_; // destroyed first, so its last events still find ours
};

} // namespace loomway
