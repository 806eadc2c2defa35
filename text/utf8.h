// UTF-8 taken apart a byte at a time (a sequence may arrive cut between two blocks), put
// together again, and the cell width of a character on a terminal.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace loomway {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes a byte stream. A malformed sequence (a stray continuation byte, a bad lead byte, a
// sequence cut short by another byte, an overlong form, a surrogate or a value past U+10FFFF)
// gives one U+FFFD for its longest valid-looking start, as the Unicode standard recommends.
class TUtf8Decoder {
public:
  // What a byte completed.
  struct Result {
    char32_t First = 0;  // a character, or 0 for none yet
    char32_t Second = 0; // a second one: a byte that broke a sequence and is a character itself
  };
  Result Feed(std::uint8_t b);
  // True in the middle of a sequence.
  bool Pending() const { return need_ != 0; }
  // Drops a sequence that something other than its next byte cut short; true when there was one
  // (which then counts as one U+FFFD).
  bool Cut() {
    const bool pending = need_ != 0;
    need_ = 0;
    return pending;
  }

private:
  char32_t Start(std::uint8_t b);

  int need_ = 0; // continuation bytes still to come
  char32_t point_ = 0;
  std::uint8_t low_ = 0x80; // the range the next continuation byte must lie in
  std::uint8_t high_ = 0xBF;
};

// A whole well-formed sequence of two to four bytes at p, of the n there are: its length, with
// its character in c; 0 for anything else (a single byte, a sequence cut short by the end or
// by another byte, a malformed one), which TUtf8Decoder then takes a byte at a time.
inline std::size_t DecodeWhole(const std::uint8_t *p, std::size_t n, char32_t &c) {
  const std::uint8_t b = p[0];
  const auto follows = [](std::uint8_t x) { return (x & 0xC0) == 0x80; };
  if (b >= 0xC2 && b <= 0xDF) {
    if (n < 2 || !follows(p[1]))
      return 0;
    c = (char32_t{b} & 0x1F) << 6 | (p[1] & 0x3Fu);
    return 2;
  }
  if (b >= 0xE0 && b <= 0xEF) {
    // Below E0's range are overlong forms, past ED's the surrogates.
    if (n < 3 || p[1] < (b == 0xE0 ? 0xA0 : 0x80) || p[1] > (b == 0xED ? 0x9F : 0xBF) || !follows(p[2]))
      return 0;
    c = (char32_t{b} & 0x0F) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
    return 3;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    // Below F0's range are overlong forms, past F4's lies beyond U+10FFFF.
    if (n < 4 || p[1] < (b == 0xF0 ? 0x90 : 0x80) || p[1] > (b == 0xF4 ? 0x8F : 0xBF) || !follows(p[2]) ||
        !follows(p[3]))
      return 0;
    c = (char32_t{b} & 0x07) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu);
    return 4;
  }
  return 0;
}

// True for characters a terminal shows in two cells: the East Asian wide and fullwidth ranges
// (CJK ideographs, kana, hangul, fullwidth forms, most emoji).
namespace utf8_detail {
// Per 64 code points of the basic plane: 0 none wide, 1 all wide, 2 some (then searched).
extern const std::array<std::uint8_t, 1024> kWideBlocks;
bool InWideRanges(char32_t c);
} // namespace utf8_detail

inline bool IsWideCharacter(char32_t c) {
  if (c < 0x10000) {
    const std::uint8_t block = utf8_detail::kWideBlocks[c >> 6];
    if (block < 2)
      return block != 0;
  }
  return utf8_detail::InWideRanges(c);
}

// Appends c as UTF-8; anything that is not a character becomes U+FFFD.
void AppendUtf8(std::string &out, char32_t c);

} // namespace loomway
