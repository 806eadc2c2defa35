// Small pieces of painting shared by the emulators: pixels to cells, the geometry of a row with
// its line attribute, the scroll-position shift of changed rows, and the underline and
// strike-through lines.
#pragma once

#include "terminal/line_attr_array.h"
#include "terminal/terminal_buffer.h"
#include "terminal/terminal_control.h"

namespace loomway {

// Rows and columns of the cells under the canvas's clip rectangle; false without a terminal or
// before the cell size is known.
bool ClipToCells(TTerminalControl *terminal, TRect &cells);

// Unless the terminal freezes the view, changed rows are shifted by the scroll position (and
// the last one by one more).
void ShiftByScrollPosition(TTerminalControl *terminal, int &top, int &bottom);

// Cell width, first visible buffer column and x offset of a row: lines with a line attribute
// have cells of twice the width, and an even origin column starts inside their first cell.
struct RowGeometry {
  int width;
  int firstCol;
  int offset;
};

// Of a view that has the terminal's CharWidth and OriginCol.
template <class View> RowGeometry GeometryOf(const View &v, std::uint8_t lineAttr) {
  if (lineAttr == kLineNormal) {
    return {v.CharWidth, v.OriginCol, 0};
  }
  return {2 * v.CharWidth, (v.OriginCol - 1) / 2 + 1, v.OriginCol % 2 == 1 ? 0 : -v.CharWidth};
}

inline bool RowInStore(const TIpTerminalBuffer &b, int row) {
  return row <= b.RowCount() && row > b.RowCount() - b.SVRowCount();
}

// The rows a lazy paint repaints: every screen row when a full repaint is pending (from column
// 1 to ColCount, changed = false), else the rows of the buffer's changed rectangle (changed =
// true, columns as the buffer counts them). Pending changes are taken in both cases.
template <class PaintRow>
void PaintChangedRows(TIpTerminalBuffer &b, TTerminalControl *terminal, bool &fullRepaint,
                      PaintRow paintRow) {
  TRect r;
  if (fullRepaint) {
    fullRepaint = false;
    for (int row = 1; row <= b.RowCount(); ++row) {
      paintRow(row, 1, b.ColCount(), false);
    }
    while (b.GetInvalidRect(r)) {
    }
    return;
  }
  while (b.GetInvalidRect(r)) {
    ShiftByScrollPosition(terminal, r.Top, r.Bottom);
    for (int row = r.Top; row <= r.Bottom; ++row) {
      paintRow(row, r.Left, r.Right, true);
    }
  }
}

// Underline two pixels above the cell's bottom, strike-through across its middle.
inline void DrawDecorations(TTerminalCanvas &canvas, std::uint8_t attr, const CanvasRect &r, TColor color) {
  if ((attr & kAttrUnderline) != 0) {
    canvas.DrawLine(r.Left, r.Right, r.Bottom - 2, color);
  }
  if ((attr & kAttrStrikeThrough) != 0) {
    canvas.DrawLine(r.Left, r.Right, (r.Bottom - r.Top) / 2 + r.Top, color);
  }
}

} // namespace loomway
