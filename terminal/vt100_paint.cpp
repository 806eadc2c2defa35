#include "terminal/paint_geometry.h"
#include "terminal/vt100_emulator.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace loomway {

namespace {

// Cell width, first visible buffer column and x offset of a row: lines with a line attribute
// have cells of twice the width, and an even origin column starts inside their first cell.
struct RowGeometry {
  int width;
  int firstCol;
  int offset;
};

RowGeometry GeometryOf(const TTerminalControl &t, std::uint8_t lineAttr) {
  if (lineAttr == kLineNormal) {
    return {t.CharWidth(), t.OriginCol(), 0};
  }
  return {2 * t.CharWidth(), (t.OriginCol() - 1) / 2 + 1, t.OriginCol() % 2 == 1 ? 0 : -t.CharWidth()};
}

// One bit per cell of a row, cell c in bit c % 64 of word c / 64.
using BlinkBits = std::array<std::uint64_t, (TIpTerminalBuffer::kMaxColCount + 63) / 64>;

// Most rows have no blinking cell: a plain pass over the row tells.
bool AnyBlinkCell(const std::uint8_t *attrs, int cols) {
  std::uint8_t all = 0;
  for (int c = 0; c < cols; ++c) {
    all |= attrs[c];
  }
  return (all & kAttrBlink) != 0;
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

// The end (exclusive, at most limit) of the run of cells that look like cell c0: the same
// attributes, character set and colours. Eight cells are compared at a time; in the eight where
// the run ends, the first differing byte of the attributes and character sets and the first
// differing colour pair tell where.
int RunEnd(const std::uint8_t *attrs, const std::uint8_t *sets, const std::uint32_t *fores,
           const std::uint32_t *backs, int c0, int limit) {
  const auto load = [](const void *at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
  };
  constexpr std::uint64_t kBytes = 0x0101010101010101ULL;
  constexpr std::uint64_t kPairs = 0x0000000100000001ULL;
  int c = c0 + 1;
  if constexpr (std::endian::native == std::endian::little) {
    const std::uint64_t attr = attrs[c0] * kBytes;
    const std::uint64_t set = sets[c0] * kBytes;
    const std::uint64_t fore = fores[c0] * kPairs;
    const std::uint64_t back = backs[c0] * kPairs;
    for (; c + 8 <= limit; c += 8) {
      const std::uint64_t bytes = (load(attrs + c) ^ attr) | (load(sets + c) ^ set);
      int end = bytes != 0 ? std::countr_zero(bytes) / 8 : 8;
      for (int k = 0; k < end; k += 2) {
        const std::uint64_t pair = (load(fores + c + k) ^ fore) | (load(backs + c + k) ^ back);
        if (pair != 0) {
          end = std::min(end, k + std::countr_zero(pair) / 32);
          break;
        }
      }
      if (end < 8) {
        return c + end;
      }
    }
  }
  while (c < limit && attrs[c] == attrs[c0] && sets[c] == sets[c0] && fores[c] == fores[c0] &&
         backs[c] == backs[c0]) {
    ++c;
  }
  return c;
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
    const std::uint8_t *attrs = b.GetLineAttrPtr(row);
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
  if (terminal_ == nullptr) {
    return;
  }
  const TTerminalControl &t = *terminal_;
  TIpTerminalBuffer &b = *buffer_;
  if (row < t.OriginRow() || row >= t.OriginRow() + t.ClientRows() || !RowInStore(b, row)) {
    return;
  }
  const std::uint8_t lineAttr = lineAttrs_.Attr(row);
  if (lineAttr != kLineNormal && !bufferColumns) {
    from = (from - 1) / 2 + 1;
    to = (to - 1) / 2 + 1;
  }
  int f = t.OriginCol();
  int g = f + t.ClientCols();
  if (lineAttr != kLineNormal) {
    f = (t.OriginCol() - 1) / 2 + 1;
    g = (t.OriginCol() + t.ClientCols() - 1) / 2 + 1;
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
}

const TIpCharSetMapping::SetTable *TIpVT100Emulator::SetTableOf(std::uint8_t charSet) {
  if (setTablesGeneration_ != charSetMap_.Generation() || !setTablesKnown_) {
    for (std::size_t i = 0; i < kCharSetNames.size(); ++i) {
      setTables_[i] = charSetMap_.Table(kCharSetNames[i]);
    }
    setTablesGeneration_ = charSetMap_.Generation();
    setTablesKnown_ = true;
  }
  return setTables_[charSet < kCharSetNames.size() ? charSet : 0];
}

// The font of a piece: the terminal's own, or the graphics font under the piece's font name;
// twice the size on double-height lines. Each is built once per paint (the terminal's font may
// have changed since the last one); the caller sets its colour.
TerminalFont &TIpVT100Emulator::PieceFont(std::uint16_t font, bool doubleHeight) {
  const bool own = font == TIpCharSetMapping::kDefaultFontIndex || IgnoreGraphicsFont;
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
// in turn, to be worked out again. There are twice as many records as screen rows, so the rows
// of one paint do not push each other out, and they are only allocated again when the screen
// grows or widens.
TIpVT100Emulator::TRowPaint &TIpVT100Emulator::RowPaintOf(int slot) {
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
      paint.Pieces.reserve(cols);
      paint.Glyphs.reserve(cols);
    }
  }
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

// A row is drawn from what painting it last time worked out, unless its cells, its line
// attribute, the columns asked for or the view changed since: after a scroll most rows are the
// same rows in other places.
TIpVT100Emulator::TRowPaint &TIpVT100Emulator::RowPaintFor(const TIpTerminalBuffer::TRowCells &cells,
                                                           std::uint8_t lineAttr, int from, int to) {
  const RowGeometry geo = GeometryOf(*terminal_, lineAttr);
  TRowPaint &paint = RowPaintOf(cells.Slot);
  const auto first = static_cast<std::size_t>(from - 1);
  const auto n = static_cast<std::size_t>(to - from + 1);
  const bool same =
      paint.Known && paint.From == from && paint.To == to && paint.Width == geo.width &&
      paint.FirstCol == geo.firstCol && paint.Offset == geo.offset && paint.LineAttr == lineAttr &&
      paint.ReverseScreen == modes_.ReverseScreen && paint.MapGeneration == charSetMap_.Generation() &&
      std::memcmp(paint.Cells.data(), cells.Chars + first, n) == 0 &&
      std::memcmp(paint.Cells.data() + n, cells.Sets + first, n) == 0 &&
      std::memcmp(paint.Cells.data() + 2 * n, cells.Attrs + first, n) == 0 &&
      std::memcmp(paint.Cells.data() + 3 * n, cells.Fores + first, 4 * n) == 0 &&
      std::memcmp(paint.Cells.data() + 7 * n, cells.Backs + first, 4 * n) == 0 &&
      (cells.Codes == nullptr
           ? paint.Codes.empty()
           : paint.Codes.size() == n && std::memcmp(paint.Codes.data(), cells.Codes + first, 4 * n) == 0);
  if (same) {
    return paint;
  }
  paint.Known = false; // until it is complete
  paint.From = from;
  paint.To = to;
  paint.Width = geo.width;
  paint.FirstCol = geo.firstCol;
  paint.Offset = geo.offset;
  paint.LineAttr = lineAttr;
  paint.ReverseScreen = modes_.ReverseScreen;
  paint.MapGeneration = charSetMap_.Generation();
  paint.Cells.resize(11 * n);
  std::memcpy(paint.Cells.data(), cells.Chars + first, n);
  std::memcpy(paint.Cells.data() + n, cells.Sets + first, n);
  std::memcpy(paint.Cells.data() + 2 * n, cells.Attrs + first, n);
  std::memcpy(paint.Cells.data() + 3 * n, cells.Fores + first, 4 * n);
  std::memcpy(paint.Cells.data() + 7 * n, cells.Backs + first, 4 * n);
  if (cells.Codes != nullptr) {
    paint.Codes.assign(cells.Codes + first, cells.Codes + first + n);
  } else {
    paint.Codes.clear();
  }
  paint.Pieces.clear();
  // The glyphs start as the characters, which most sets draw as they are.
  paint.Glyphs.assign(cells.Chars + first, cells.Chars + first + n);
  // Runs of cells of one look, each in pieces of one font, every byte replaced by its glyph.
  for (int start = from; start <= to;) {
    const int c0 = start - 1;
    const int last = RunEnd(cells.Attrs, cells.Sets, cells.Fores, cells.Backs, c0, to);
    const std::uint8_t attr = cells.Attrs[c0];
    const bool reversed =
        (((attr & kAttrReverse) != 0) != modes_.ReverseScreen) != ((attr & kAttrSelected) != 0);
    TColor text = reversed ? cells.Backs[c0] : cells.Fores[c0];
    const TColor cell = reversed ? cells.Fores[c0] : cells.Backs[c0];
    if ((attr & kAttrInvisible) != 0) {
      text = cell;
    }
    const TIpCharSetMapping::SetTable *table = SetTableOf(cells.Sets[c0]);
    auto addPiece = [&](int at, int count, std::uint16_t font) {
      const int left = (at - geo.firstCol) * geo.width + geo.offset;
      paint.Pieces.push_back({at, count, left, left + count * geo.width, text, cell, font, attr});
    };
    // Cells at..at + count - 1 whose characters are in the character plane.
    auto addBytes = [&](int at, int count) {
      const std::uint8_t *bytes = cells.Chars + at - 1;
      if (table == nullptr || AllBelow(bytes, count, table->DrawnAsItIsBelow)) {
        addPiece(at, count, TIpCharSetMapping::kDefaultFontIndex);
        return;
      }
      std::uint8_t *glyphs = paint.Glyphs.data() + (at - from);
      for (int drawn = 0; drawn < count;) {
        const std::uint16_t font = table->Font[bytes[drawn]];
        int end = drawn;
        for (; end < count && table->Font[bytes[end]] == font; ++end) {
          glyphs[end] = table->Glyph[bytes[end]];
        }
        addPiece(at + drawn, end - drawn, font);
        drawn = end;
      }
    };
    if (cells.Codes == nullptr) {
      addBytes(start, last - start + 1);
    } else {
      // Characters beyond the byte range go in pieces of their own, in the terminal's font.
      for (int c = start; c <= last;) {
        const bool code = cells.Codes[c - 1] != 0;
        int end = c + 1;
        while (end <= last && (cells.Codes[end - 1] != 0) == code) {
          ++end;
        }
        if (code) {
          addPiece(c, end - c, TRowPaint::kCodeFont);
        } else {
          addBytes(c, end - c);
        }
        c = end;
      }
    }
    start = last + 1;
  }
  paint.Known = true;
  return paint;
}

void TIpVT100Emulator::DrawRowPaint(const TRowPaint &paint, int row, std::uint8_t lineAttr) {
  TTerminalControl &t = *terminal_;
  TTerminalCanvas &canvas = t.Canvas();
  const bool doubleHeight = lineAttr == kLineDoubleHeightTop || lineAttr == kLineDoubleHeightBottom;
  const int top = t.CharHeight() * (row - t.OriginRow());
  const int bottom = top + t.CharHeight() * (doubleHeight ? 2 : 1);
  // Pieces of a row take turns between at most a few fonts: the last two are kept at hand.
  struct Known {
    int font = -1;
    TerminalFont *drawFont = nullptr;
  } known[2];
  for (const TRowPaint::Piece &piece : paint.Pieces) {
    const bool codes = piece.Font == TRowPaint::kCodeFont;
    const std::uint16_t fontIndex = codes ? TIpCharSetMapping::kDefaultFontIndex : piece.Font;
    if (known[0].font != fontIndex) {
      std::swap(known[0], known[1]);
      if (known[0].font != fontIndex) {
        known[0] = {fontIndex, &PieceFont(fontIndex, doubleHeight)};
      }
    }
    TerminalFont &font = *known[0].drawFont;
    font.Color = piece.Text;
    const CanvasRect rect{piece.Left, top, piece.Right, bottom};
    const auto at = static_cast<std::size_t>(piece.First - paint.From);
    if (codes) {
      canvas.DrawCodes(rect, font, piece.Text, piece.Cell, paint.Codes.data() + at,
                       static_cast<std::size_t>(piece.Count), paint.Width);
    } else {
      canvas.DrawText(rect, font, piece.Text, piece.Cell, paint.Glyphs.data() + at,
                      static_cast<std::size_t>(piece.Count), paint.Width);
    }
    if ((piece.Attr & (kAttrUnderline | kAttrStrikeThrough)) != 0) {
      DrawDecorations(canvas, piece.Attr, rect, piece.Text);
    }
  }
}

// The hidden phase of blinking: only the cells' background is painted.
void TIpVT100Emulator::PaintBackground(int row, int from, int to) {
  TTerminalControl &t = *terminal_;
  const RowGeometry geo = GeometryOf(t, lineAttrs_.Attr(row));
  const std::uint32_t *colors =
      modes_.ReverseScreen ? buffer_->GetLineForeColorPtr(row) : buffer_->GetLineBackColorPtr(row);
  const int top = t.CharHeight() * (row - t.OriginRow());
  for (int first = from; first <= to;) {
    int last = first;
    while (last < to && colors[last] == colors[first - 1]) {
      ++last;
    }
    t.Canvas().FillRect({geo.width * (first - geo.firstCol) + geo.offset, top,
                         geo.width * (last + 1 - geo.firstCol) + geo.offset, top + t.CharHeight()},
                        colors[first - 1]);
    first = last + 1;
  }
}

} // namespace loomway
