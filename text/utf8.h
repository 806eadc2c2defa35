// UTF-8 taken apart a byte at a time (a sequence may arrive cut between two blocks), put
// together again, and the cell width of a character on a terminal.
#pragma once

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

// True for characters a terminal shows in two cells: the East Asian wide and fullwidth ranges
// (CJK ideographs, kana, hangul, fullwidth forms, most emoji).
bool IsWideCharacter(char32_t c);

// Appends c as UTF-8; anything that is not a character becomes U+FFFD.
void AppendUtf8(std::string &out, char32_t c);

} // namespace loomway
