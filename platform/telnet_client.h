// The telnet client the main window owns: one connection at a time on a POSIX socket, with a
// reader thread of its own that answers the host's option requests and hands on the data.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/host_connection.h"
#include "platform/outgoing_queue.h"
#include "platform/telnet_protocol.h"

namespace loomway {

class TIdTelnet : public THostConnection {
public:
  TIdTelnet();
  ~TIdTelnet() override; // ends a live connection; the disconnect events run, errors ignored
  TIdTelnet(const TIdTelnet &) = delete;
  TIdTelnet &operator=(const TIdTelnet &) = delete;

  std::string Host;
  int Port = 23;

  // The connection's events (THostConnection), as this client raises them:
  // OnConnected, then OnConnect: on the thread that called Connect, before the reader starts.
  // OnDataAvailable: on the reader thread, once per socket read of at most 1024 bytes, with the
  //   telnet commands removed, IAC IAC passed as one 0xFF and the NUL of a CR NUL pair dropped;
  //   never for a read that leaves no data.
  // OnDisconnected: inside Disconnect(), or, after a close by the host, on whichever thread
  //   notices it first (the reader, or a caller of Connected()); once per connection.
  // OnDisconnect: only after the program's own Disconnect(), after OnDisconnected; then
  //   Disconnect waits for the reader, so OnDataAvailable must never wait for the thread that
  //   calls Disconnect.
  // OnWaiting: about every 10 ms while Connect waits, so a window can keep handling its events.
  // Backlog: asked on the reader thread before each read; while it is above kReadHold the reader
  //   reads nothing, so TCP holds the host back.

  // Bytes that may wait for the host: beyond this, Write still queues the program's own bytes,
  // the reader's option answers wait for room and InputRoom() is 0. Set before Connect.
  std::size_t OutgoingLimit = 8 << 20;
  // Received bytes that may wait for the window before the reader holds off.
  static constexpr std::size_t kReadHold = 4 << 20;
  // A host that takes no byte for this long while bytes wait ends the connection.
  std::chrono::milliseconds WriteTimeout{30000};

  void Connect(const std::string &host, int port, int timeoutMs) override;
  void Connect(int timeoutMs); // to Host and Port; throws std::runtime_error with a readable message
  bool Connected() override;   // may notice a close by the host (raises OnDisconnected)
  // Queues the bytes for the writer thread and returns at once; data 0xFF goes out as IAC IAC.
  // Throws when not connected.
  void Write(std::string_view bytes) override;
  void WriteLn(std::string_view bytes) override; // Write(bytes + CR LF)
  // CR: CR alone once the host has sent any telnet command, else CR LF.
  void SendCh(char c) override;
  // Sends what is queued (waiting at most kFlushMs for a slow host), then closes.
  void Disconnect() override;

  // Bytes of typed or pasted input the queue takes now.
  std::size_t InputRoom() override { return queue_.Room(); }
  // Bytes written and not yet handed to the socket.
  std::size_t Waiting() override { return queue_.Waiting(); }
  // Queues the telnet BREAK command (IAC BRK), a command and not data. Throws when not
  // connected.
  void SendBreak() override;
  // Why the connection ended on the client's own account (a host that stopped reading); empty
  // when the host or the program ended it. Kept until the next Connect.
  std::string CloseReason() override { return queue_.CloseReason(); }
  // The name the TERMINAL-TYPE answer gives from the next Connect on.
  static constexpr std::string_view kDefaultTerminalType = "VT100";
  void SetTerminalType(std::string_view name) override;
  std::string TerminalType() const { return terminalType_; }

  static constexpr int kFlushMs = 300;

private:
  void ReadLoop();
  void WriteLoop();
  bool WaitWritable(std::chrono::steady_clock::time_point deadline);
  void HoldWhileBacklogged();
  bool ClaimClose();  // true for the one caller that ends this connection
  void CloseSocket(); // joins the reader (unless called from it) and the writer, frees the socket

  int fd_ = -1;
  std::thread reader_, writer_;
  std::mutex writeMutex_; // guards fd_ changes against the threads' use
  // Bytes not yet handed to the socket; stopped when the threads end (Disconnect, a write
  // time-out, the next Connect).
  TOutgoingQueue queue_;
  std::atomic<bool> open_{false};       // connected and no close noticed yet
  std::atomic<bool> sawCommand_{false}; // the host has sent a telnet command on this connection
  std::atomic<bool> connecting_{false};
  std::atomic<bool> cancelConnect_{false}; // Disconnect during Connect's wait
  TelnetStreamSplitter splitter_;
  TelnetClientOptions options_; // the reader's alone while connected
  std::string terminalType_{kDefaultTerminalType};
};

} // namespace loomway
