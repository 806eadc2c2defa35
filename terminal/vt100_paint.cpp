#include "terminal/paint_geometry.h"
#include "terminal/vt100_emulator.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace loomway {

namespace {

// Cell width, first visible buffer column and x offset of a row: lines with a line attribute
// have cells of twice the width, and an even origin column starts inside their first cell.
struct RowGeometry {
  int width;
  int firstCol;
  int offset;
};

template <class View> RowGeometry GeometryOf(const View &v, std::uint8_t lineAttr) {
  if (lineAttr == kLineNormal) {
    return {v.CharWidth, v.OriginCol, 0};
  }
  return {2 * v.CharWidth, (v.OriginCol - 1) / 2 + 1, v.OriginCol % 2 == 1 ? 0 : -v.CharWidth};
}

// One bit per cell of a row, cell c in bit c % 64 of word c / 64.
using BlinkBits = std::array<std::uint64_t, (TIpTerminalBuffer::kMaxColCount + 63) / 64>;

// Most rows have no blinking cell: a plain pass over the row, eight cells at a time, tells.
bool AnyBlinkCell(const std::uint8_t *attrs, int cols) {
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

// Sets the bits of the cells that blink. Eight cells at a time: the blink bit of each byte is
// moved to bit 0 and a multiply gathers the eight bits into the top byte, cell k in bit k.
void FindBlinkCells(const std::uint8_t *attrs, int cols, BlinkBits &bits) {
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
int NextBit(const BlinkBits &bits, int c, int cols, bool clear) {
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

// Where a row's cells are copied to: the record's copy of each plane and its glyphs.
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
void MarkLookStartsFrom(const TIpTerminalBuffer::TRowCells &cells, std::size_t from, std::size_t n,
                        std::uint64_t *starts) {
  for (std::size_t k = from; k < n; ++k) {
    const bool differs = ((cells.Attrs[k] ^ cells.Attrs[k - 1]) | (cells.Sets[k] ^ cells.Sets[k - 1]) |
                          (cells.Fores[k] ^ cells.Fores[k - 1]) | (cells.Backs[k] ^ cells.Backs[k - 1])) != 0;
    starts[k / 64] |= static_cast<std::uint64_t>(differs) << (k % 64);
  }
}

// Copies the n cells of a row into copy (the glyphs as the characters, which most sets draw as
// they are), sets in starts (n + 1 bits) the bits of the cells that start a run of one look, cell
// 0 among them, and bit n as the end, so that runs are then found a word at a time, and answers
// the largest character, which tells whether a set draws all of them as they are. With SSE2 it
// is one pass of sixteen cells at a time, the colour comparisons packed down to a byte a cell.
std::uint8_t TakeRow(const TIpTerminalBuffer::TRowCells &cells, std::size_t n, const RowCopy &copy,
                     std::uint64_t *starts) {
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
void MarkCodeEdges(const char32_t *codes, std::size_t n, std::uint64_t *starts) {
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

// The first cell from k on whose bit is set; the end bit makes sure there is one.
std::size_t NextStart(const std::uint64_t *starts, std::size_t k) {
  std::size_t word = k / 64;
  std::uint64_t bits = starts[word] & (~std::uint64_t{0} << (k % 64));
  while (bits == 0) {
    bits = starts[++word];
  }
  return word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
}

// True when every byte of the run is below limit. Eight bytes at a time for a limit up to 128:
// adding 128 - limit carries a byte below 0x80 into its top bit exactly when it reaches limit.
bool AllBelow(const std::uint8_t *bytes, int count, int limit) {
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

} // namespace

void TIpVT100Emulator::SetTerminal(TTerminalControl *value) {
  TIpTerminalEmulator::SetTerminal(value);
  if (terminal_ != nullptr) {
    graphicsFont_ = terminal_->Font();
  }
}

void TIpVT100Emulator::FontChanged() {
  if (terminal_ != nullptr) {
    graphicsFont_ = terminal_->Font();
  }
}

bool TIpVT100Emulator::NeedsUpdate() {
  return buffer_->HasDisplayChanged() || fullRepaint_ || buffer_->HasCursorMoved();
}

bool TIpVT100Emulator::LazyPaint() {
  BeginPaint();
  // A changed rectangle is in buffer columns, also on double-width rows.
  PaintChangedRows(*buffer_, terminal_, fullRepaint_, [this](int row, int from, int to, bool changed) {
    PaintRow(row, from, to, changed, true);
  });
  return false;
}

void TIpVT100Emulator::Paint() {
  BeginPaint();
  TRect cells;
  if (!ClipToCells(terminal_, cells)) {
    return;
  }
  for (int row = cells.Top; row <= cells.Bottom; ++row) {
    PaintRow(row, cells.Left, cells.Right, false, true);
  }
}

void TIpVT100Emulator::BlinkPaint(bool on) {
  BeginPaint();
  for (const TBlinkRegion &region : BlinkRegions()) {
    PaintRow(region.Row, region.First, region.Last, true, on);
  }
}

// Blocks arrive far more often than the blink timer asks, so a block only keeps the rows that
// have blinking cells, as it left them; the regions are worked out from that copy when asked.
void TIpVT100Emulator::KeepBlinkRows() {
  TIpTerminalBuffer &b = *buffer_;
  const int originRow = terminal_ != nullptr ? terminal_->OriginRow() : 1;
  const int firstRow = std::max(originRow, b.RowCount() - b.SVRowCount() + 1);
  const int lastRow = std::min(originRow + b.RowCount() - 1, b.RowCount());
  const int cols = b.ColCount();
  const auto rowBytes = static_cast<std::size_t>(cols);
  blinkRows_.clear();
  for (int row = firstRow; row <= lastRow; ++row) {
    const std::uint8_t *attrs = b.LineAttrs(row);
    if (!AnyBlinkCell(attrs, cols)) {
      continue;
    }
    const std::size_t at = blinkRows_.size() * rowBytes;
    if (blinkAttrs_.size() < at + rowBytes) {
      blinkAttrs_.resize(at + rowBytes);
    }
    std::memcpy(blinkAttrs_.data() + at, attrs, rowBytes);
    blinkRows_.push_back(row);
  }
  blinkCols_ = cols;
  blinkRegionsDue_ = true;
}

const std::vector<TBlinkRegion> &TIpVT100Emulator::BlinkRegions() const {
  if (!blinkRegionsDue_) {
    return blinkRegions_;
  }
  blinkRegionsDue_ = false;
  blinkRegions_.clear();
  const int cols = blinkCols_;
  BlinkBits bits{};
  for (std::size_t k = 0; k < blinkRows_.size(); ++k) {
    FindBlinkCells(blinkAttrs_.data() + k * static_cast<std::size_t>(cols), cols, bits);
    for (int c = NextBit(bits, 0, cols, false); c < cols;) {
      const int end = NextBit(bits, c, cols, true);
      blinkRegions_.push_back({blinkRows_[k], c + 1, end});
      c = NextBit(bits, end, cols, false);
    }
  }
  return blinkRegions_;
}

void TIpVT100Emulator::PaintRow(int row, int from, int to, bool bufferColumns, bool drawText) {
  if (terminal_ == nullptr || !rowPaintsReady_) {
    return;
  }
  const TPaintView &v = paintView_;
  TIpTerminalBuffer &b = *buffer_;
  if (row < v.OriginRow || row >= v.OriginRow + v.ClientRows || !RowInStore(b, row)) {
    return;
  }
  const std::uint8_t lineAttr = lineAttrs_.Attr(row);
  if (lineAttr != kLineNormal && !bufferColumns) {
    from = (from - 1) / 2 + 1;
    to = (to - 1) / 2 + 1;
  }
  int f = v.OriginCol;
  int g = f + v.ClientCols;
  if (lineAttr != kLineNormal) {
    f = (v.OriginCol - 1) / 2 + 1;
    g = (v.OriginCol + v.ClientCols - 1) / 2 + 1;
  }
  if (to < f || from >= g) {
    return;
  }
  from = std::max({from, f, 1});
  to = std::min({to, g, b.ColCount()});
  if (from > to) {
    return;
  }
  if (!drawText) {
    PaintBackground(row, from, to);
    return;
  }
  // The bottom half of a double-height pair shows the top row's text across both rows.
  const int textRow = lineAttr == kLineDoubleHeightBottom ? row - 1 : row;
  if (!RowInStore(b, textRow)) {
    return;
  }
  const std::uint8_t textAttr = textRow == row ? lineAttr : lineAttrs_.Attr(textRow);
  try {
    DrawRowPaint(RowPaintFor(b.RowCells(textRow), textAttr, from, to), textRow, textAttr);
  } catch (...) {
    // A failed draw is dropped; the next paint tries again.
  }
}

void TIpVT100Emulator::BeginPaint() {
  if (++paintCount_ == 0) { // after 2^32 paints: no font may look built by this one
    pieceFonts_.clear();
    paintCount_ = 1;
  }
  // Every font of the map, in both sizes.
  const std::size_t fonts = 2 * static_cast<std::size_t>(charSetMap_.FontCount());
  if (pieceFonts_.size() < fonts) {
    pieceFonts_.resize(fonts);
  }
  knownFonts_ = {};
  // Nothing a paint draws moves the view, so it is asked once.
  if (terminal_ != nullptr) {
    TTerminalControl &t = *terminal_;
    paintView_ = {&t.Canvas(),   t.CharWidth(),  t.CharHeight(), t.OriginRow(),
                  t.OriginCol(), t.ClientRows(), t.ClientCols()};
  }
  RefreshSetTables();
  try {
    SizeRowPaints();
    rowPaintsReady_ = true;
  } catch (...) {
    // Rows are not painted this time; the next paint tries again.
    rowPaintsReady_ = false;
  }
}

void TIpVT100Emulator::RefreshSetTables() {
  if (setTablesGeneration_ != charSetMap_.Generation() || !setTablesKnown_) {
    for (std::size_t i = 0; i < kCharSetNames.size(); ++i) {
      setTables_[i] = charSetMap_.Table(kCharSetNames[i]);
    }
    // A set the map does not have is drawn as it is; unknown sets are the first one.
    for (std::size_t set = 0; set < setLimits_.size(); ++set) {
      const TIpCharSetMapping::SetTable *table = setTables_[set < setTables_.size() ? set : 0];
      setLimits_[set] = static_cast<std::uint16_t>(table != nullptr ? table->DrawnAsItIsBelow : 256);
    }
    setTablesGeneration_ = charSetMap_.Generation();
    setTablesKnown_ = true;
  }
}

// The font of a piece: the terminal's own (code points too), or the graphics font under the piece's font
// name; twice the size on double-height lines. Each is built once per paint (the terminal's font may have
// changed since the last one); the caller sets its colour.
TerminalFont &TIpVT100Emulator::PieceFont(std::uint16_t font, bool doubleHeight) {
  const bool own =
      font == TIpCharSetMapping::kDefaultFontIndex || font == TRowPaint::kCodeFont || IgnoreGraphicsFont;
  const std::size_t slot = 2 * static_cast<std::size_t>(own ? 0 : font) + (doubleHeight ? 1 : 0);
  TPieceFont &piece = pieceFonts_[slot]; // sized by BeginPaint, so references stay valid
  if (piece.Paint != paintCount_) {
    piece.Font = own ? terminal_->Font() : graphicsFont_;
    if (!own) {
      piece.Font.Name = charSetMap_.FontName(font);
    }
    piece.Font.CharSet = 1;
    if (doubleHeight) {
      piece.Font.Size *= 2;
    }
    piece.Paint = paintCount_;
  }
  return piece.Font;
}

// What painting the row kept in slot worked out last, if it is still kept; else the next record
// in turn, to be worked out again.
TIpVT100Emulator::TRowPaint &TIpVT100Emulator::RowPaintOf(int slot) {
  const int known = slotPaints_[static_cast<std::size_t>(slot)];
  if (known >= 0 && rowPaints_[static_cast<std::size_t>(known)].Slot == slot) {
    return rowPaints_[static_cast<std::size_t>(known)];
  }
  nextRowPaint_ = (nextRowPaint_ + 1) % rowPaints_.size();
  TRowPaint &paint = rowPaints_[nextRowPaint_];
  if (paint.Slot >= 0) {
    slotPaints_[static_cast<std::size_t>(paint.Slot)] = -1;
  }
  paint.Slot = slot;
  paint.Known = false;
  slotPaints_[static_cast<std::size_t>(slot)] = static_cast<int>(nextRowPaint_);
  return paint;
}

// There are twice as many records as screen rows, so the rows of one paint do not push each
// other out, and they are only allocated again when the screen grows or widens.
void TIpVT100Emulator::SizeRowPaints() {
  const TIpTerminalBuffer &b = *buffer_;
  if (slotPaints_.size() != static_cast<std::size_t>(b.SVRowCount())) {
    slotPaints_.assign(static_cast<std::size_t>(b.SVRowCount()), -1);
    for (TRowPaint &paint : rowPaints_) {
      paint.Slot = -1;
    }
  }
  if (rowPaints_.size() < 2 * static_cast<std::size_t>(b.RowCount()) || rowPaintCols_ < b.ColCount()) {
    rowPaints_.resize(std::max(rowPaints_.size(), 2 * static_cast<std::size_t>(b.RowCount())));
    rowPaintCols_ = b.ColCount();
    const auto cols = static_cast<std::size_t>(rowPaintCols_);
    for (TRowPaint &paint : rowPaints_) {
      paint.Cells.reserve(11 * cols);
      paint.Pieces.resize(cols);
      paint.Glyphs.resize(cols);
    }
    lookStarts_.resize(cols / 64 + 1);
  }
}

// A row is drawn from what painting it last time worked out, unless its cells, its line
// attribute, the columns asked for or the view changed since: after a scroll most rows are the
// same rows in other places.
TIpVT100Emulator::TRowPaint &TIpVT100Emulator::RowPaintFor(const TIpTerminalBuffer::TRowCells &cells,
                                                           std::uint8_t lineAttr, int from, int to) {
  const RowGeometry geo = GeometryOf(paintView_, lineAttr);
  const TRowPaint::TView view{from,
                              to,
                              geo.width,
                              geo.firstCol,
                              geo.offset,
                              lineAttr,
                              modes_.ReverseScreen ? 1 : 0,
                              charSetMap_.Generation()};
  TRowPaint &paint = RowPaintOf(cells.Slot);
  const auto first = static_cast<std::size_t>(from - 1);
  const auto n = static_cast<std::size_t>(to - from + 1);
  const std::uint8_t *copy = paint.Cells.data();
  if (!paint.Known || !(paint.View == view) || std::memcmp(copy, cells.Chars + first, n) != 0 ||
      std::memcmp(copy + n, cells.Sets + first, n) != 0 ||
      std::memcmp(copy + 2 * n, cells.Attrs + first, n) != 0 ||
      std::memcmp(copy + 3 * n, cells.Fores + first, 4 * n) != 0 ||
      std::memcmp(copy + 7 * n, cells.Backs + first, 4 * n) != 0 ||
      (cells.Codes == nullptr
           ? !paint.Codes.empty()
           : paint.Codes.size() != n || std::memcmp(paint.Codes.data(), cells.Codes + first, 4 * n) != 0)) {
    paint.Known = false; // until it is complete
    paint.View = view;
    WorkOutPieces(paint, cells);
    paint.Known = true;
  }
  return paint;
}

// Runs of cells of one look, each in pieces of one font, every byte replaced by its glyph: the
// pieces of the row's columns View.From .. View.To.
void TIpVT100Emulator::WorkOutPieces(TRowPaint &paint, const TIpTerminalBuffer::TRowCells &row) {
  const TRowPaint::TView &view = paint.View;
  const auto first = static_cast<std::size_t>(view.From - 1);
  const auto n = static_cast<std::size_t>(view.To - view.From + 1);
  const TIpTerminalBuffer::TRowCells cells{
      row.Chars + first, row.Sets + first,  row.Attrs + first,
      row.Fores + first, row.Backs + first, row.Codes != nullptr ? row.Codes + first : nullptr,
      row.Slot};
  if (cells.Codes != nullptr) {
    paint.Codes.assign(cells.Codes, cells.Codes + n);
  } else {
    paint.Codes.clear();
  }
  const int left = (view.From - view.FirstCol) * view.Width + view.Offset;
  paint.Cells.resize(11 * n);
  // A piece has at least one cell.
  if (paint.Pieces.size() < n) {
    paint.Pieces.resize(n);
  }
  if (paint.Glyphs.size() < n) {
    paint.Glyphs.resize(n);
  }
  if (lookStarts_.size() < n / 64 + 1) {
    lookStarts_.resize(n / 64 + 1);
  }
  std::uint8_t *copy = paint.Cells.data();
  std::uint8_t *glyphs = paint.Glyphs.data();
  std::uint64_t *starts = lookStarts_.data();
  const std::uint8_t top =
      TakeRow(cells, n, {copy, copy + n, copy + 2 * n, copy + 3 * n, copy + 7 * n, glyphs}, starts);
  if (cells.Codes != nullptr) {
    MarkCodeEdges(cells.Codes, n, starts);
  }
  // Plain locals: every byte stored below could alias a member as far as the compiler knows.
  const std::uint8_t *chars = cells.Chars;
  const std::uint8_t *sets = cells.Sets;
  const std::uint8_t *attrs = cells.Attrs;
  const std::uint32_t *fores = cells.Fores;
  const std::uint32_t *backs = cells.Backs;
  const char32_t *codes = cells.Codes;
  const unsigned reverseScreen = modes_.ReverseScreen ? 1 : 0;
  const int width = paint.View.Width;
  const std::array<std::uint16_t, 256> &limits = setLimits_;
  TRowPaint::Piece *pieces = paint.Pieces.data();
  TRowPaint::Piece *next = pieces;
  // Two loops, so that a row of bytes alone asks nothing of a cell's code point.
  const auto workOut = [&](auto withCodes) {
    for (std::size_t c = 0; c < n;) {
      const std::size_t end = NextStart(starts, c + 1);
      const std::uint8_t attr = attrs[c];
      // Reverse video, reverse screen and the selection each swap the colours.
      constexpr int kReverseBit = std::countr_zero(kAttrReverse);
      constexpr int kSelectedBit = std::countr_zero(kAttrSelected);
      const bool reversed = (((attr >> kReverseBit) ^ (attr >> kSelectedBit) ^ reverseScreen) & 1) != 0;
      TColor text = reversed ? backs[c] : fores[c];
      const TColor cell = reversed ? fores[c] : backs[c];
      if ((attr & kAttrInvisible) != 0) {
        text = cell;
      }
      const auto addPiece = [&](std::size_t at, std::size_t length, std::uint16_t font) {
        const int pieceLeft = left + static_cast<int>(at) * width;
        *next++ = {pieceLeft,
                   pieceLeft + static_cast<int>(length) * width,
                   text,
                   cell,
                   static_cast<std::uint16_t>(at),
                   static_cast<std::uint16_t>(length),
                   font,
                   attr};
      };
      // Cells at .. stop - 1, all bytes: drawn as they are or as the glyphs of their set's fonts.
      const auto addBytes = [&](std::size_t at, std::size_t stop) {
        const std::uint16_t limit = limits[sets[c]];
        if (top < limit || AllBelow(chars + at, static_cast<int>(stop - at), limit)) {
          addPiece(at, stop - at, TIpCharSetMapping::kDefaultFontIndex);
          return;
        }
        const TIpCharSetMapping::SetTable &table = *setTables_[sets[c] < setTables_.size() ? sets[c] : 0];
        for (std::size_t drawn = at; drawn < stop;) {
          const std::uint16_t font = table.Font[chars[drawn]];
          std::size_t k = drawn;
          for (; k < stop && table.Font[chars[k]] == font; ++k) {
            glyphs[k] = table.Glyph[chars[k]];
          }
          addPiece(drawn, k - drawn, font);
          drawn = k;
        }
      };
      // Cells holding a code point (a run of them, as the starts have their edges) are drawn
      // from the code points in the terminal's font.
      if (decltype(withCodes)::value && codes[c] != 0) {
        addPiece(c, end - c, TRowPaint::kCodeFont);
      } else {
        addBytes(c, end);
      }
      c = end;
    }
  };
  if (codes == nullptr) {
    workOut(std::false_type{});
  } else {
    workOut(std::true_type{});
  }
  paint.PieceCount = static_cast<int>(next - pieces);
}

void TIpVT100Emulator::DrawRowPaint(const TRowPaint &paint, int row, std::uint8_t lineAttr) {
  const TPaintView &v = paintView_;
  TTerminalCanvas &canvas = *v.Canvas;
  const bool doubleHeight = lineAttr == kLineDoubleHeightTop || lineAttr == kLineDoubleHeightBottom;
  const int top = v.CharHeight * (row - v.OriginRow);
  const int bottom = top + v.CharHeight * (doubleHeight ? 2 : 1);
  const std::uint8_t *glyphs = paint.Glyphs.data();
  // Null when the row has no code points, so its pieces are all glyphs.
  const char32_t *codes = paint.Codes.empty() ? nullptr : paint.Codes.data();
  // Pieces take turns between at most a few fonts: the last two of the paint are kept at hand,
  // by font and size.
  std::array<TKnownFont, 2> known = knownFonts_;
  // The canvas takes the rectangle as it is; only its sides change from piece to piece.
  CanvasRect rect{0, top, 0, bottom};
  const TRowPaint::Piece *end = paint.Pieces.data() + paint.PieceCount;
  const int size = doubleHeight ? 1 : 0;
  // Two loops, so that a row of bytes alone asks nothing of a piece's kind.
  const auto drawPieces = [&](auto withCodes) {
    for (const TRowPaint::Piece *piece = paint.Pieces.data(); piece != end; ++piece) {
      const int key = 2 * piece->Font + size;
      if (known[0].Key != key) {
        std::swap(known[0], known[1]);
        if (known[0].Key != key) {
          known[0] = {key, &PieceFont(piece->Font, doubleHeight)};
        }
      }
      TerminalFont &font = *known[0].Font;
      font.Color = piece->Text;
      rect.Left = piece->Left;
      rect.Right = piece->Right;
      if (withCodes && piece->Font == TRowPaint::kCodeFont) {
        canvas.DrawCodes(rect, font, piece->Text, piece->Cell, codes + piece->Glyph, piece->Count,
                         paint.View.Width);
      } else {
        canvas.DrawText(rect, font, piece->Text, piece->Cell, glyphs + piece->Glyph, piece->Count,
                        paint.View.Width);
      }
      if ((piece->Attr & (kAttrUnderline | kAttrStrikeThrough)) != 0) {
        DrawDecorations(canvas, piece->Attr, rect, piece->Text);
      }
    }
  };
  if (codes == nullptr) {
    drawPieces(std::false_type{});
  } else {
    drawPieces(std::true_type{});
  }
  knownFonts_ = known;
}

// The hidden phase of blinking: only the cells' background is painted.
void TIpVT100Emulator::PaintBackground(int row, int from, int to) {
  const TPaintView &v = paintView_;
  const RowGeometry geo = GeometryOf(v, lineAttrs_.Attr(row));
  const std::uint32_t *colors =
      modes_.ReverseScreen ? buffer_->GetLineForeColorPtr(row) : buffer_->GetLineBackColorPtr(row);
  const int top = v.CharHeight * (row - v.OriginRow);
  for (int first = from; first <= to;) {
    int last = first;
    while (last < to && colors[last] == colors[first - 1]) {
      ++last;
    }
    v.Canvas->FillRect({geo.width * (first - geo.firstCol) + geo.offset, top,
                        geo.width * (last + 1 - geo.firstCol) + geo.offset, top + v.CharHeight},
                       colors[first - 1]);
    first = last + 1;
  }
}

} // namespace loomway
