// Any text in the send-text syntax: tokens never crash, plain text passes unchanged, and any
// bytes written as "<" decimal ">" tokens come back byte for byte.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/common/fuzz_check.h"
#include "profiles/auto_login.h"

using loomway::fuzzing::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(bytes), size);
  const std::string sent = loomway::ScriptTextBytes(text);
  if (text.find('<') == std::string_view::npos)
    Check(sent == text);
  // Every byte as a token, some with leading zeros or values past 255 (the low 8 bits count).
  std::string tokens;
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned value = bytes[i] + (i % 3 == 0 ? 256u * (i % 7) : 0u);
    tokens += (i % 5 == 0 ? "<00" : "<") + std::to_string(value) + ">";
  }
  Check(loomway::ScriptTextBytes(tokens) == text);
  return 0;
}
