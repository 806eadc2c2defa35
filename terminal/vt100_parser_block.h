// The parser's block path: the word-at-a-time scan for runs of text, the one reader of
// parameters and ProcessBlock, which takes a run of text or a whole sequence in one step. Kept
// apart from the parser's contract (vt100_parser.h) and included by those that call
// ProcessBlock.
#pragma once

#include "terminal/vt100_parser.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace loomway {

// The length of the run at the start of [p, p + n) of text bytes (0x20-0x7E), or with
// kUpperToo of every byte from 0x20 up (text, DEL and upper bytes).
template <bool kUpperToo = false> std::size_t TextRunLength(const std::uint8_t *p, std::size_t n) {
  std::size_t k = 0;
  // Eight bytes at a time: the top bit of each byte that ends the run is set in stop. Borrows
  // and carries only run towards later bytes, so the first set bit is exact.
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    for (; k + 8 <= n; k += 8) {
      std::uint64_t eight;
      std::memcpy(&eight, p + k, sizeof eight);
      std::uint64_t stop = (eight - kOnes * 0x20) & ~eight; // below 0x20
      if constexpr (!kUpperToo) {
        stop |= (eight + kOnes * (0x7F - 0x7E)) | eight; // above 0x7E
      }
      stop &= kHigh;
      if (stop != 0) {
        return k + static_cast<std::size_t>(std::countr_zero(stop)) / 8;
      }
    }
  }
  while (k < n && p[k] >= 0x20 && (kUpperToo || p[k] < 0x7F)) {
    ++k;
  }
  return k;
}

namespace parser_detail {

// The value of a run of digits: only the first 255 count, and a value past 32 bits stays just
// past them.
std::uint64_t LongValue(const std::uint8_t *digits, std::size_t count);

} // namespace parser_detail

// Digits make a value, ";" ends a parameter (an empty one is kArgEmpty); the reading stops at
// any other byte, having stored the parameter it was reading. The usual reading (kExact false)
// is inlined into the block loop, so it keeps to few live values and calls nothing: it writes
// through a local pointer (a store to the arguments could otherwise be taken to change
// ArgumentCount) and takes only what needs no further check: at most kFastArguments values of
// at most nine digits (none passes 32 bits), ending before end. On anything else it gives up
// (Stop null) and the caller reads the sequence again exactly, out of line
// (ReadParametersExactly), which makes room as it goes and stops at end.
template <bool kExact>
[[gnu::always_inline]] inline TIpVT100Parser::TParameters
TIpVT100Parser::ReadParameters(const std::uint8_t *p, const std::uint8_t *end) {
  constexpr int kSafeDigits = 9;
  constexpr TParameters kGaveUp{nullptr, false, false};
  if constexpr (kExact) {
    // A sequence longer than kMaxSequence is dropped, so its parameters need not be read to
    // their end.
    end = p + std::min<std::size_t>(static_cast<std::size_t>(end - p), kMaxSequence - 3);
  }
  std::int32_t *args = args_.data();
  std::size_t room = kExact ? args_.size() : kFastArguments;
  std::size_t count = 0;
  bool fits = true;
  bool anyEmpty = false;
  if (p < end && *p == '?') {
    args[count++] = kArgDecPrivate; // there is always room for one
    ++p;
  }
  for (;;) {
    if (p == end) {
      if constexpr (!kExact) {
        return kGaveUp;
      }
    }
    std::int32_t value = kArgEmpty;
    unsigned digit = 0;
    if ((!kExact || p < end) && (digit = *p - unsigned{'0'}) <= 9) {
      // One step per digit, with its count known, so that the compiler lays the short values
      // out straight.
      const std::uint8_t *const first = p;
      std::uint32_t digits = digit;
      for (int n = 1;; ++n) {
        if (++p == end) {
          if constexpr (!kExact) {
            return kGaveUp;
          }
          break;
        }
        digit = *p - unsigned{'0'};
        if (digit > 9) {
          break;
        }
        if (n == kSafeDigits) [[unlikely]] {
          if constexpr (!kExact) {
            return kGaveUp;
          }
          while (p < end && *p - unsigned{'0'} <= 9) {
            ++p;
          }
          const std::uint64_t exact = parser_detail::LongValue(first, static_cast<std::size_t>(p - first));
          fits &= exact <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
          digits = static_cast<std::uint32_t>(exact);
          break;
        }
        digits = digits * 10 + digit;
      }
      value = static_cast<std::int32_t>(digits);
    } else {
      anyEmpty = true;
    }
    args[count++] = value;
    if ((kExact && p == end) || *p != ';') {
      break;
    }
    ++p;
    if (count == room) [[unlikely]] {
      if constexpr (!kExact) {
        return kGaveUp;
      }
      args_.resize(2 * room);
      args = args_.data();
      room = args_.size();
    }
  }
  ArgumentCount = static_cast<std::int32_t>(count);
  return {p, fits, anyEmpty};
}

inline TIpVT100Parser::TStep TIpVT100Parser::TakeSequence(const std::uint8_t *p, const std::uint8_t *end) {
  // What the usual reading takes is well inside the table's limits.
  static_assert(kFastArguments <= kMaxSgrArguments && 3 + kFastArguments * 10 + 1 <= kMaxSequence);
  if (vt52_ || end - p < 3) {
    return {0, prNothing};
  }
  if (p[1] == '[') {
    const TParameters read = ReadParameters<false>(p + 2, end);
    const std::uint8_t *const stop = read.Stop;
    if (stop != nullptr && *stop >= 0x40 && *stop <= 0x7E) [[likely]] {
      const auto length = static_cast<std::size_t>(stop - p) + 1;
      if (*stop == 'm' && !read.AnyEmpty) {
        // The most frequent sequence by far: what its rule in the table gives, without the
        // table.
        TakeWhole(p, length, VT100Command::SGR);
        return {length, prCommand};
      }
      TakeWhole(p, length);
      return {length, CsiEnd(p, length, true, read.AnyEmpty)};
    }
  }
  return TakeOtherSequence(p, end);
}

template <ParserSink Sink>
void TIpVT100Parser::ProcessBlock(const std::uint8_t *data, std::size_t count, Sink &sink) {
  constexpr std::uint8_t kEsc = 0x1B;
  // The block is the caller's: the text of a sequence taken from it has to outlive it, also when
  // the sink throws.
  struct KeepText {
    TIpVT100Parser &parser;
    ~KeepText() { parser.KeepBlockText(); }
  } keep{*this};
  const std::uint8_t *p = data;
  const std::uint8_t *const end = data + count;
  while (p < end) {
    TStep step{0, prNothing};
    if (BetweenSequences()) {
      if (*p == kEsc) {
        step = TakeSequence(p, end);
      } else {
        const auto left = static_cast<std::size_t>(end - p);
        std::size_t used = TextRunLength(p, left);
        if constexpr (requires { sink.UpperText(p, used); }) {
          if (sink.TakesUpperText() && used < left && p[used] >= 0x7F) {
            used += TextRunLength<true>(p + used, left - used);
            EndTextRun(p[used - 1]);
            sink.UpperText(p, used);
            p += used;
            continue;
          }
        }
        if (used > 0) {
          EndTextRun(p[used - 1]);
          sink.Text(p, used);
          p += used;
          continue;
        }
      }
    } else if (state_ == Csi) {
      step = ContinueCsi(p, end);
    }
    if (step.Used == 0) {
      // Control bytes, escapes other than the two above, VT52 and sequences cut by the block's
      // end go the byte-at-a-time way.
      const std::uint8_t b = *p;
      step = {1, ProcessChar(b)};
      if (step.Answer == prDisplay) {
        sink.Text(p, 1);
      } else if (step.Answer == prDisplayUpper) {
        sink.Upper(b);
      }
    }
    p += step.Used;
    if (step.Answer == prCommand) {
      sink.Command();
    }
  }
}

} // namespace loomway
