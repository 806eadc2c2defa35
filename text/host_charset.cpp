#include "text/host_charset.h"

#include <cstdint>

namespace loomway {

namespace {

// The code point of the UTF-8 sequence at text[i], advancing i; -1 (one byte consumed) when
// the sequence is malformed, overlong, a surrogate or beyond U+10FFFF.
long NextCodePoint(std::string_view text, std::size_t &i) {
  const auto lead = static_cast<std::uint8_t>(text[i]);
  int extra = 0;
  long point = 0;
  long least = 0;
  if (lead < 0x80) {
    ++i;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1, point = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, point = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, point = lead & 0x07, least = 0x10000;
  } else {
    ++i;
    return -1;
  }
  if (i + static_cast<std::size_t>(extra) >= text.size()) { // cut short
    ++i;
    return -1;
  }
  for (int k = 1; k <= extra; ++k) {
    const auto next = static_cast<std::uint8_t>(text[i + static_cast<std::size_t>(k)]);
    if ((next & 0xC0) != 0x80) {
      ++i;
      return -1;
    }
    point = (point << 6) | (next & 0x3F);
  }
  if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
    ++i;
    return -1;
  }
  i += static_cast<std::size_t>(extra) + 1;
  return point;
}

} // namespace

std::string HostBytesFromUtf8(std::string_view utf8, THostCharSet charSet) {
  if (charSet == THostCharSet::Utf8)
    return std::string(utf8);
  std::string bytes;
  bytes.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const long point = NextCodePoint(utf8, i);
    bytes.push_back(point >= 0 && point <= 0xFF ? static_cast<char>(point) : '?');
  }
  return bytes;
}

std::string PasteLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
      ++i;
    out.push_back(text[i] == '\n' ? '\r' : text[i]);
  }
  return out;
}

} // namespace loomway
