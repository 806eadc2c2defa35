// A terminal control without a window: fixed cell size, a client area given in cells, and a
// host link that collects what the emulator sends. The replay tool and the tests use it; the
// Qt control is the real one.
#pragma once

#include "terminal/terminal_control.h"

#include <string>

namespace loomway {

// A canvas that draws nothing; its clip rectangle is whatever was set last.
class NullCanvas : public TerminalCanvas {
public:
  CanvasRect ClipRect() const override { return clip_; }
  void SetClipRect(const CanvasRect &r) override { clip_ = r; }
  void FillRect(const CanvasRect &, TColor) override {}
  void DrawText(const CanvasRect &, const TerminalFont &, TColor, TColor, const std::uint8_t *, std::size_t,
                int) override {}
  void DrawLine(int, int, int, TColor) override {}

private:
  CanvasRect clip_;
};

class HeadlessTerminal : public TerminalControl {
public:
  HeadlessTerminal();
  ~HeadlessTerminal() override;

  // Geometry: the client area is WindowCols x WindowRows cells (0 = as large as the screen).
  int CellWidth = 8;
  int CellHeight = 16;
  int WindowCols = 0;
  int WindowRows = 0;
  int ViewOriginCol = 1;
  int ViewOriginRow = 1;
  bool FreezeView = true;
  TColor BackgroundColor = 0x000000;
  TerminalFont TextFont;
  bool LocalEcho = false;
  // With a host link, answers and keys are collected in Sent; without, they are dropped.
  bool HostLink = false;
  std::string Sent;
  int Beeps = 0;
  int NumLockToggles = 0;
  // Repaint requests: how many, and the last one.
  int Invalidations = 0;
  CanvasRect LastInvalidated;

  // Applies the dimensions to the attached emulator's buffer, as the control's setters do.
  void SetRows(int rows);
  void SetScrollbackRows(int rows);
  // The canvas painting goes to; a NullCanvas until set.
  void SetCanvas(TerminalCanvas *canvas) { canvas_ = canvas != nullptr ? canvas : &nullCanvas_; }
  // Clips the canvas to the cells of the client area, as the control does before a paint.
  void ClipToClient();
  // Hands the attached emulator a block of host bytes, then paints what changed, as the control
  // does with each block it takes from its queue.
  void Receive(const std::uint8_t *data, std::size_t count);

  int CharWidth() const override { return CellWidth; }
  int CharHeight() const override { return CellHeight; }
  int OriginCol() const override { return ViewOriginCol; }
  int OriginRow() const override { return ViewOriginRow; }
  int ClientCols() const override;
  int ClientRows() const override;
  bool FreezeScrollBack() const override { return FreezeView; }
  TColor Color() const override { return BackgroundColor; }
  const TerminalFont &Font() const override { return TextFont; }
  TerminalCanvas &Canvas() override { return *canvas_; }
  int Columns() const override;
  void SetColumns(int columns) override;
  bool HalfDuplex() const override { return LocalEcho; }
  bool IsMasterTerminal() const override { return HostLink; }
  void SendToHost(std::string_view bytes) override;
  void Beep() override { ++Beeps; }
  void InvalidateRect(const CanvasRect &r) override {
    ++Invalidations;
    LastInvalidated = r;
  }
  void ToggleNumLock() override { ++NumLockToggles; }
  void CursorMoved(TIpTerminalBuffer &, int, int) override {}
  TIpTerminalEmulator *Emulator() const override { return emulator_; }
  void SetEmulator(TIpTerminalEmulator *emulator) override;

private:
  int Rows() const;

  TIpTerminalEmulator *emulator_ = nullptr;
  // Dimensions of the last emulator, handed to the next one (the control keeps them in its
  // internal emulator).
  int svRows_ = 0;
  int rows_ = 0;
  int cols_ = 0;
  NullCanvas nullCanvas_;
  TerminalCanvas *canvas_ = &nullCanvas_;
};

} // namespace loomway
