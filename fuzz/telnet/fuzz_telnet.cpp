// Any byte stream, cut into reads of any size, splits and is answered exactly as it is whole,
// and no subnegotiation keeps more than its limit.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/telnet_protocol.h"

namespace {

struct Result {
  std::string data, commands, answers;
};

Result Split(std::string_view stream, std::size_t readSize) {
  loomway::TelnetStreamSplitter splitter;
  loomway::TelnetClientOptions options;
  Result r;
  const auto onCommand = [&](const loomway::TelnetCommand &c) {
    if (c.Payload.size() > loomway::TelnetStreamSplitter::kMaxPayload)
      std::abort();
    r.commands += static_cast<char>(c.Verb);
    r.commands += static_cast<char>(c.Option);
    r.commands += c.Payload;
    r.commands += '|';
    r.answers += options.Answer(c);
  };
  for (std::size_t at = 0; at < stream.size(); at += readSize)
    splitter.Feed(stream.substr(at, readSize), r.data, onCommand);
  return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
  if (size < 1)
    return 0;
  const std::size_t readSize = 1 + bytes[0] % 16;
  const std::string_view stream(reinterpret_cast<const char *>(bytes + 1), size - 1);
  const Result whole = Split(stream, stream.size() + 1);
  const Result pieces = Split(stream, readSize);
  if (whole.data != pieces.data || whole.commands != pieces.commands || whole.answers != pieces.answers)
    std::abort();
  return 0;
}
