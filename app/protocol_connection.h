// The connection the window hands the session: telnet or SSH, as the profile of each Go asks
// (SetTransport before Connect). Everything else goes to the client in use.
#pragma once

#include "app/ssh_connection.h"
#include "app/telnet_connection.h"

namespace loomway {

class TProtocolConnection : public THostConnection {
public:
  // `prompts` asks the user during SSH logins; none refuses unknown hosts and asks nothing.
  explicit TProtocolConnection(TSshPrompts *prompts = nullptr);

  void Write(std::string_view bytes) override { active_->Write(bytes); }
  void WriteLn(std::string_view bytes) override { active_->WriteLn(bytes); }
  void SendCh(char c) override { active_->SendCh(c); }
  bool Connected() override { return active_->Connected(); }
  void Connect(const std::string &host, int port, int timeoutMs) override;
  void Disconnect() override { active_->Disconnect(); }
  // Chooses the client for the next Connect; the one in use is left alone while it is connected.
  void SetTransport(TProtocol protocol, const TSshLogin &login) override;
  void SetTerminalSize(int columns, int rows) override;
  void SetTerminalType(const std::string &name) override;
  void SendBreak() override { active_->SendBreak(); }
  std::size_t InputRoom() override { return active_->InputRoom(); }
  std::size_t Waiting() override { return active_->Waiting(); }
  std::string CloseReason() override { return active_->CloseReason(); }

  TSshConnection &Ssh() { return ssh_; }
  TTelnetConnection &Telnet() { return telnet_; }

private:
  TTelnetConnection telnet_;
  TSshConnection ssh_;
  THostConnection *active_ = &telnet_;
};

} // namespace loomway
