/*
 * Converts case and compares text byte by byte, with only ASCII letters folded, so bytes 0x80-0xFF
 * must match exactly.
 */
#include "text/text_case.h"

#include <algorithm>

namespace loomway {

std::string LowerText(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), LowerAscii);
  return result;
}

std::string UpperText(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), UpperAscii);
  return result;
}

bool SameText(std::string_view a, std::string_view b) {
  // The size check comes first because std::equal reads a.size() bytes of b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

bool StartsWithText(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

// A plain scan, one comparison at each position; an empty find matches at 0.
std::size_t FindText(std::string_view text, std::string_view find) {
  for (std::size_t i = 0; i + find.size() <= text.size(); ++i)
    if (SameText(text.substr(i, find.size()), find))
      return i;
  return std::string_view::npos;
}

} // namespace loomway
