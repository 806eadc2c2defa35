// The word-at-a-time and SSE2 kernels of painting: plain passes over a row's planes, each giving
// what its plain loop would. Defined here so that they are inlined into the loops that run them,
// and included only by those: vt100_paint.cpp (blinking cells) and row_paint.cpp (the pieces a
// row is drawn in).
#pragma once

#include "terminal/terminal_buffer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace loomway::paint_kernels {

// One bit per cell of a row, cell c in bit c % 64 of word c / 64.
using BlinkBits = std::array<std::uint64_t, (TIpTerminalBuffer::kMaxColCount + 63) / 64>;

// Whether any of the cols attributes has the blink bit. Most rows have none: a plain pass over
// the row, eight cells at a time, tells.
inline bool AnyBlinkCell(const std::uint8_t *attrs, int cols) {
  std::uint64_t all = 0;
  int c = 0;
  for (; c + 8 <= cols; c += 8) {
    std::uint64_t eight;
    std::memcpy(&eight, attrs + c, sizeof eight);
    all |= eight;
  }
  for (; c < cols; ++c) {
    all |= attrs[c];
  }
  return (all & kAttrBlink * 0x0101010101010101ULL) != 0;
}

// Sets the bits of the cells that blink (and clears the others) in the words of cols cells.
// Eight cells at a time: the blink bit of each byte is moved to bit 0 and a multiply gathers the
// eight bits into the top byte, cell k in bit k.
inline void FindBlinkCells(const std::uint8_t *attrs, int cols, BlinkBits &bits) {
  constexpr int kShift = std::countr_zero(kAttrBlink);
  constexpr std::uint64_t kLowBits = 0x0101010101010101ULL;
  constexpr std::uint64_t kGather = 0x0102040810204080ULL;
  for (int word = 0; word * 64 < cols; ++word) {
    const int from = word * 64;
    const int to = std::min(cols, from + 64);
    std::uint64_t mask = 0;
    int c = from;
    for (; c + 8 <= to; c += 8) {
      std::uint64_t eight = 0;
      if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&eight, attrs + c, sizeof eight);
      } else {
        for (int k = 0; k < 8; ++k) {
          eight |= static_cast<std::uint64_t>(attrs[c + k]) << (8 * k);
        }
      }
      mask |= (((eight >> kShift) & kLowBits) * kGather >> 56) << (c - from);
    }
    for (; c < to; ++c) {
      mask |= static_cast<std::uint64_t>((attrs[c] >> kShift) & 1) << (c - from);
    }
    bits[static_cast<std::size_t>(word)] = mask;
  }
}

// The first cell from c on whose bit is set (or clear, with clear), cols when there is none.
inline int NextBit(const BlinkBits &bits, int c, int cols, bool clear) {
  const std::uint64_t flip = clear ? ~std::uint64_t{0} : 0;
  const int words = (cols + 63) / 64;
  int word = c / 64;
  if (word >= words) {
    return cols;
  }
  std::uint64_t x = (bits[static_cast<std::size_t>(word)] ^ flip) & (~std::uint64_t{0} << (c % 64));
  while (x == 0) {
    if (++word == words) {
      return cols;
    }
    x = bits[static_cast<std::size_t>(word)] ^ flip;
  }
  return std::min(cols, word * 64 + std::countr_zero(x));
}

// Where a row's cells are copied to: a copy of each plane and its glyphs.
struct RowCopy {
  std::uint8_t *Chars;
  std::uint8_t *Sets;
  std::uint8_t *Attrs;
  std::uint8_t *Fores; // four bytes a cell
  std::uint8_t *Backs;
  std::uint8_t *Glyphs;
};

// Sets bit k % 64 of starts[k / 64] for each cell k of the n cells of a row, from cell from on,
// whose look (attributes, character set and colours) differs from the cell before it.
inline void MarkLookStartsFrom(const TIpTerminalBuffer::TRowCells &cells, std::size_t from, std::size_t n,
                               std::uint64_t *starts) {
  for (std::size_t k = from; k < n; ++k) {
    const bool differs = ((cells.Attrs[k] ^ cells.Attrs[k - 1]) | (cells.Sets[k] ^ cells.Sets[k - 1]) |
                          (cells.Fores[k] ^ cells.Fores[k - 1]) | (cells.Backs[k] ^ cells.Backs[k - 1])) != 0;
    starts[k / 64] |= static_cast<std::uint64_t>(differs) << (k % 64);
  }
}

// Copies the n cells of a row into copy (the glyphs as the characters, which most sets draw as
// they are), sets in starts (n + 1 bits, n / 64 + 1 words) the bits of the cells that start a
// run of one look (attributes, character set and colours), cell 0 among them, and bit n as the
// end, so that runs are then found a word at a time; answers the largest character, which tells
// whether a set draws all of them as they are.
// With SSE2 one pass of sixteen cells at a time, the colour comparisons packed down to a byte a
// cell; in a debug build the plain pass checks it. Always inlined, as into one caller.
[[gnu::always_inline]] inline std::uint8_t TakeRow(const TIpTerminalBuffer::TRowCells &rowCells,
                                                   std::size_t n, const RowCopy &rowCopy,
                                                   std::uint64_t *starts) {
  // Plain locals: every byte stored below could alias the caller's structures as far as the
  // compiler knows, which would have each pointer loaded again after each store.
  const TIpTerminalBuffer::TRowCells cells = rowCells;
  const RowCopy copy = rowCopy;
  std::fill_n(starts, n / 64 + 1, 0);
  starts[0] = 1;
  std::uint8_t top = 0;
#if defined(__SSE2__)
  if (n > 16) {
    const auto load = [](const void *at) { return _mm_loadu_si128(static_cast<const __m128i *>(at)); };
    const auto store = [](void *at, __m128i v) { _mm_storeu_si128(static_cast<__m128i *>(at), v); };
    const auto colors = [&](std::size_t at) {
      const __m128i fore = load(cells.Fores + at);
      const __m128i back = load(cells.Backs + at);
      store(copy.Fores + 4 * at, fore);
      store(copy.Backs + 4 * at, back);
      return _mm_and_si128(_mm_cmpeq_epi32(fore, load(cells.Fores + at - 1)),
                           _mm_cmpeq_epi32(back, load(cells.Backs + at - 1)));
    };
    copy.Chars[0] = copy.Glyphs[0] = cells.Chars[0];
    copy.Sets[0] = cells.Sets[0];
    copy.Attrs[0] = cells.Attrs[0];
    std::memcpy(copy.Fores, cells.Fores, 4);
    std::memcpy(copy.Backs, cells.Backs, 4);
    __m128i largest = _mm_set1_epi8(static_cast<char>(cells.Chars[0]));
    // The last sixteen overlap the ones before rather than being taken one by one.
    for (std::size_t k = 1; k < n; k += 16) {
      k = std::min(k, n - 16);
      const __m128i chars = load(cells.Chars + k);
      const __m128i attrs = load(cells.Attrs + k);
      const __m128i sets = load(cells.Sets + k);
      store(copy.Chars + k, chars);
      store(copy.Glyphs + k, chars);
      store(copy.Attrs + k, attrs);
      store(copy.Sets + k, sets);
      largest = _mm_max_epu8(largest, chars);
      const __m128i bytes = _mm_and_si128(_mm_cmpeq_epi8(attrs, load(cells.Attrs + k - 1)),
                                          _mm_cmpeq_epi8(sets, load(cells.Sets + k - 1)));
      const __m128i quads = _mm_packs_epi16(_mm_packs_epi32(colors(k), colors(k + 4)),
                                            _mm_packs_epi32(colors(k + 8), colors(k + 12)));
      const auto same = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_and_si128(bytes, quads)));
      const std::uint64_t differs = ~same & 0xFFFFu;
      starts[k / 64] |= differs << (k % 64);
      if (k % 64 > 48) {
        starts[k / 64 + 1] |= differs >> (64 - k % 64);
      }
    }
    largest = _mm_max_epu8(largest, _mm_srli_si128(largest, 8));
    largest = _mm_max_epu8(largest, _mm_srli_si128(largest, 4));
    largest = _mm_max_epu8(largest, _mm_srli_si128(largest, 2));
    largest = _mm_max_epu8(largest, _mm_srli_si128(largest, 1));
    top = static_cast<std::uint8_t>(_mm_cvtsi128_si32(largest));
  } else
#endif
  {
    std::memcpy(copy.Chars, cells.Chars, n);
    std::memcpy(copy.Glyphs, cells.Chars, n);
    std::memcpy(copy.Sets, cells.Sets, n);
    std::memcpy(copy.Attrs, cells.Attrs, n);
    std::memcpy(copy.Fores, cells.Fores, 4 * n);
    std::memcpy(copy.Backs, cells.Backs, 4 * n);
    MarkLookStartsFrom(cells, 1, n, starts);
    top = *std::max_element(cells.Chars, cells.Chars + n);
  }
  starts[n / 64] |= std::uint64_t{1} << (n % 64);
#if defined(__SSE2__) && !defined(NDEBUG)
  // The plain pass finds the same.
  std::array<std::uint64_t, TIpTerminalBuffer::kMaxColCount / 64 + 1> plain{};
  plain[0] = 1;
  MarkLookStartsFrom(cells, 1, n, plain.data());
  plain[n / 64] |= std::uint64_t{1} << (n % 64);
  assert(std::equal(starts, starts + n / 64 + 1, plain.begin()));
  assert(top == *std::max_element(cells.Chars, cells.Chars + n));
  assert(std::memcmp(copy.Chars, cells.Chars, n) == 0 && std::memcmp(copy.Glyphs, cells.Chars, n) == 0 &&
         std::memcmp(copy.Sets, cells.Sets, n) == 0 && std::memcmp(copy.Attrs, cells.Attrs, n) == 0 &&
         std::memcmp(copy.Fores, cells.Fores, 4 * n) == 0 &&
         std::memcmp(copy.Backs, cells.Backs, 4 * n) == 0);
#endif
  return top;
}

// Sets in starts the bits of the cells 1 .. n - 1 that hold a code point where the cell before
// holds a byte, or the other way round: such cells are drawn in pieces of their own.
// Sixty-four cells a word, four compared at a time with SSE2. Always inlined, as into one caller.
[[gnu::always_inline]] inline void MarkCodeEdges(const char32_t *codes, std::size_t n,
                                                 std::uint64_t *starts) {
  std::uint64_t carry = codes[0] != 0 ? 1 : 0; // no edge at cell 0
  for (std::size_t base = 0; base < n; base += 64) {
    const std::size_t count = std::min<std::size_t>(64, n - base);
    std::uint64_t bits = 0; // one a cell holding a code point
    std::size_t j = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; j + 4 <= count; j += 4) {
      const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i *>(codes + base + j));
      const auto zeros =
          static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(four, zero))));
      bits |= std::uint64_t{~zeros & 0xFu} << j;
    }
#endif
    for (; j < count; ++j) {
      bits |= std::uint64_t{codes[base + j] != 0 ? 1u : 0u} << j;
    }
    std::uint64_t edges = bits ^ (bits << 1 | carry);
    carry = bits >> 63;
    if (count < 64) {
      edges &= (std::uint64_t{1} << count) - 1;
    }
    starts[base / 64] |= edges;
  }
}

// The first cell from k on whose bit is set; the end bit TakeRow sets makes sure there is one.
inline std::size_t NextStart(const std::uint64_t *starts, std::size_t k) {
  std::size_t word = k / 64;
  std::uint64_t bits = starts[word] & (~std::uint64_t{0} << (k % 64));
  while (bits == 0) {
    bits = starts[++word];
  }
  return word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
}

// True when every one of the count bytes is below limit (any limit from 256 up: all are).
// Eight bytes at a time for a limit up to 128: adding 128 - limit carries a byte below 0x80 into
// its top bit exactly when it reaches limit.
inline bool AllBelow(const std::uint8_t *bytes, int count, int limit) {
  if (limit > 255) {
    return true;
  }
  int k = 0;
  if (limit <= 128) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    const std::uint64_t add = kOnes * static_cast<std::uint64_t>(128 - limit);
    std::uint64_t over = 0;
    for (; k + 8 <= count; k += 8) {
      std::uint64_t eight;
      std::memcpy(&eight, bytes + k, sizeof eight);
      over |= (eight + add) | eight;
    }
    if ((over & kHigh) != 0) {
      return false;
    }
  }
  for (; k < count; ++k) {
    if (bytes[k] >= limit) {
      return false;
    }
  }
  return true;
}

} // namespace loomway::paint_kernels
