#include "terminal/paint_geometry.h"
#include "terminal/vt100_emulator.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace loomway {

namespace {

constexpr std::string_view kDefaultFont = "<Default>";

// Cell width, first visible buffer column and x offset of a row: lines with a line attribute
// have cells of twice the width, and an even origin column starts inside their first cell.
struct RowGeometry {
  int width;
  int firstCol;
  int offset;
};

RowGeometry GeometryOf(const TerminalControl &t, std::uint8_t lineAttr) {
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

} // namespace

void TIpVT100Emulator::SetTerminal(TerminalControl *value) {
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
  // A changed rectangle is in buffer columns, also on double-width rows.
  PaintChangedRows(*buffer_, terminal_, fullRepaint_, [this](int row, int from, int to, bool changed) {
    PaintRow(row, from, to, changed, true);
  });
  return false;
}

void TIpVT100Emulator::Paint() {
  TRect cells;
  if (!ClipToCells(terminal_, cells)) {
    return;
  }
  for (int row = cells.Top; row <= cells.Bottom; ++row) {
    PaintRow(row, cells.Left, cells.Right, false, true);
  }
}

void TIpVT100Emulator::BlinkPaint(bool on) {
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
  const TerminalControl &t = *terminal_;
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
  const std::uint8_t *sets = b.GetLineCharSetPtr(textRow);
  const std::uint8_t *attrs = b.GetLineAttrPtr(textRow);
  const std::uint32_t *fores = b.GetLineForeColorPtr(textRow);
  const std::uint32_t *backs = b.GetLineBackColorPtr(textRow);
  runs_.clear();
  for (int first = from; first <= to;) {
    const int c0 = first - 1;
    int last = first;
    while (last < to && fores[last] == fores[c0] && backs[last] == backs[c0] && attrs[last] == attrs[c0] &&
           sets[last] == sets[c0]) {
      ++last;
    }
    runs_.push_back({first, last, fores[c0], backs[c0], attrs[c0], sets[c0]});
    first = last + 1;
  }
  try {
    PaintRuns(textRow);
  } catch (...) {
    // A failed draw is dropped; the next paint tries again.
  }
}

void TIpVT100Emulator::PaintRuns(int row) {
  TerminalControl &t = *terminal_;
  TerminalCanvas &canvas = t.Canvas();
  const std::uint8_t lineAttr = lineAttrs_.Attr(row);
  const bool doubleHeight = lineAttr == kLineDoubleHeightTop || lineAttr == kLineDoubleHeightBottom;
  const int top = t.CharHeight() * (row - t.OriginRow());
  const int bottom = top + t.CharHeight() * (doubleHeight ? 2 : 1);
  const RowGeometry geo = GeometryOf(t, lineAttr);
  const std::uint8_t *chars = buffer_->GetLineCharPtr(row);
  for (const TPaintRun &run : runs_) {
    const bool reversed =
        (((run.Attr & kAttrReverse) != 0) != modes_.ReverseScreen) != ((run.Attr & kAttrSelected) != 0);
    TColor text = reversed ? run.Back : run.Fore;
    const TColor cell = reversed ? run.Fore : run.Back;
    if ((run.Attr & kAttrInvisible) != 0) {
      text = cell;
    }
    const int n = run.Last - run.First + 1;
    const std::string_view setName = kCharSetNames[run.CharSet < kCharSetNames.size() ? run.CharSet : 0];
    charSetMap_.GenerateDrawScript(
        setName,
        std::string_view(reinterpret_cast<const char *>(chars + run.First - 1), static_cast<std::size_t>(n)));
    int drawn = 0;
    while (charSetMap_.GetNextDrawCommand(fontName_, pieceText_)) {
      const int pieceLen = static_cast<int>(pieceText_.size());
      const int left = (run.First - geo.firstCol + drawn) * geo.width + geo.offset;
      const CanvasRect rect{left, top, left + pieceLen * geo.width, bottom};
      const TerminalFont &base = (fontName_ == kDefaultFont || IgnoreGraphicsFont) ? t.Font() : graphicsFont_;
      drawFont_ = base;
      if (&base == &graphicsFont_) {
        drawFont_.Name = fontName_;
      }
      drawFont_.Color = text;
      drawFont_.CharSet = 1;
      if (doubleHeight) {
        drawFont_.Size *= 2;
      }
      canvas.DrawText(rect, drawFont_, text, cell, reinterpret_cast<const std::uint8_t *>(pieceText_.data()),
                      pieceText_.size(), geo.width);
      DrawDecorations(canvas, run.Attr, rect, text);
      drawn += pieceLen;
    }
  }
}

// The hidden phase of blinking: only the cells' background is painted.
void TIpVT100Emulator::PaintBackground(int row, int from, int to) {
  TerminalControl &t = *terminal_;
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
