// Opening a TCP connection without freezing the window that asked for it: a non-blocking
// connect polled in 10 ms steps, with the caller's OnWaiting run between the steps.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace loomway {

// A connect that the user or the program gave up (a question answered with Cancel, the window
// closing): nothing failed, so nobody is told.
struct TConnectCancelled : std::runtime_error {
  TConnectCancelled() : std::runtime_error("The connection was cancelled.") {}
};

// How long a connect step waits for the socket before the caller's OnWaiting runs again.
inline constexpr int kConnectStepMs = 10;

// Connects to host:port, trying each address the name resolves to, and returns the socket
// (still non-blocking, close-on-exec, with Nagle's delay off so keystrokes go out at once).
// `onWaiting` runs about every 10 ms while the connect waits; `cancelled` is asked as often and
// ends the attempt when it says so. Throws std::runtime_error with a readable message: the host
// cannot be found, refuses, or does not answer within timeoutMs ("timed out"); throws TConnectCancelled when
// `cancelled` ended it.
int OpenTcpConnection(const std::string &host, int port, int timeoutMs,
                      const std::function<void()> &onWaiting, const std::function<bool()> &cancelled);

} // namespace loomway
