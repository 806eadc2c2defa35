/*
 * Runs a teletype-style emulator over the shared terminal buffer. ProcessBlock writes each byte of
 * 0x20 or more as a character and acts on five control bytes. KeyPress sends keys back, with
 * backspace sent as DEL. FollowColors runs first in both LazyPaint and Paint, so the buffer's
 * default colours track the terminal's colour and font colour and set fullRepaint_ when they
 * change. PaintRow splits a row into runs of cells with equal colours and attributes and draws
 * each run with one DrawText call.
 */
#include "terminal/tty_emulator.h"

#include "terminal/paint_geometry.h"

#include <algorithm>

namespace loomway {

TIpTTYEmulator::TIpTTYEmulator() : TIpTerminalEmulator("dumb") {
  HookCursorMoved();
}

void TIpTTYEmulator::ProcessBlock(const std::uint8_t *data, std::size_t count) {
  TIpTerminalBuffer &b = *buffer_;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t ch = data[i];
    // Every byte from 0x20 up is written as a glyph, DEL and the high half included, so only bytes
    // below 0x20 reach the switch.
    if (ch >= 0x20) {
      b.WriteChar(ch);
      continue;
    }
    switch (ch) {
    case 0x07:
      if (terminal_ != nullptr) {
        terminal_->Beep();
      }
      break;
    case 0x08: b.DoBackspace(); break;
    case 0x09: b.DoHorzTab(); break;
    case 0x0A: b.DoLineFeed(); break;
    case 0x0D: b.DoCarriageReturn(); break;
    // Any other control byte, ESC included, is dropped with no effect.
    default: break;
    }
  }
}

void TIpTTYEmulator::KeyPress(std::uint8_t &ch) {
  if (ch == 0x08) {
    ch = 0x7F; // a teletype erases with DEL
  }
  SendChar(ch, true);
}

void TIpTTYEmulator::ClearScreen() {
  buffer_->EraseScreen();
}
void TIpTTYEmulator::ClearAll() {
  buffer_->ClearAll();
}

bool TIpTTYEmulator::NeedsUpdate() {
  // A repaint is due when the content changed, when new colours were followed, or when only the
  // cursor moved.
  return buffer_->HasDisplayChanged() || fullRepaint_ || buffer_->HasCursorMoved();
}

void TIpTTYEmulator::FollowColors() {
  if (terminal_ == nullptr) {
    return;
  }
  const TColor back = terminal_->Color();
  const TColor fore = terminal_->Font().Color;
  TIpTerminalBuffer &b = *buffer_;
  if (back != b.BackColor() || fore != b.ForeColor()) {
    // Changing the defaults recolours the cells that had the old ones.
    b.SetDefBackColor(back);
    b.SetBackColor(back);
    b.SetDefForeColor(fore);
    b.SetForeColor(fore);
    fullRepaint_ = true;
  }
}

bool TIpTTYEmulator::LazyPaint() {
  FollowColors();
  PaintChangedRows(*buffer_, terminal_, fullRepaint_,
                   [this](int row, int from, int to, bool) { PaintRow(row, from, to); });
  return false;
}

void TIpTTYEmulator::Paint() {
  FollowColors();
  TRect cells;
  if (!ClipToCells(terminal_, cells)) {
    return;
  }
  for (int row = cells.Top; row <= cells.Bottom; ++row) {
    PaintRow(row, cells.Left, cells.Right);
  }
}

void TIpTTYEmulator::PaintRow(int row, int from, int to) {
  if (terminal_ == nullptr) {
    return;
  }
  TTerminalControl &t = *terminal_;
  TIpTerminalBuffer &b = *buffer_;
  const int originCol = t.OriginCol();
  const int originRow = t.OriginRow();
  // Rows outside the visible band or not held in the buffer draw nothing.
  if (row < originRow || row >= originRow + t.ClientRows() || !RowInStore(b, row)) {
    return;
  }
  if (to < originCol || from >= originCol + t.ClientCols()) {
    return;
  }
  // Columns are 1-based here, so from=0 with originCol=1 becomes 1, and to is cut to the buffer
  // width.
  from = std::max({from, originCol, 1});
  to = std::min({to, originCol + t.ClientCols(), b.ColCount()});
  const std::uint8_t *chars = b.GetLineCharPtr(row);
  const std::uint8_t *attrs = b.GetLineAttrPtr(row);
  const std::uint32_t *fores = b.GetLineForeColorPtr(row);
  const std::uint32_t *backs = b.GetLineBackColorPtr(row);
  const int cw = t.CharWidth();
  const int top = t.CharHeight() * (row - originRow);
  const int bottom = top + t.CharHeight();
  TTerminalCanvas &canvas = t.Canvas();
  font_ = t.Font();
  for (int first = from; first <= to;) {
    // c0 is the 0-based index of column first in the line arrays.
    const int c0 = first - 1;
    int last = first;
    // The run grows while the next cell's colours and attribute match its first cell's. With to=10
    // and all cells equal, first=3 gives last=10 and n=8.
    while (last < to && fores[last] == fores[c0] && backs[last] == backs[c0] && attrs[last] == attrs[c0]) {
      ++last;
    }
    const std::uint8_t attr = attrs[c0];
    // Reverse and selected cancel each other, so a selected reverse cell shows its plain colours.
    const bool reversed = ((attr & kAttrReverse) != 0) != ((attr & kAttrSelected) != 0);
    TColor text = reversed ? backs[c0] : fores[c0];
    TColor cell = reversed ? fores[c0] : backs[c0];
    TColor brush = cell;
    // Invisible cells draw their text in the cell colour. Bold brightens the text, or the
    // background when the cell is reversed.
    if ((attr & kAttrInvisible) != 0) {
      text = cell;
    } else if ((attr & kAttrBold) != 0) {
      if (reversed) {
        brush = Brighten(cell);
      } else {
        text = Brighten(text);
      }
    }
    const int left = cw * (first - originCol);
    const int n = last - first + 1;
    const CanvasRect rect{left, top, left + cw * n, bottom};
    std::copy(chars + c0, chars + c0 + n, text_.begin());
    font_.Color = text;
    canvas.DrawText(rect, font_, text, brush, text_.data(), static_cast<std::size_t>(n), cw);
    DrawDecorations(canvas, attr, rect, text);
    first = last + 1;
  }
}

} // namespace loomway
