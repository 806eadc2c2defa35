// Letter case rules for names in files (profile keys, key names, file endings). Only the
// ASCII letters have a case here: names are bytes, and no locale may change a match.
#pragma once

#include <string>
#include <string_view>

namespace loomway {

constexpr char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The text with its ASCII letters in lower (upper) case; every other byte stays as it is.
std::string LowerText(std::string_view text);
std::string UpperText(std::string_view text);

// Equal without regard to the case of ASCII letters.
bool SameText(std::string_view a, std::string_view b);
// Starts with prefix without regard to the case of ASCII letters.
bool StartsWithText(std::string_view text, std::string_view prefix);
// Position of the first occurrence of find without regard to case, or npos.
std::size_t FindText(std::string_view text, std::string_view find);

} // namespace loomway
