// The one thing the core's answer senders need of a connection: writing bytes to the host.
// The session core adapts the telnet client to it; tests capture the bytes with a fake.
#pragma once

#include <string_view>

namespace loomway {

struct THostLink {
  virtual ~THostLink() = default;
  // Sends the bytes as they are: no line end is added and no byte is converted.
  virtual void Write(std::string_view bytes) = 0;
};

} // namespace loomway
