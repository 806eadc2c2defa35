// Small stateless routines on byte strings used by the host bridge.
// Texts are bytes (no character-set conversion); field numbers are 1-based.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace loomway {

std::string TextBefore(std::string_view text, std::string_view delimiter);
std::string TextAfter(std::string_view text, std::string_view delimiter);
std::string TextBetween(std::string_view text, std::string_view first, std::string_view second);
std::size_t CountOccurrences(std::string_view text, std::string_view substring);
std::string RemoveChars(std::string_view text, std::string_view set);
std::string ReplaceText(std::string_view text, std::string_view find, std::string_view replacement);
// A delimiter of 0 means "no delimiter": the result is then empty.
std::string GetField(std::string_view text, char delimiter, int n);
std::string ReplaceField(std::string_view text, char delimiter, int n, std::string_view value);

// The text with each byte that `keep` refuses written as "%" and two upper-case hex digits.
template <typename Keep> std::string PercentEncode(std::string_view text, Keep keep) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (keep(c)) {
      out.push_back(c);
      continue;
    }
    const auto byte = static_cast<unsigned char>(c);
    out += {'%', kHex[byte >> 4], kHex[byte & 15]};
  }
  return out;
}

} // namespace loomway
