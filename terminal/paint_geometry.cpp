/*
 * Converts the canvas's pixel clip into buffer rows and columns, and adds the scroll position to
 * rows the buffer reports as changed.
 */
#include "terminal/paint_geometry.h"

namespace loomway {

bool ClipToCells(TTerminalControl *terminal, TRect &cells) {
  if (terminal == nullptr || terminal->CharWidth() <= 0 || terminal->CharHeight() <= 0) {
    return false;
  }
  const CanvasRect clip = terminal->Canvas().ClipRect();
  const int cw = terminal->CharWidth();
  const int ch = terminal->CharHeight();
  cells.Left = clip.Left / cw + terminal->OriginCol();
  // Right and Bottom come from the last pixel inside the clip: a clip 16 pixels wide with 8-pixel
  // cells covers origin columns +0 and +1, not +2.
  cells.Right = terminal->OriginCol() + (clip.Right - 1) / cw;
  cells.Top = clip.Top / ch + terminal->OriginRow();
  cells.Bottom = terminal->OriginRow() + (clip.Bottom - 1) / ch;
  ShiftByScrollPosition(terminal, cells.Top, cells.Bottom);
  return true;
}

void ShiftByScrollPosition(TTerminalControl *terminal, int &top, int &bottom) {
  if (terminal != nullptr && !terminal->FreezeScrollBack()) {
    const int pos = terminal->VertScrollPos();
    top += pos;
    bottom += pos + 1;
  }
}

} // namespace loomway
