// What the session, the bridge and the auto-login engine need of the connection to the host,
// telnet or SSH. The telnet and SSH clients implement it; tests capture the bytes with a fake.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/host_link.h"
#include "platform/transport.h"

namespace loomway {

class TSshPrompts;

class THostConnection : public THostLink {
public:
  // Write (from THostLink) sends the bytes as they are; the client doubles a data 0xFF itself,
  // so nobody above it may. Write and WriteLn throw when not connected.
  virtual void WriteLn(std::string_view bytes) = 0; // bytes, then CR LF
  virtual void SendCh(char c) = 0;                  // a typed character; CR per the client's rule
  virtual bool Connected() = 0;                     // may notice a close by the host
  virtual void Connect(const std::string &host, int port, int timeoutMs) = 0; // throws on failure
  virtual void Disconnect() = 0;
  // Bytes of typed or pasted input the connection takes now: writes are queued for the host,
  // and input beyond this is refused rather than held without bound.
  virtual std::size_t InputRoom() { return std::numeric_limits<std::size_t>::max(); }
  // Why the connection ended on its own account (the host stopped reading); empty otherwise.
  virtual std::string CloseReason() { return {}; }
  // Bytes written and not yet taken by the network: a long paste is fed while this is small.
  virtual std::size_t Waiting() { return 0; }
  // The host's attention signal: telnet's BREAK command, SSH's "break" request. Throws when not
  // connected.
  virtual void SendBreak() = 0;

  // Events, raised once each by the client itself: OnConnected then OnConnect on the thread that
  // called Connect; OnDataAvailable on the reader thread; OnDisconnected inside Disconnect or on
  // whichever thread notices a close by the host; OnDisconnect only after our own Disconnect;
  // OnWaiting about every 10 ms while Connect waits.
  std::function<void()> OnConnected, OnConnect, OnDisconnected, OnDisconnect, OnWaiting;
  std::function<void(const std::string &chunk)> OnDataAvailable;
  // What the user should know of a connection being opened that is no failure (a line of the
  // user's SSH configuration not followed), on the thread that called Connect.
  std::function<void(const std::string &text)> OnNotice;
  // Asked on the reader thread before each read: received bytes not yet taken by the window.
  // While it is above a few MiB the reader holds off, so the host is held back by TCP.
  std::function<std::size_t()> Backlog;

  // Whether this connection reaches hosts by `protocol`; a Go whose profile asks for another
  // needs another connection.
  virtual bool Speaks(TProtocol protocol) { return protocol == TProtocol::Telnet; }
  // How the next Connect reaches the host: telnet, or SSH with the login it needs. A connection
  // refuses a protocol it does not speak rather than reach an SSH port with telnet.
  virtual void SetTransport(TProtocol protocol, const TSshLogin &login) {
    (void)login;
    if (!Speaks(protocol))
      throw std::runtime_error("This connection cannot speak SSH.");
  }
  // The terminal's columns and rows: SSH asks for a pseudo-terminal of that size and tells the
  // host when it changes; telnet has nothing to tell.
  virtual void SetTerminalSize(int columns, int rows) {
    (void)columns;
    (void)rows;
  }
  // The terminal type the next Connect tells the host (telnet's TERMINAL-TYPE answer, SSH's
  // pseudo-terminal type). A name that is not a terminal type gives the client's default.
  virtual void SetTerminalType(std::string_view name) { (void)name; }
};

// A terminal type's name as hosts and terminfo spell them: 1 to 40 printable ASCII characters,
// no space (telnet's TERMINAL-TYPE names are at most 40).
inline constexpr std::size_t kMaxTerminalTypeName = 40;
bool IsTerminalTypeName(std::string_view name);

// A new client for `protocol`: the telnet client, or the SSH client asking `prompts` during its
// logins (none: an unknown host is refused and nothing is asked).
std::unique_ptr<THostConnection> NewHostClient(TProtocol protocol, TSshPrompts *prompts);

} // namespace loomway
