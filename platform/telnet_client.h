// The telnet client the main window owns: one connection at a time on a POSIX socket, with a
// reader thread of its own that answers the host's option requests and hands on the data.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/telnet_protocol.h"

namespace loomway {

class TIdTelnet {
public:
  TIdTelnet();
  ~TIdTelnet(); // ends a live connection; the disconnect events run, errors ignored
  TIdTelnet(const TIdTelnet &) = delete;
  TIdTelnet &operator=(const TIdTelnet &) = delete;

  std::string Host;
  int Port = 23;
  std::string TerminalType = "VT100";

  // OnConnected, then OnConnect: on the thread that called Connect, before the reader starts.
  // OnDataAvailable: on the reader thread, once per socket read of at most 1024 bytes, with the
  //   telnet commands removed, IAC IAC passed as one 0xFF and the NUL of a CR NUL pair dropped;
  //   never for a read that leaves no data.
  // OnDisconnected: inside Disconnect(), or, after a close by the host, on whichever thread
  //   notices it first (the reader, or a caller of Connected()); once per connection.
  // OnDisconnect: only after the program's own Disconnect(), after OnDisconnected; then
  //   Disconnect waits for the reader, so OnDataAvailable must never wait for the thread that
  //   calls Disconnect.
  std::function<void()> OnConnected, OnConnect, OnDisconnected, OnDisconnect;
  std::function<void(const std::string &chunk)> OnDataAvailable;
  // Called about every 10 ms while Connect waits, so a window can keep handling its events.
  std::function<void()> OnWaiting;

  void Connect(int timeoutMs);          // throws std::runtime_error with a readable message
  bool Connected();                     // may notice a close by the host (raises OnDisconnected)
  void Write(std::string_view bytes);   // data 0xFF goes out as IAC IAC; throws when not connected
  void WriteLn(std::string_view bytes); // Write(bytes + CR LF)
  void SendCh(char c);                  // CR: CR alone once the host has sent any telnet command, else CR LF
  void Disconnect();

private:
  void ReadLoop();
  void SendRaw(std::string_view bytes); // throws on failure; serialised with every other writer
  bool ClaimClose();                    // true for the one caller that ends this connection
  void CloseSocket();                   // joins the reader (unless called from it) and frees the socket

  int fd_ = -1;
  std::thread reader_;
  std::mutex writeMutex_;
  std::atomic<bool> open_{false};       // connected and no close noticed yet
  std::atomic<bool> sawCommand_{false}; // the host has sent a telnet command on this connection
  std::atomic<bool> connecting_{false};
  std::atomic<bool> cancelConnect_{false}; // Disconnect during Connect's wait
  TelnetStreamSplitter splitter_;
};

} // namespace loomway
