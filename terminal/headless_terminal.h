// A terminal control without a window: the control's own view rules (TTerminalView) over a
// client area given in cells of a fixed size, and a host link that collects what the emulator
// sends. The replay tool and the tests use it; the Qt control is the real one.
#pragma once

#include "terminal/terminal_view.h"

#include <string>

namespace loomway {

// A canvas that draws nothing; its clip rectangle is whatever was set last.
class NullCanvas : public TTerminalCanvas {
public:
  CanvasRect ClipRect() const override { return clip_; }
  void SetClipRect(const CanvasRect &r) override { clip_ = r; }
  void FillRect(const CanvasRect &, TColor) override {}
  void DrawText(const CanvasRect &, const TerminalFont &, TColor, TColor, const std::uint8_t *, std::size_t,
                int) override {}
  void DrawCodes(const CanvasRect &, const TerminalFont &, TColor, TColor, const char32_t *, std::size_t,
                 int) override {}
  void DrawLine(int, int, int, TColor) override {}

private:
  CanvasRect clip_;
};

class HeadlessTerminal : public TTerminalViewHost {
public:
  // Cells are 8 x 16 pixels.
  HeadlessTerminal();
  ~HeadlessTerminal() override;

  // The view: origin, bars, selection, data hand-over and tick, as the control runs them.
  TTerminalView &View() { return view_; }
  const TTerminalView &View() const { return view_; }

  // Resizes the client area to width x height pixels, or to cols x rows whole cells; 0 keeps
  // that side as large as the screen.
  void SetClientSize(int width, int height);
  void SetWindow(int cols, int rows) { SetClientSize(cols * kCellWidth, rows * kCellHeight); }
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

  // The control's dimension setters.
  void SetRows(int rows) { view_.SetRows(rows); }
  void SetScrollbackRows(int rows) { view_.SetScrollbackRows(rows); }
  // The canvas painting goes to; a NullCanvas until set.
  void SetCanvas(TTerminalCanvas *canvas) { canvas_ = canvas != nullptr ? canvas : &nullCanvas_; }
  // Clips the canvas to the text rectangle, as the control does before an emulator paint.
  void ClipToClient();
  // Hands the attached emulator a block of host bytes through the printer port, then paints
  // what changed, as the control does with each block it takes from its queue.
  void Receive(const std::uint8_t *data, std::size_t count);

  // TTerminalControl, answered by the view.
  int CharWidth() const override { return view_.CharWidth(); }
  int CharHeight() const override { return view_.CharHeight(); }
  int OriginCol() const override { return view_.OriginCol(); }
  int OriginRow() const override { return view_.OriginRow(); }
  int ClientCols() const override { return view_.ClientCols(); }
  int ClientRows() const override { return view_.ClientRows(); }
  int Columns() const override { return view_.Columns(); }
  void SetColumns(int columns) override { view_.SetColumns(columns); }
  TIpTerminalEmulator *Emulator() const override { return view_.Emulator(); }
  void SetEmulator(TIpTerminalEmulator *emulator) override;

  // TTerminalControl, answered here.
  bool FreezeScrollBack() const override { return FreezeView; }
  TColor Color() const override { return BackgroundColor; }
  const TerminalFont &Font() const override { return TextFont; }
  TTerminalCanvas &Canvas() override { return *canvas_; }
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

  // TTerminalViewHost: nothing is painted unless a caller paints, so repaints are dropped and
  // emulator paints run at once on the clipped canvas.
  int ClientWidth() const override;
  int ClientHeight() const override;
  void BarsChanged() override {}
  void RepaintAll() override {}
  void PaintEmulator(const std::function<void()> &paint) override;
  void CaretChanged() override {}

private:
  static constexpr int kCellWidth = 8;
  static constexpr int kCellHeight = 16;

  int width_ = 0;
  int height_ = 0;
  NullCanvas nullCanvas_;
  TTerminalCanvas *canvas_ = &nullCanvas_;
  // Last, so that it goes first: the attached emulator forgets this terminal while the rest
  // of it is still whole.
  TTerminalView view_{*this};
};

} // namespace loomway
