/*
 * Turns UTF-8 text into bytes for a host's character set and makes pasted line ends single CRs.
 */
#include "text/host_charset.h"

#include "text/utf8.h"

#include <algorithm>
#include <cstdint>

namespace loomway {

std::string HostBytesFromUtf8(std::string_view utf8, THostCharSet charSet) {
  if (charSet == THostCharSet::Utf8)
    return std::string(utf8);
  std::string bytes;
  bytes.reserve(utf8.size());
  const auto *const text = reinterpret_cast<const std::uint8_t *>(utf8.data());
  for (std::size_t i = 0; i < utf8.size();) {
    // A malformed sequence goes as one "?" a byte.
    char32_t point = text[i];
    // DecodeWhole returns 0 for a malformed sequence, giving one '?' and a one-byte step; C3 A9
    // decodes to 0xE9 and goes out as that one byte.
    const std::size_t length = point < 0x80 ? 1 : DecodeWhole(text + i, utf8.size() - i, point);
    bytes.push_back(length != 0 && point <= 0xFF ? static_cast<char>(point) : '?');
    i += std::max<std::size_t>(length, 1);
  }
  return bytes;
}

std::string PasteLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // In CR LF the CR is skipped so that the LF alone becomes the CR; a lone CR stays as it is.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
      ++i;
    out.push_back(text[i] == '\n' ? '\r' : text[i]);
  }
  return out;
}

} // namespace loomway
