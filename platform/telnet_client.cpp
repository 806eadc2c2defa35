#include "platform/telnet_client.h"

#include "platform/client_events.h"
#include "platform/tcp_connect.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace loomway {

namespace {

constexpr std::size_t kReadSize = 1024;

} // namespace

using client::Fail;
using client::Raise;
using client::RaiseConnectEvents;
using client::RaiseDisconnectEvents;
using client::RaiseQuietly;

TIdTelnet::TIdTelnet() = default;

TIdTelnet::~TIdTelnet() {
  try {
    Disconnect();
  } catch (...) {
  }
  CloseSocket();
}

void TIdTelnet::Connect(const std::string &host, int port, int timeoutMs) {
  Host = host;
  Port = port;
  Connect(timeoutMs);
}

void TIdTelnet::SetTerminalType(std::string_view name) {
  terminalType_ = IsTerminalTypeName(name) ? name : kDefaultTerminalType;
}

void TIdTelnet::Connect(int timeoutMs) {
  if (connecting_)
    Fail("A connection is already being opened.");
  if (open_)
    Fail("Already connected.");
  CloseSocket(); // what is left of a connection the host closed
  connecting_ = true;
  cancelConnect_ = false;
  int fd = -1;
  try {
    fd = OpenTcpConnection(Host, Port, timeoutMs, OnWaiting, [this] { return cancelConnect_.load(); });
  } catch (...) {
    connecting_ = false;
    throw;
  }
  connecting_ = false;

  // The reader blocks in recv; the writer sends without blocking and polls, so it can time out.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  {
    std::lock_guard lock(writeMutex_);
    fd_ = fd;
  }
  queue_.Limit = OutgoingLimit;
  queue_.Reset();
  splitter_.Reset();
  options_ = TelnetClientOptions(terminalType_);
  sawCommand_ = false;
  open_ = true;
  // Started first, so what the connect events write (the on-connect text) goes out at once.
  writer_ = std::thread(&TIdTelnet::WriteLoop, this);
  RaiseConnectEvents(OnConnected, OnConnect, [this] {
    open_ = false;
    CloseSocket();
  });
  if (fd_ >= 0) // not when a handler has already disconnected
    reader_ = std::thread(&TIdTelnet::ReadLoop, this);
}

bool TIdTelnet::Connected() {
  if (!open_)
    return false;
  pollfd p{fd_, POLLIN | POLLRDHUP, 0};
  if (poll(&p, 1, 0) > 0) {
    char c;
    const ssize_t n = recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    const bool closed = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    if (closed) {
      if (ClaimClose())
        Raise(OnDisconnected);
      return false;
    }
  }
  return open_;
}

void TIdTelnet::Write(std::string_view bytes) {
  if (!open_)
    Fail("Not connected.");
  queue_.Add(telnet::EscapeData(bytes));
}

void TIdTelnet::WriteLn(std::string_view bytes) {
  std::string line(bytes);
  line += "\r\n";
  Write(line);
}

void TIdTelnet::SendCh(char c) {
  if (c == '\r')
    Write(sawCommand_ ? "\r" : "\r\n");
  else
    Write(std::string_view(&c, 1));
}

void TIdTelnet::Disconnect() {
  if (connecting_) {
    cancelConnect_ = true; // Connect gives up at its next step
    return;
  }
  const bool wasOpen = ClaimClose();
  // What the program wrote last (a logoff line) still goes out, unless the host is not reading.
  if (wasOpen && writer_.joinable())
    queue_.WaitDrained(std::chrono::milliseconds(kFlushMs));
  queue_.Stop();
  // Wakes a reader blocked in recv; the socket itself is freed only after the threads have ended.
  if (fd_ >= 0)
    shutdown(fd_, SHUT_RDWR);
  const std::exception_ptr failure = wasOpen ? RaiseDisconnectEvents(OnDisconnected, OnDisconnect) : nullptr;
  CloseSocket();
  if (failure)
    std::rethrow_exception(failure);
}

void TIdTelnet::SendBreak() {
  if (!open_)
    Fail("Not connected.");
  queue_.Add(std::string{static_cast<char>(telnet::kIac), static_cast<char>(telnet::kBrk)});
}

void TIdTelnet::HoldWhileBacklogged() {
  if (!Backlog || Backlog() <= kReadHold) // the usual case costs no lock
    return;
  queue_.WaitWhile([this] { return Backlog() > kReadHold; }, std::chrono::milliseconds(5));
}

void TIdTelnet::ReadLoop() {
  char buf[kReadSize];
  std::string data, replies;
  const auto answer = [this, &replies](const TelnetCommand &command) {
    sawCommand_ = true;
    replies += options_.Answer(command);
  };
  for (;;) {
    HoldWhileBacklogged();
    const ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    data.clear();
    replies.clear();
    splitter_.Feed(std::string_view(buf, static_cast<std::size_t>(n)), data, answer);
    // The answers to one read are queued together, before its data is handed on; while the
    // queue is full the reader waits, so a host that floods requests and reads nothing is
    // held back by TCP rather than by our memory.
    if (!replies.empty())
      queue_.AddWhenRoom(replies);
    if (!data.empty())
      RaiseQuietly<const std::string &>(OnDataAvailable, data);
  }
  if (ClaimClose())
    RaiseQuietly(OnDisconnected);
}

bool TIdTelnet::WaitWritable(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (queue_.Stopped())
      return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    if (left <= 0)
      return false;
    pollfd p{fd_, POLLOUT, 0};
    // Short steps, so a stop is seen soon even when nothing wakes the poll.
    if (poll(&p, 1, static_cast<int>(std::min<long long>(left, 100))) > 0)
      return true;
  }
}

void TIdTelnet::WriteLoop() {
  std::string sending;
  while (queue_.WaitTake(sending, std::chrono::seconds(1))) {
    std::string_view rest = sending;
    auto lastProgress = std::chrono::steady_clock::now();
    while (!rest.empty()) {
      const ssize_t n = send(fd_, rest.data(), rest.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        rest.remove_prefix(static_cast<std::size_t>(n));
        lastProgress = std::chrono::steady_clock::now();
        queue_.Sent(rest.size());
        continue;
      }
      if (n < 0 && errno == EINTR)
        continue;
      const bool full = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
      if (full && WaitWritable(lastProgress + WriteTimeout))
        continue;
      // Stopped, gone (the reader notices) or no progress for WriteTimeout: this connection
      // sends nothing more. A host that stopped reading is cut off, and the reader then
      // announces the close.
      queue_.Stop(full ? TOutgoingQueue::StalledReason(WriteTimeout) : std::string());
      shutdown(fd_, SHUT_RDWR);
      return;
    }
    sending.clear();
  }
}

bool TIdTelnet::ClaimClose() {
  return open_.exchange(false);
}

void TIdTelnet::CloseSocket() {
  queue_.Stop();
  if (writer_.joinable())
    writer_.join(); // never the caller: the writer raises no event
  if (reader_.joinable()) {
    // From the reader itself (a handler that disconnects) the socket is only shut down; the next
    // Connect, Disconnect or the destructor on another thread finishes the job.
    if (reader_.get_id() == std::this_thread::get_id())
      return;
    reader_.join();
  }
  std::lock_guard lock(writeMutex_);
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
}

} // namespace loomway
