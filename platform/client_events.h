// How the connection clients raise their events and report failures.
#pragma once

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

namespace loomway::client {

[[noreturn]] inline void Fail(const std::string &message) {
  throw std::runtime_error(message);
}

// On the caller's thread: what the handler throws goes to the caller.
inline void Raise(const std::function<void()> &event) {
  if (event)
    event();
}

// The events of a new connection, on the caller's thread. A connection whose setup fails in them
// is not left half open: `undo` closes it before the failure goes on to the caller.
template <typename Undo>
void RaiseConnectEvents(const std::function<void()> &connected, const std::function<void()> &connect,
                        Undo undo) {
  try {
    Raise(connected);
    Raise(connect);
  } catch (...) {
    undo();
    throw;
  }
}

// The events of a connection's end, on the caller's thread: what a handler throws is kept and
// handed back, so the client finishes its clean-up before rethrowing it.
inline std::exception_ptr RaiseDisconnectEvents(const std::function<void()> &disconnected,
                                                const std::function<void()> &disconnect) {
  try {
    Raise(disconnected);
    Raise(disconnect);
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

// On a client's own thread, which must live on whatever the handler throws.
template <typename... Args> void RaiseQuietly(const std::function<void(Args...)> &event, Args... args) {
  if (!event)
    return;
  try {
    event(args...);
  } catch (...) {
  }
}

} // namespace loomway::client
