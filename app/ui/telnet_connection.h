#pragma once

#include <memory>

#include "bridge/host_connection.h"
#include "platform/telnet_client.h"

namespace loomway {

// The window's telnet client as the session sees it: the host and port go to the client before
// each connect, and the client's events are the connection's events.
class TTelnetConnection : public THostConnection {
public:
  TTelnetConnection();
  void Write(std::string_view bytes) override { client_.Write(bytes); }
  void WriteLn(std::string_view bytes) override { client_.WriteLn(bytes); }
  void SendCh(char c) override { client_.SendCh(c); }
  bool Connected() override { return client_.Connected(); }
  void Connect(const std::string &host, int port, int timeoutMs) override;
  void Disconnect() override { client_.Disconnect(); }

private:
  TIdTelnet client_;
};

std::unique_ptr<THostConnection> MakeTelnetConnection();

} // namespace loomway
