// The host's end of one telnet connection: data in and out with 0xFF doubled, commands
// stripped by the shared splitter, reads that give up when the host stops or the peer idles.
// Or, without telnet, a plain byte stream on two descriptors (standard input and output under
// sshd), where every byte passes as it is.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/telnet_protocol.h"

namespace loomway::demo {

// Thrown by reads and writes once the session must end (peer closed, idle, host stopping).
struct SessionEnded : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class DemoLink {
public:
  DemoLink(int fd, const std::atomic<bool> &stop, int idleSeconds);
  // A plain byte stream: read from `in`, written to `out`, no telnet rules.
  DemoLink(int in, int out, const std::atomic<bool> &stop, int idleSeconds);
  ~DemoLink();
  DemoLink(const DemoLink &) = delete;
  DemoLink &operator=(const DemoLink &) = delete;

  void Send(std::string_view data);           // as data: 0xFF doubled on telnet
  void SendCommand(std::string_view command); // as it is
  // Sends in `pieces` writes with a pause between them, so the peer reads them separately.
  void SendInPieces(std::string_view data, int pieces);

  int ReadByte(); // waits for the next data byte
  // A line ended by CR, LF or CR LF (at most 4096 bytes kept), echoed as typed when `echo`.
  std::string ReadLine(bool echo);
  // Handles whatever arrives within `ms` (negotiation answers, typed bytes are kept).
  void Pump(int ms);
  void Close();

  // Negotiation as the peer answered it.
  bool PeerWillTerminalType = false;
  bool PeerAnsweredTerminalType = false;
  std::string TerminalType;

private:
  bool Fill(int ms); // false when nothing came in time
  void OnCommand(const TelnetCommand &command);

  int fd_;
  int out_;            // where Send writes: fd_ itself on telnet
  bool telnet_ = true; // false: no doubling, no commands
  const std::atomic<bool> &stop_;
  std::chrono::seconds idle_;
  TelnetStreamSplitter splitter_;
  std::deque<char> in_;
  bool skipLf_ = false;
};

} // namespace loomway::demo
