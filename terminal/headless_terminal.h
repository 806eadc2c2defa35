// A window for a terminal view without a screen: a client area given in cells of a fixed size,
// a canvas that may draw nowhere, and counts of what a window would do (bells, repaints). The
// replay tool and the tests use it; the Qt control is the real one.
#pragma once

#include "terminal/terminal_view.h"

#include <string>

namespace loomway {

class HeadlessTerminal : public TTerminalViewHost {
public:
  // Cells are 8 x 16 pixels.
  HeadlessTerminal();
  ~HeadlessTerminal() override;
  HeadlessTerminal(const HeadlessTerminal &) = delete;
  HeadlessTerminal &operator=(const HeadlessTerminal &) = delete;

  // The view, which the emulators link to: origin, bars, selection, data hand-over and tick,
  // as the control runs them.
  TTerminalView &View() { return view_; }
  const TTerminalView &View() const { return view_; }

  // Resizes the client area to width x height pixels, or to cols x rows whole cells; 0 keeps
  // that side as large as the screen.
  void SetClientSize(int width, int height);
  void SetWindow(int cols, int rows) { SetClientSize(cols * kCellWidth, rows * kCellHeight); }
  TerminalFont TextFont;
  // Gives the view a host link: answers and keys are collected in Sent.
  void LinkHost();
  std::string Sent;
  int Beeps = 0;
  int NumLockToggles = 0;
  // Repaint requests: how many, and the last one.
  int Invalidations = 0;
  CanvasRect LastInvalidated;

  // The view's dimension setters.
  void SetRows(int rows) { view_.SetRows(rows); }
  void SetScrollbackRows(int rows) { view_.SetScrollbackRows(rows); }
  // The canvas painting goes to; a NullCanvas until set.
  void SetCanvas(TTerminalCanvas *canvas) { canvas_ = canvas != nullptr ? canvas : &nullCanvas_; }
  // Clips the canvas to the text rectangle, as the control does before an emulator paint.
  void ClipToClient();
  // Hands the attached emulator a block of host bytes through the printer port, then paints
  // what changed, as the control does with each block it takes from its queue.
  void Receive(const std::uint8_t *data, std::size_t count);

  // TTerminalViewHost: nothing is painted unless a caller paints, so repaints are dropped and
  // emulator paints run at once on the clipped canvas.
  int ClientWidth() const override;
  int ClientHeight() const override;
  void BarsChanged() override {}
  void RepaintAll() override {}
  void PaintEmulator(const std::function<void()> &paint) override;
  void CaretChanged() override {}
  const TerminalFont &Font() const override { return TextFont; }
  TTerminalCanvas &Canvas() override { return *canvas_; }
  void InvalidateRect(const CanvasRect &r) override {
    ++Invalidations;
    LastInvalidated = r;
  }
  void Beep() override { ++Beeps; }
  void ToggleNumLock() override { ++NumLockToggles; }

private:
  static constexpr int kCellWidth = 8;
  static constexpr int kCellHeight = 16;

  int width_ = 0;
  int height_ = 0;
  NullCanvas nullCanvas_;
  TTerminalCanvas *canvas_ = &nullCanvas_;
  // Last, so that it goes first: the attached emulator forgets it while the rest is whole.
  TTerminalView view_{this};
};

} // namespace loomway
