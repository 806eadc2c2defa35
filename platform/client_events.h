// How the connection clients raise their events and report failures.
#pragma once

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
