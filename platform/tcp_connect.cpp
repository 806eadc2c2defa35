/*
 * Resolves a host name and tries its addresses in turn with non-blocking sockets, so the calling
 * thread never sits in connect. WaitForConnect polls each pending connect in kConnectStepMs
 * slices, checks `cancelled` and runs `onWaiting` between them, and one deadline covers all
 * addresses. TAddresses frees the resolver's list on every exit, throws included.
 */
#include "platform/tcp_connect.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace loomway {

namespace {

// Marked noreturn, so OpenTcpConnection needs no return after its final Fail.
[[noreturn]] void Fail(const std::string &message) {
  throw std::runtime_error(message);
}

// The addresses of a host name, freed with the object.
struct TAddresses {
  addrinfo *First = nullptr;
  ~TAddresses() {
    if (First)
      freeaddrinfo(First);
  }
};

// Waits for one connect in short steps; returns 0 or the errno that ended it.
int WaitForConnect(int fd, std::chrono::steady_clock::time_point deadline,
                   const std::function<void()> &onWaiting, const std::function<bool()> &cancelled) {
  // With 25 ms left, the polls wait 10, 10, then 5 ms, and cancellation is checked before each.
  for (;;) {
    if (cancelled && cancelled())
      return ECANCELED;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    if (left <= 0)
      return ETIMEDOUT;
    pollfd p{fd, POLLOUT, 0};
    const int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left, kConnectStepMs)));
    if (ready > 0) {
      int err = 0;
      socklen_t len = sizeof err;
      // POLLOUT only says the connect ended; SO_ERROR gives 0 for success or the reason, such as
      // ECONNREFUSED.
      if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        err = errno;
      return err;
    }
    if (ready < 0 && errno != EINTR)
      return errno;
    if (onWaiting)
      onWaiting();
  }
}

} // namespace

int OpenTcpConnection(const std::string &host, int port, int timeoutMs,
                      const std::function<void()> &onWaiting, const std::function<bool()> &cancelled) {
  if (host.empty())
    Fail("No host to connect to.");
  if (port < 1 || port > 65535)
    Fail("Invalid port " + std::to_string(port) + ".");
  const std::string endpoint = host + ":" + std::to_string(port);

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  TAddresses found;
  const int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found.First);
  if (rc != 0)
    Fail("Could not find host " + host + ": " + gai_strerror(rc) + ".");

  // The deadline spans every address, and a timeout ends the whole attempt rather than moving to
  // the next address.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string error = "no address";
  for (addrinfo *a = found.First; a; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      error = std::strerror(errno);
      continue;
    }
    // On a non-blocking socket an interrupted connect goes on in the background, so EINTR is
    // waited on like EINPROGRESS.
    int err = connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
    if (err == EINPROGRESS || err == EINTR) {
      try {
        err = WaitForConnect(fd, deadline, onWaiting, cancelled);
      } catch (...) {
        close(fd);
        throw;
      }
    }
    if (err == 0) {
      const int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one); // keystrokes go out at once
      return fd;
    }
    close(fd);
    if (err == ECANCELED)
      throw TConnectCancelled();
    // Other failures, such as a refusal, move on to the next address; the last one's message is
    // the one reported.
    error = err == ETIMEDOUT ? "timed out after " + std::to_string(timeoutMs) + " ms" : std::strerror(err);
    if (err == ETIMEDOUT)
      break;
  }
  Fail("Could not connect to " + endpoint + ": " + error + ".");
}

} // namespace loomway
