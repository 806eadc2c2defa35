/*
 * Decodes UTF-8 one byte at a time in TUtf8Decoder, which keeps need_, point_ and the allowed
 * range for the next byte from one call to the next. It sorts characters into one or two cells and
 * encodes code points back to UTF-8. The sorted range table is summarised per 64 code points of
 * the basic plane, so most characters are looked up without a search, and only blocks with mixed
 * widths go to InWideRanges.
 */
#include "text/utf8.h"

#include <algorithm>
#include <iterator>

namespace loomway {

char32_t TUtf8Decoder::Start(std::uint8_t b) {
  const TUtf8Lead lead = Utf8Lead(b);
  if (lead.Length == 1)
    return b < 0x80 ? b : kReplacementCharacter; // else a stray continuation byte, C0, C1 or F5-FF
  need_ = lead.Length - 1;
  // The mask keeps the lead byte's payload bits, 0x1F for two bytes, 0x0F for three, 0x07 for
  // four: E2 leaves 0x02.
  point_ = b & (0x7Fu >> lead.Length);
  low_ = lead.Low;
  high_ = lead.High;
  // 0 means no character yet; the sequence continues.
  return 0;
}

TUtf8Decoder::Result TUtf8Decoder::Feed(std::uint8_t b) {
  if (need_ == 0)
    return {Start(b), 0};
  // An out-of-range byte is not taken into the sequence: E2 41 gives U+FFFD as First and 'A' as
  // Second.
  if (b < low_ || b > high_) {
    // The sequence so far is one bad character; the byte begins anew.
    need_ = 0;
    return {kReplacementCharacter, Start(b)};
  }
  point_ = (point_ << 6) | (b & 0x3Fu);
  // Only the second byte has a narrowed range; each later continuation byte may be anywhere from
  // 80 to BF.
  low_ = 0x80;
  high_ = 0xBF;
  // For E2 82 AC, point_ goes 0x02, 0x82, 0x20AC, which is returned once need_ reaches 0.
  return {--need_ == 0 ? point_ : 0, 0};
}

namespace {

struct Range {
  char32_t First;
  char32_t Last;
};

// East Asian Width W and F (Unicode 15), merged where they touch.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},
    {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
    {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},
    {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},
    {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},
    {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4}, {0x16FF0, 0x16FF1}, {0x17000, 0x18CD5},
    {0x18D00, 0x18D08}, {0x1AFF0, 0x1B2FB}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E},
    {0x1F191, 0x1F19A}, {0x1F200, 0x1F202}, {0x1F210, 0x1F23B}, {0x1F240, 0x1F248}, {0x1F250, 0x1F251},
    {0x1F260, 0x1F265}, {0x1F300, 0x1F320}, {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393},
    {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E},
    {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567},
    {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5},
    {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2}, {0x1F6D5, 0x1F6D7}, {0x1F6DC, 0x1F6DF}, {0x1F6EB, 0x1F6EC},
    {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB}, {0x1F7F0, 0x1F7F0}, {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945},
    {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FA7C}, {0x1FA80, 0x1FA88}, {0x1FA90, 0x1FABD}, {0x1FABF, 0x1FAC5},
    {0x1FACE, 0x1FADB}, {0x1FAE0, 0x1FAE8}, {0x1FAF0, 0x1FAF8}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// 1024 blocks of 64 code points cover U+0000 to U+FFFF; code points above that always go to
// InWideRanges.
constexpr std::array<std::uint8_t, 1024> WideBlocks() {
  std::array<std::uint8_t, 1024> blocks{};
  for (std::size_t block = 0; block < blocks.size(); ++block) {
    const auto first = static_cast<char32_t>(block * 64);
    int wide = 0;
    for (const Range &r : kWide) {
      const char32_t from = std::max(r.First, first);
      const char32_t to = std::min(r.Last, static_cast<char32_t>(first + 63));
      if (from <= to)
        wide += static_cast<int>(to - from) + 1;
    }
    // Counts the block's code points that fall in a range: all 64 gives 1, none gives 0, and a
    // block such as U+2300-233F, where four fall in ranges, gives 2.
    blocks[block] = wide == 0 ? 0 : wide == 64 ? 1 : 2;
  }
  return blocks;
}

} // namespace

namespace utf8_detail {

const std::array<std::uint8_t, 1024> kWideBlocks = WideBlocks();

bool InWideRanges(char32_t c) {
  // Also keeps std::prev below from stepping before the table's first entry.
  if (c < kWide[0].First)
    return false;
  // upper_bound finds the first range that starts after c, so the one before it is the last range
  // starting at or below c; this relies on the table being sorted and its ranges not overlapping.
  const auto *past = std::upper_bound(std::begin(kWide), std::end(kWide), c,
                                      [](char32_t value, const Range &r) { return value < r.First; });
  return c <= std::prev(past)->Last;
}

} // namespace utf8_detail

void AppendUtf8(std::string &out, char32_t c) {
  // Surrogates and values past U+10FFFF are not characters, so they are written as U+FFFD.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
    c = kReplacementCharacter;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // U+20AC gives E2 82 AC.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // U+1F600 gives F0 9F 98 80.
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

} // namespace loomway
