// Small pieces of painting shared by the emulators: pixels to cells, the scroll-position shift
// of changed rows, and the underline and strike-through lines.
#pragma once

#include "terminal/terminal_buffer.h"
#include "terminal/terminal_control.h"

namespace loomway {

// Rows and columns of the cells under the canvas's clip rectangle; false without a terminal or
// before the cell size is known.
bool ClipToCells(TerminalControl *terminal, TRect &cells);

// Unless the terminal freezes the view, changed rows are shifted by the scroll position (and
// the last one by one more).
void ShiftByScrollPosition(TerminalControl *terminal, int &top, int &bottom);

inline bool RowInStore(const TIpTerminalBuffer &b, int row) {
  return row <= b.RowCount() && row > b.RowCount() - b.SVRowCount();
}

// Underline two pixels above the cell's bottom, strike-through across its middle.
void DrawDecorations(TerminalCanvas &canvas, std::uint8_t attr, const CanvasRect &r, TColor color);

} // namespace loomway
