// The SSH client beside the telnet one: one connection at a time on libssh, an interactive
// shell with a pseudo-terminal ("vt100" unless told otherwise), and an I/O thread of its own
// that hands on what the host sends and sends what the program writes. Same operations and
// event order as TIdTelnet; no telnet rules on this path: bytes go both ways as they are.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/host_connection.h"
#include "platform/outgoing_queue.h"
#include "platform/ssh_auth.h"
#include "platform/ssh_prompts.h"
#include "platform/transport.h"

struct ssh_key_struct;

namespace loomway {

// Where the user's OpenSSH files are. FromSystem() follows HOME (else the password database),
// the login name and SSH_AUTH_SOCK; tests point it at folders of their own.
struct TSshEnvironment {
  std::string Home;
  std::string LocalUser;
  std::string SshFolder;   // ~/.ssh: config, known_hosts, the usual key files
  std::string AgentSocket; // empty: no agent
  std::string SystemConfig = "/etc/ssh/ssh_config";
  std::vector<std::string> SystemKnownHosts = {"/etc/ssh/ssh_known_hosts", "/etc/ssh/ssh_known_hosts2"};

  static TSshEnvironment FromSystem();
};

class TSshClient : public THostConnection {
public:
  TSshClient();
  ~TSshClient() override; // ends a live connection; the disconnect events run, errors ignored
  TSshClient(const TSshClient &) = delete;
  TSshClient &operator=(const TSshClient &) = delete;

  // The host as the user named it (a ~/.ssh/config alias works) and the port. Port 22 gives way
  // to a Port from the configuration; any other port is used as it is.
  std::string Host;
  int Port = 22;
  TSshLogin Login;
  TSshPrompts *Prompts = nullptr; // no prompts: an unknown host is refused, nothing is asked
  TSshEnvironment Environment = TSshEnvironment::FromSystem();

  // The connection's events (THostConnection), raised as TIdTelnet raises them: OnConnected,
  // then OnConnect, on the thread that called Connect, before the I/O thread starts;
  // OnDataAvailable on the I/O thread with at most 1024 bytes at a time, in order; OnDisconnected
  // inside Disconnect or on the I/O thread when the host ends the session, once per connection;
  // OnDisconnect only after our own Disconnect. OnWaiting about every 10 ms while Connect waits
  // for the host (not while a question is open). Backlog is asked before each read: above
  // kReadHold the I/O thread reads nothing, and SSH's own flow control holds the host back.

  std::size_t OutgoingLimit = 8 << 20; // see TOutgoingQueue::Limit; set before Connect
  static constexpr std::size_t kReadHold = 4 << 20;
  std::chrono::milliseconds WriteTimeout{30000}; // a host that takes no byte this long is cut off
  static constexpr int kFlushMs = 300;           // what Disconnect gives the last writes

  // Opens the connection: TCP, key exchange, host key check, authentication, pseudo-terminal and
  // shell. timeoutMs bounds the time spent waiting for the host (not for the user's answers).
  // Throws std::runtime_error with a message for the user; TConnectCancelled when a question was
  // cancelled or Disconnect was called meanwhile.
  void Connect(int timeoutMs);
  void Connect(const std::string &host, int port, int timeoutMs) override; // to host and port
  bool Connected() override { return open_; }
  // Queues the bytes as they are and returns; throws when not connected.
  void Write(std::string_view bytes) override;
  void WriteLn(std::string_view bytes) override; // bytes, then CR LF
  void SendCh(char c) override;                  // the character as typed, CR included
  // Ends the session and the I/O thread. What was written in the last kFlushMs gets the rest of
  // that time to go out and be read (a logoff line), unless the host ends the session sooner.
  void Disconnect() override;
  std::size_t InputRoom() override { return queue_.Room(); }
  std::size_t Waiting() override { return queue_.Waiting(); }
  std::string CloseReason() override { return queue_.CloseReason(); }
  bool Speaks(TProtocol protocol) override { return protocol == TProtocol::Ssh; }
  // Takes the login of the next Connect; refuses telnet.
  void SetTransport(TProtocol protocol, const TSshLogin &login) override;
  // The pseudo-terminal's size: asked for at Connect, and told to the host when it changes.
  void SetTerminalSize(int columns, int rows) override;
  // The pseudo-terminal's type from the next Connect on, in lower case as terminfo names it.
  static constexpr std::string_view kDefaultTerminalType = "vt100";
  void SetTerminalType(std::string_view name) override;
  std::string TerminalType() const { return terminalType_; }
  // Sends the channel's "break" request (kBreakMs long, as OpenSSH's ~B) after what was written
  // before it; throws when not connected.
  void SendBreak() override;
  static constexpr std::uint32_t kBreakMs = 1000;

  // user@host as the last Connect settled them.
  std::string Account() const { return account_; }

private:
  struct TSession;

  void Open(int timeoutMs);
  template <typename Result>
  Result Aside(std::function<Result(const std::atomic<bool> &stop)> work,
               std::chrono::steady_clock::time_point deadline, const std::string &what);
  int Drive(const std::function<int()> &call, int again);
  template <typename Answer> Answer Ask(const std::function<Answer()> &question);
  void CheckHostKey();
  void Authenticate();
  bool TryKeyFile(const TAuthStep &step);
  ssh_key_struct *LoadPrivateKey(const TAuthStep &step);
  bool TryKeyboardInteractive();
  bool TryPassword();
  bool Finish(int rc);
  std::optional<std::string> NextPassword(const std::string &prompt);
  void PasswordAccepted();
  void PasswordRefused();
  [[noreturn]] void ClosedDuringLogin();
  void OpenShell();
  void IoLoop();
  bool ClaimClose() { return open_.exchange(false); }
  void StopIo();      // ends the I/O thread's loop and joins it (unless called on it)
  void FreeSession(); // after the I/O thread: closes the channel and the session

  TSession *session_ = nullptr;
  std::thread io_;
  std::mutex ioMutex_;
  std::condition_variable ioEnded_;
  bool ioDone_ = false; // the I/O thread's loop has ended
  std::atomic<std::chrono::steady_clock::rep> lastWrite_{0};
  int wakeFd_ = -1; // an eventfd that wakes the I/O thread's poll
  TOutgoingQueue queue_;
  std::atomic<bool> open_{false};
  std::atomic<bool> connecting_{false};
  std::atomic<bool> cancelConnect_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<int> columns_{80}, rows_{25};
  std::atomic<bool> sizeChanged_{false};
  // Breaks asked for and not yet sent; they go once the I/O thread has sent breakAfter_ bytes
  // (all Write had been given when the last one was asked for).
  std::atomic<int> breaksPending_{0};
  std::atomic<std::uint64_t> written_{0}, breakAfter_{0};
  std::string account_;
  std::string terminalType_{kDefaultTerminalType};
  int methods_ = 0; // the ways in the host still offers
};

} // namespace loomway
