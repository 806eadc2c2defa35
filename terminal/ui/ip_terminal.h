#pragma once

#include <QAbstractScrollArea>
#include <QClipboard>
#include <QFont>
#include <QImage>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "terminal/shift_state.h"
#include "terminal/terminal_view.h"
#include "terminal/ui/qt_canvas.h"

namespace loomway {

// The terminal control: shows a view (TTerminalView, which holds the rules of the view, the
// selection, blinking, lazy painting and capture) in a scroll area, paints its emulator onto an
// offscreen image, keeps the caret on the cursor and turns key, mouse, bar and timer events into
// calls on the view. It shows a view of its own until it is given another.
class TIpCustomTerminal : public QAbstractScrollArea, public TTerminalViewHost {
  Q_OBJECT
public:
  explicit TIpCustomTerminal(QWidget *parent = nullptr);
  ~TIpCustomTerminal() override;

  // The view shown; nullptr goes back to the control's own.
  void ShowView(TTerminalView *view);
  TTerminalView &View() { return *view_; }
  const TTerminalView &View() const { return *view_; }

  // Queues bytes for the shown view and hands them to it on the window thread; safe on any
  // thread.
  void WriteString(std::string_view bytes);

  // Appearance.
  const TerminalFont &Font() const override { return font_; }
  void SetFont(const TerminalFont &font);
  // The Qt font a terminal font name stands for ("Terminal" is the control's own face drawn
  // through the code page 437 table).
  QFont QtFont(const TerminalFont &font) const;
  const QFont &QtTerminalFont() const { return qfont_; }
  // Tab and Backtab are keys for the host, not moves of the focus.
  bool WantAllKeys = true;

  // The selection to the clipboard, or to the X11 primary selection.
  void CopyToClipboard(QClipboard::Mode mode = QClipboard::Clipboard);
  // A mouse selection was made (the button went up on one).
  std::function<void()> OnSelected;

  // Events the main window handles. A key goes to OnKey when set, else to the view.
  std::function<void(const TKeyStroke &stroke)> OnKey;
  std::function<void(Qt::MouseButton button, TShiftState shift, const QPoint &pos)> OnMouseUp;
  std::function<void()> OnClick;

  // The canvas with every pending repaint done (tests and screenshots read it back).
  const QImage &CanvasImage();
  // Repaints the whole window into the canvas now (benchmarks).
  void PaintAllNow() {
    RepaintAll();
    CanvasImage();
  }
  // TTerminalViewHost: the viewport is the client area.
  int ClientWidth() const override;
  int ClientHeight() const override;
  void BarsChanged() override;
  void RepaintAll() override;
  void PaintEmulator(const std::function<void()> &paint) override;
  void CaretChanged() override { UpdateCaret(); }
  TTerminalCanvas &Canvas() override;
  void InvalidateRect(const CanvasRect &r) override;
  void Beep() override;
  void ToggleNumLock() override {}
  void EmulatorChanged() override;
  void ViewGone(TTerminalView &view) override;

protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void focusInEvent(QFocusEvent *event) override;
  void focusOutEvent(QFocusEvent *event) override;
  void scrollContentsBy(int, int) override {}
  bool focusNextPrevChild(bool next) override;
  void changeEvent(QEvent *event) override;

private:
  class CanvasAdapter;

  void TimerTick();
  void ComputeCellSize();
  void UpdateScrollBars();
  // Paints the part `rect` of the window into the canvas through the emulator.
  void PaintWindow(const QRect &rect);
  // Paints what was invalidated since the last paint.
  void FlushInvalid();
  void EnsureImage();
  QRect CaretRect() const;
  void UpdateCaret();
  // A bar's action: the view scrolls, then the bar is put back where the view is.
  void BarAction(int action, bool vertical);

  QImage image_;
  TQtCanvas canvas_;
  std::unique_ptr<CanvasAdapter> canvasAdapter_;
  TerminalFont font_;
  QFont qfont_;
  QRect invalid_;
  bool updatingBars_ = false;
  QTimer timer_;
  QRect caretRect_;
  // The control's own view, shown while it is given none; last, so that it goes first: its
  // emulator forgets it while the rest of the control is still whole.
  std::unique_ptr<TTerminalView> own_ = std::make_unique<TTerminalView>(this);
  TTerminalView *view_ = own_.get();
};

// The control as the main window places it; smart clicks hand the number under a click on.
class TIpTerminalEx : public TIpCustomTerminal {
  Q_OBJECT
public:
  explicit TIpTerminalEx(QWidget *parent = nullptr);
  bool SmartMouseClicks = false;
  std::function<void(TIpTerminalEx *sender, Qt::MouseButton button, TShiftState shift,
                     const std::string &text)>
      OnSmartMouseClick;
  std::string GetSmartMouseText(int row, int col) const { return View().GetSmartMouseText(row, col); }

protected:
  void mouseReleaseEvent(QMouseEvent *event) override;
};

} // namespace loomway
