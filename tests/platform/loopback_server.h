// A one-connection TCP server on 127.0.0.1 for tests that need the other end of a socket.
#pragma once

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace loomway::testing {

class LoopbackServer {
public:
  // `receiveBuffer` > 0 shrinks the accepted connection's receive buffer (a host that reads slowly).
  explicit LoopbackServer(int backlog = 1, int receiveBuffer = 0) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0)
      setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr *>(&addr), len) != 0 ||
        listen(listener_, backlog) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
      throw std::runtime_error("test server: cannot listen");
    port_ = ntohs(addr.sin_port);
  }
  ~LoopbackServer() {
    Release();
    close(listener_);
  }
  LoopbackServer(const LoopbackServer &) = delete;
  LoopbackServer &operator=(const LoopbackServer &) = delete;

  int Port() const { return port_; }

  void Accept(int timeoutMs = 5000) {
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) != 1)
      throw std::runtime_error("test server: no client came");
    Release();
    client_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  }

  // Sends everything; false when the peer went away first.
  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0)
        return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Reads until `count` bytes have come, the client closes or the time is up.
  std::string Read(std::size_t count, int timeoutMs = 5000) {
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.size() < count) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
              .count();
      pollfd p{client_, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, static_cast<int>(left)) != 1)
        break;
      char buf[4096];
      const ssize_t n = recv(client_, buf, std::min(sizeof buf, count - out.size()), 0);
      if (n <= 0)
        break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }

  // Everything that arrives within `ms`.
  std::string ReadFor(int ms) { return Read(std::string::npos / 2, ms); }

  // Ends the connection as a host that hangs up: the client sees the close at once. Safe while
  // another thread is inside Send or Read: the descriptor stays open (a closed one could be
  // reused by then) until the next Accept or the end of the server.
  void CloseClient() {
    const int fd = client_.load();
    if (fd >= 0)
      shutdown(fd, SHUT_RDWR);
  }

private:
  void Release() {
    if (const int fd = client_.exchange(-1); fd >= 0)
      close(fd);
  }

  int listener_ = -1;
  std::atomic<int> client_{-1};
  int port_ = 0;
};

} // namespace loomway::testing
