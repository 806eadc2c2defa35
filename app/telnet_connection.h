// IdTelnet1: the telnet client behind the session's connection interface. The window creates
// one and hands it to TLoomwaySession, which wires its events.
#pragma once

#include "platform/host_connection.h"
#include "platform/telnet_client.h"

namespace loomway {

class TTelnetConnection : public THostConnection {
public:
  TTelnetConnection();

  void Write(std::string_view bytes) override { telnet_.Write(bytes); }
  void WriteLn(std::string_view bytes) override { telnet_.WriteLn(bytes); }
  void SendCh(char c) override { telnet_.SendCh(c); }
  bool Connected() override { return telnet_.Connected(); }
  void Connect(const std::string &host, int port, int timeoutMs) override;
  void Disconnect() override { telnet_.Disconnect(); }
  std::size_t InputRoom() override { return telnet_.InputRoom(); }
  std::string CloseReason() override { return telnet_.CloseReason(); }
  std::size_t Waiting() override { return telnet_.Waiting(); }
  void SendBreak() override { telnet_.SendBreak(); }
  void SetTerminalType(const std::string &name) override { telnet_.TerminalType = name; }

private:
  TIdTelnet telnet_; // destroyed first, so its last events still find ours
};

} // namespace loomway
