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

// What a sequence's first byte says of it: its length in bytes (1 for a single byte, ASCII or
// not a lead byte at all) and the range its second byte must lie in (narrower than 80-BF where
// shorter forms would be overlong, or the character a surrogate or past U+10FFFF).
struct TUtf8Lead {
  int Length = 1;
  std::uint8_t Low = 0x80;
  std::uint8_t High = 0xBF;
};
inline TUtf8Lead Utf8Lead(std::uint8_t b) {
  TUtf8Lead lead;
  if (b >= 0xC2 && b <= 0xDF) {
    lead.Length = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    lead.Length = 3;
    if (b == 0xE0)
      lead.Low = 0xA0;
    else if (b == 0xED)
      lead.High = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    lead.Length = 4;
    if (b == 0xF0)
      lead.Low = 0x90;
    else if (b == 0xF4)
      lead.High = 0x8F;
  }
  return lead;
}
inline bool IsUtf8Continuation(std::uint8_t b) {
  return (b & 0xC0) == 0x80;
}

// A whole well-formed sequence of two to four bytes at p, of the n there are: its length, with
// its character in c; 0 for anything else (a single byte, a sequence cut short by the end or
// by another byte, a malformed one), which TUtf8Decoder then takes a byte at a time.
inline std::size_t DecodeWhole(const std::uint8_t *p, std::size_t n, char32_t &c) {
  const TUtf8Lead lead = Utf8Lead(p[0]);
  const auto length = static_cast<std::size_t>(lead.Length);
  if (length == 1 || n < length || p[1] < lead.Low || p[1] > lead.High)
    return 0;
  char32_t point = p[0] & (0x7Fu >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if (!IsUtf8Continuation(p[k]))
      return 0;
    point = point << 6 | (p[k] & 0x3Fu);
  }
  c = point;
  return length;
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
