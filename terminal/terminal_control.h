// What an emulator needs of the terminal control that shows it: the cell grid and the view's
// origin, colours and font, the canvas, the host link, the bell and repaint requests. The
// terminal's view (TTerminalView) implements it, asking its window for what only a window has.
#pragma once

#include "terminal/terminal_canvas.h"

#include <string_view>

namespace loomway {

class TIpTerminalBuffer;
class TIpTerminalEmulator;

class TTerminalControl {
public:
  virtual ~TTerminalControl() = default;

  // Cell size in pixels.
  virtual int CharWidth() const = 0;
  virtual int CharHeight() const = 0;
  // Buffer column and external row shown in the window's top-left cell (both start at 1).
  virtual int OriginCol() const = 0;
  virtual int OriginRow() const = 0;
  // Cells that fit the client area from the origin on, a partly visible last cell counted.
  virtual int ClientCols() const = 0;
  virtual int ClientRows() const = 0;
  // Position of the vertical scroll bar; painting shifts rows by it unless FreezeScrollBack.
  virtual int VertScrollPos() const { return OriginRow() - 1; }
  virtual bool FreezeScrollBack() const = 0;

  // Background of the area outside the grid, and the font the text is drawn in (its Color is
  // the default text colour). The TTY emulator follows both; the VT100 emulator draws with Font.
  virtual TColor Color() const = 0;
  virtual const TerminalFont &Font() const = 0;
  virtual TTerminalCanvas &Canvas() = 0;

  // Screen width in columns; the VT100 emulator switches it between 80 and 132.
  virtual int Columns() const = 0;
  virtual void SetColumns(int columns) = 0;

  // Typed characters are shown locally too.
  virtual bool HalfDuplex() const = 0;
  // True only while a host link exists; answers to host queries are sent only then.
  virtual bool IsMasterTerminal() const = 0;
  // Hands bytes to the host link; without one they are dropped.
  virtual void SendToHost(std::string_view bytes) = 0;

  // The information sound.
  virtual void Beep() = 0;
  // Marks a pixel rectangle for repainting without erasing; ignored while there is no window.
  virtual void InvalidateRect(const CanvasRect &r) = 0;
  // Flips the keyboard's Num Lock toggle state (the emulator uses Num Lock as PF1 and puts the
  // toggle back). A control that cannot change it may do nothing.
  virtual void ToggleNumLock() = 0;
  // The buffer's cursor moved (external row and column).
  virtual void CursorMoved(TIpTerminalBuffer &sender, int row, int col) = 0;

  // The attached emulator. SetEmulator detaches the old one, links the new one (which calls back
  // SetEmulator with the same value: that call must do nothing) and hands the new buffer the
  // old buffer's stored rows, rows and columns, in that order.
  virtual TIpTerminalEmulator *Emulator() const = 0;
  virtual void SetEmulator(TIpTerminalEmulator *emulator) = 0;
};

} // namespace loomway
