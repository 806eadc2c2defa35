#include "terminal/paint_geometry.h"
#include "terminal/vt100_emulator.h"

#include "terminal/paint_kernels.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace loomway {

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
    if (!paint_kernels::AnyBlinkCell(attrs, cols)) {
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
  paint_kernels::BlinkBits bits{};
  for (std::size_t k = 0; k < blinkRows_.size(); ++k) {
    paint_kernels::FindBlinkCells(blinkAttrs_.data() + k * static_cast<std::size_t>(cols), cols, bits);
    for (int c = paint_kernels::NextBit(bits, 0, cols, false); c < cols;) {
      const int end = paint_kernels::NextBit(bits, c, cols, true);
      blinkRegions_.push_back({blinkRows_[k], c + 1, end});
      c = paint_kernels::NextBit(bits, end, cols, false);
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
    DrawRowPaint(rowPaints_.For(b.RowCells(textRow), textAttr, from, to), textRow, textAttr);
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
  // What every row of this paint is drawn with: nothing a paint draws changes it.
  rowPaints_.Use({paintView_.CharWidth,
                  paintView_.OriginCol,
                  modes_.ReverseScreen ? 1 : 0,
                  charSetMap_.Generation(),
                  {setTables_.data(), setTables_.size(), setLimits_.data()}});
  try {
    const TIpTerminalBuffer &b = *buffer_;
    rowPaints_.Size(b.SVRowCount(), b.RowCount(), b.ColCount());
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
