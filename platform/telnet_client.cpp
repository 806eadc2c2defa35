#include "platform/telnet_client.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <stdexcept>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace loomway {

namespace {

constexpr std::size_t kReadSize = 1024;
constexpr int kWaitStepMs = 10;

std::string Endpoint(const std::string &host, int port) {
  return host + ":" + std::to_string(port);
}

[[noreturn]] void Fail(const std::string &message) {
  throw std::runtime_error(message);
}

// Raises an event, keeping the reader thread alive whatever the handler throws.
template <typename... Args> void RaiseQuietly(const std::function<void(Args...)> &event, Args... args) {
  if (!event)
    return;
  try {
    event(args...);
  } catch (...) {
  }
}

void Raise(const std::function<void()> &event) {
  if (event)
    event();
}

} // namespace

TIdTelnet::TIdTelnet() = default;

TIdTelnet::~TIdTelnet() {
  try {
    Disconnect();
  } catch (...) {
  }
  CloseSocket();
}

void TIdTelnet::Connect(int timeoutMs) {
  if (connecting_)
    Fail("A connection is already being opened.");
  if (open_)
    Fail("Already connected.");
  CloseSocket(); // what is left of a connection the host closed
  if (Host.empty())
    Fail("No host to connect to.");
  if (Port < 1 || Port > 65535)
    Fail("Invalid port " + std::to_string(Port) + ".");

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  const int rc = getaddrinfo(Host.c_str(), std::to_string(Port).c_str(), &hints, &found);
  if (rc != 0)
    Fail("Could not find host " + Host + ": " + gai_strerror(rc) + ".");

  connecting_ = true;
  cancelConnect_ = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string error = "no address";
  int fd = -1;
  try {
    for (addrinfo *a = found; a && fd < 0; a = a->ai_next) {
      fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
      if (fd < 0) {
        error = std::strerror(errno);
        continue;
      }
      // A non-blocking connect polled in short steps, so the caller's OnWaiting keeps its window alive.
      int err = connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
      while (err == EINPROGRESS || err == EINTR) {
        if (cancelConnect_) {
          err = ECANCELED;
          break;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left <= 0) {
          err = ETIMEDOUT;
          break;
        }
        pollfd p{fd, POLLOUT, 0};
        const int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left, kWaitStepMs)));
        if (ready > 0) {
          socklen_t len = sizeof err;
          if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
            err = errno;
          break;
        }
        if (ready < 0 && errno != EINTR) {
          err = errno;
          break;
        }
        Raise(OnWaiting);
      }
      if (err != 0) {
        close(fd);
        fd = -1;
        error = err == ETIMEDOUT   ? "timed out after " + std::to_string(timeoutMs) + " ms"
                : err == ECANCELED ? "cancelled"
                                   : std::strerror(err);
        if (err == ETIMEDOUT || err == ECANCELED)
          break;
      }
    }
  } catch (...) {
    if (fd >= 0)
      close(fd);
    freeaddrinfo(found);
    connecting_ = false;
    throw;
  }
  freeaddrinfo(found);
  connecting_ = false;
  if (fd < 0)
    Fail("Could not connect to " + Endpoint(Host, Port) + ": " + error + ".");

  // The reader blocks in recv; the writer sends without blocking and polls, so it can time out.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one); // keystrokes go out at once
  {
    std::lock_guard lock(writeMutex_);
    fd_ = fd;
  }
  {
    std::lock_guard lock(outMutex_);
    outQueue_.clear();
    outInFlight_ = 0;
    stopping_ = false;
    closeReason_.clear();
  }
  splitter_.Reset();
  sawCommand_ = false;
  open_ = true;
  // Started first, so what the connect events write (the on-connect text) goes out at once.
  writer_ = std::thread(&TIdTelnet::WriteLoop, this);
  try {
    Raise(OnConnected);
    Raise(OnConnect);
  } catch (...) {
    // A connection whose setup failed is not left half open.
    open_ = false;
    CloseSocket();
    throw;
  }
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
  Queue(telnet::EscapeData(bytes), false);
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
  if (wasOpen && writer_.joinable()) {
    // What the program wrote last (a logoff line) still goes out, unless the host is not reading.
    std::unique_lock lock(outMutex_);
    outChanged_.wait_for(lock, std::chrono::milliseconds(kFlushMs),
                         [this] { return stopping_ || (outQueue_.empty() && outInFlight_ == 0); });
  }
  StopThreads();
  // Wakes a reader blocked in recv; the socket itself is freed only after the threads have ended.
  if (fd_ >= 0)
    shutdown(fd_, SHUT_RDWR);
  std::exception_ptr failure;
  if (wasOpen) {
    try {
      Raise(OnDisconnected);
      Raise(OnDisconnect);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  CloseSocket();
  if (failure)
    std::rethrow_exception(failure);
}

std::size_t TIdTelnet::InputRoom() const {
  std::lock_guard lock(outMutex_);
  const std::size_t waiting = outQueue_.size() + outInFlight_;
  return stopping_ || waiting >= OutgoingLimit ? 0 : OutgoingLimit - waiting;
}

std::size_t TIdTelnet::Waiting() const {
  std::lock_guard lock(outMutex_);
  return outQueue_.size() + outInFlight_;
}

void TIdTelnet::SendBreak() {
  if (!open_)
    Fail("Not connected.");
  Queue(std::string{static_cast<char>(telnet::kIac), static_cast<char>(telnet::kBrk)}, false);
}

std::string TIdTelnet::CloseReason() const {
  std::lock_guard lock(outMutex_);
  return closeReason_;
}

void TIdTelnet::StopThreads() {
  {
    std::lock_guard lock(outMutex_);
    stopping_ = true;
  }
  outChanged_.notify_all();
}

void TIdTelnet::HoldWhileBacklogged() {
  if (!Backlog || Backlog() <= kReadHold) // the usual case costs no lock
    return;
  std::unique_lock lock(outMutex_);
  while (!stopping_) {
    lock.unlock();
    const std::size_t waiting = Backlog();
    lock.lock();
    if (waiting <= kReadHold)
      return;
    outChanged_.wait_for(lock, std::chrono::milliseconds(5));
  }
}

void TIdTelnet::ReadLoop() {
  char buf[kReadSize];
  std::string data, replies;
  const auto answer = [this, &replies](const TelnetCommand &command) {
    sawCommand_ = true;
    replies += TelnetClientAnswer(command, TerminalType);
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
      Queue(replies, true);
    if (!data.empty())
      RaiseQuietly<const std::string &>(OnDataAvailable, data);
  }
  if (ClaimClose())
    RaiseQuietly(OnDisconnected);
}

void TIdTelnet::Queue(const std::string &bytes, bool waitForRoom) {
  {
    std::unique_lock lock(outMutex_);
    if (waitForRoom)
      outChanged_.wait(lock, [this] { return stopping_ || outQueue_.size() + outInFlight_ < OutgoingLimit; });
    if (stopping_) {
      if (waitForRoom)
        return; // the connection is ending: the answers no longer matter
      Fail("Not connected.");
    }
    outQueue_ += bytes;
  }
  outChanged_.notify_all();
}

bool TIdTelnet::WaitWritable(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    {
      std::lock_guard lock(outMutex_);
      if (stopping_)
        return false;
    }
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
  for (;;) {
    {
      std::unique_lock lock(outMutex_);
      outInFlight_ = 0;
      outChanged_.notify_all();
      outChanged_.wait(lock, [this] { return stopping_ || !outQueue_.empty(); });
      if (stopping_)
        return;
      sending.swap(outQueue_);
      outQueue_.clear();
      outInFlight_ = sending.size();
    }
    std::string_view rest = sending;
    auto lastProgress = std::chrono::steady_clock::now();
    while (!rest.empty()) {
      const ssize_t n = send(fd_, rest.data(), rest.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        rest.remove_prefix(static_cast<std::size_t>(n));
        lastProgress = std::chrono::steady_clock::now();
        std::lock_guard lock(outMutex_);
        outInFlight_ = rest.size();
        outChanged_.notify_all();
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
      std::unique_lock lock(outMutex_);
      if (full && !stopping_)
        closeReason_ =
            "The host took no data for " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(WriteTimeout).count()) +
            " s, so the connection was closed.";
      stopping_ = true;
      outQueue_.clear();
      outInFlight_ = 0;
      lock.unlock();
      outChanged_.notify_all();
      shutdown(fd_, SHUT_RDWR);
      return;
    }
  }
}

bool TIdTelnet::ClaimClose() {
  return open_.exchange(false);
}

void TIdTelnet::CloseSocket() {
  StopThreads();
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
