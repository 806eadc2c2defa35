/*
 * Moves the bytes of one session between descriptors and an in-memory queue. Fill polls, reads up
 * to 4096 bytes and, on telnet, runs them through the splitter, so that commands go to OnCommand
 * and only data reaches the deque. ReadByte and ReadLine consume that deque, while Pump only keeps
 * Fill running so that negotiation answers get handled. Writes go through SendCommand, which loops
 * over poll and partial writes; Send escapes the data first. The waits here run in 100 ms slices
 * and check the stop flag between them, and an ended session shows up as a thrown SessionEnded,
 * not as a return value.
 */
#include "demo_link.h"

#include <cerrno>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace loomway::demo {

namespace {
constexpr int kSliceMs = 100; // how often a waiting read looks at the stop flag
constexpr std::size_t kMaxLine = 4096;
} // namespace

DemoLink::DemoLink(int fd, const std::atomic<bool> &stop, int idleSeconds)
    : fd_(fd), out_(fd), stop_(stop), idle_(idleSeconds) {}

DemoLink::DemoLink(int in, int out, const std::atomic<bool> &stop, int idleSeconds)
    : fd_(in), out_(out), telnet_(false), stop_(stop), idle_(idleSeconds) {}

DemoLink::~DemoLink() {
  Close();
}

// out_ is closed on its own only when it differs from fd_, so a telnet socket is closed once.
// Setting both to -1 makes a second Close (the destructor after an explicit Close) do nothing, and
// it makes any later read or write throw SessionEnded.
void DemoLink::Close() {
  if (out_ >= 0 && out_ != fd_)
    close(out_);
  if (fd_ >= 0)
    close(fd_);
  fd_ = out_ = -1;
}

void DemoLink::SendCommand(std::string_view bytes) {
  while (!bytes.empty()) {
    if (out_ < 0 || stop_)
      throw SessionEnded("host stopping");
    pollfd p{out_, POLLOUT, 0};
    // A poll timeout or error goes back to the stop check, so a peer that stops reading cannot
    // hold the writer past the host's stop.
    if (poll(&p, 1, kSliceMs) <= 0)
      continue;
    // MSG_NOSIGNAL keeps a closed socket from raising SIGPIPE.
    const ssize_t n = telnet_ ? send(out_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
                              : write(out_, bytes.data(), bytes.size()); // a non-blocking pipe or tty
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
      continue;
    // A zero-byte write or any other error ends the session. A partial write only trims what was
    // sent, and the loop sends the rest.
    if (n <= 0)
      throw SessionEnded("peer gone");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void DemoLink::Send(std::string_view data) {
  SendCommand(telnet_ ? telnet::EscapeData(data) : std::string(data));
}

void DemoLink::SendInPieces(std::string_view data, int pieces) {
  // The piece size rounds up: 100 bytes in 3 pieces go out as 34, 34 and 32. With pieces at 1 or
  // less, everything goes in one Send. Each piece is escaped on its own by Send.
  const std::size_t size = pieces > 1 ? (data.size() + pieces - 1) / pieces : data.size();
  while (!data.empty()) {
    const std::size_t n = std::min(size, data.size());
    Send(data.substr(0, n));
    data.remove_prefix(n);
    if (!data.empty())
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
}

bool DemoLink::Fill(int ms) {
  if (fd_ < 0 || stop_)
    throw SessionEnded("host stopping");
  pollfd p{fd_, POLLIN, 0};
  const int ready = poll(&p, 1, ms);
  // Returns false on a timeout or an interrupted poll, so callers simply try again.
  if (ready == 0 || (ready < 0 && errno == EINTR))
    return false;
  char buf[4096];
  const ssize_t n = read(fd_, buf, sizeof buf);
  if (n < 0 && (errno == EAGAIN || errno == EINTR))
    return false;
  // read returning 0 is end of file, which means the peer closed.
  if (n <= 0)
    throw SessionEnded("peer closed");
  if (!telnet_) {
    in_.insert(in_.end(), buf, buf + n);
    return true;
  }
  std::string data;
  splitter_.Feed(std::string_view(buf, static_cast<std::size_t>(n)), data,
                 [this](const TelnetCommand &c) { OnCommand(c); });
  in_.insert(in_.end(), data.begin(), data.end());
  return true;
}

void DemoLink::OnCommand(const TelnetCommand &c) {
  using namespace telnet;
  // Only the terminal type is asked for; other answers need no reply (answering answers loops).
  if (c.Option == kTerminalType && (c.Verb == kWill || c.Verb == kWont)) {
    PeerWillTerminalType = c.Verb == kWill;
    PeerAnsweredTerminalType = true;
    if (PeerWillTerminalType)
      SendCommand(Subnegotiation(kTerminalType, std::string(1, static_cast<char>(kSend))));
  } else if (c.Verb == kSb && c.Option == kTerminalType && !c.Payload.empty() && c.Payload[0] == kIs) {
    TerminalType = c.Payload.substr(1);
  }
}

void DemoLink::Pump(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end)
    Fill(kSliceMs);
}

int DemoLink::ReadByte() {
  auto last = std::chrono::steady_clock::now();
  // Any read that brings bytes resets the idle clock, even when they were only telnet commands
  // that left the queue empty. The loop keeps waiting until data arrives.
  while (in_.empty()) {
    if (Fill(kSliceMs))
      last = std::chrono::steady_clock::now();
    else if (std::chrono::steady_clock::now() - last > idle_)
      throw SessionEnded("idle");
  }
  const auto b = static_cast<unsigned char>(in_.front());
  in_.pop_front();
  return b;
}

std::string DemoLink::ReadLine(bool echo) {
  std::string line;
  for (;;) {
    const int b = ReadByte();
    // After a CR, a following LF is swallowed, so CR LF gives one line and not an extra empty one.
    // The flag survives between calls because the LF may come in the next read.
    if (b == '\n' && skipLf_) {
      skipLf_ = false;
      continue;
    }
    skipLf_ = b == '\r';
    if (b == '\r' || b == '\n') {
      if (echo)
        Send("\r\n");
      return line;
    }
    if (b == 0x08 || b == 0x7F) {
      if (!line.empty()) {
        line.pop_back();
        if (echo)
          Send("\b \b");
      }
      continue;
    }
    // Bytes past 4096 are dropped without echo, but the line still ends at the next CR or LF.
    if (line.size() < kMaxLine) {
      line += static_cast<char>(b);
      if (echo)
        Send(std::string(1, static_cast<char>(b)));
    }
  }
}

} // namespace loomway::demo
