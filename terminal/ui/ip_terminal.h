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

class TIpTerminalBuffer;
class TIpTerminalEmulator;

// The terminal control: shows the attached emulator's buffer in a scroll area, paints through
// the emulator onto an offscreen image, keeps the caret on the cursor, routes keys to the
// emulator and turns mouse, bar and timer events into calls on its view (TTerminalView), which
// holds the rules of the view, the selection, blinking, lazy painting and capture. Received
// bytes enter through WriteString from any thread and are handed to the window thread.
class TIpCustomTerminal : public QAbstractScrollArea, public TTerminalViewHost {
  Q_OBJECT
public:
  explicit TIpCustomTerminal(QWidget *parent = nullptr);
  ~TIpCustomTerminal() override;

  // Queues bytes for display; safe on any thread.
  void WriteString(std::string_view bytes);

  // The attached emulator, or nullptr while the control's own teletype is in use.
  TIpTerminalEmulator *Emulator() const override { return view_.Emulator(); }
  void SetEmulator(TIpTerminalEmulator *emulator) override;
  TIpTerminalEmulator &CurrentEmulator() const { return view_.CurrentEmulator(); }
  TIpTerminalBuffer *Buffer() const { return &view_.Buffer(); }

  // Geometry of the buffer.
  int Columns() const override { return view_.Columns(); }
  void SetColumns(int value) override { view_.SetColumns(value); }
  int Rows() const { return view_.Rows(); }
  void SetRows(int value) { view_.SetRows(value); }
  int ScrollbackRows() const { return view_.ScrollbackRows(); }
  void SetScrollbackRows(int value) { view_.SetScrollbackRows(value); }
  bool Scrollback() const { return view_.Scrollback(); }
  void SetScrollback(bool value) { view_.SetScrollback(value); }

  // Appearance.
  const TerminalFont &Font() const override { return font_; }
  void SetFont(const TerminalFont &font);
  // The Qt font a terminal font name stands for ("Terminal" is the control's own face drawn
  // through the code page 437 table).
  QFont QtFont(const TerminalFont &font) const;
  const QFont &QtTerminalFont() const { return qfont_; }
  TColor Color() const override { return color_; }
  void SetColor(TColor bbggrr);
  TIpCursorType CursorType() const { return view_.CursorType(); }
  void SetCursorType(TIpCursorType type) { view_.SetCursorType(type); }
  int BlinkTime() const { return view_.BlinkTime(); }
  void SetBlinkTime(int ms) { view_.SetBlinkTime(ms); }
  bool UseLazyDisplay() const { return view_.UseLazyDisplay; }
  void SetUseLazyDisplay(bool value) { view_.UseLazyDisplay = value; }
  bool WantAllKeys = true;
  bool HalfDuplexFlag = false;
  bool FreezeScrollBackFlag = true;
  int LazyByteDelay() const { return view_.LazyByteDelay(); }
  void SetLazyByteDelay(int value) { view_.SetLazyByteDelay(value); }
  int LazyTimeDelay() const { return view_.LazyTimeDelay(); }
  void SetLazyTimeDelay(int value) { view_.SetLazyTimeDelay(value); }

  // The view.
  int OriginCol() const override { return view_.OriginCol(); }
  int OriginRow() const override { return view_.OriginRow(); }
  void SetOriginCol(int value) { view_.SetOriginCol(value); }
  void SetOriginRow(int value) { view_.SetOriginRow(value); }
  int CharWidth() const override { return view_.CharWidth(); }
  int CharHeight() const override { return view_.CharHeight(); }
  int ClientCols() const override { return view_.ClientCols(); }
  int ClientRows() const override { return view_.ClientRows(); }
  int ClientFullCols() const { return view_.ClientFullCols(); }
  int ClientFullRows() const { return view_.ClientFullRows(); }
  bool HorzBarShown() const { return view_.HorzBarShown(); }
  bool VertBarShown() const { return view_.VertBarShown(); }

  // What the emulators read and call while they paint.
  bool FreezeScrollBack() const override { return FreezeScrollBackFlag; }
  bool HalfDuplex() const override { return HalfDuplexFlag; }
  TTerminalCanvas &Canvas() override;
  // The host link: the emulator's answers to the host's queries go here when it is set.
  std::function<void(std::string_view bytes)> OnSendToHost;
  bool IsMasterTerminal() const override { return static_cast<bool>(OnSendToHost); }
  void SendToHost(std::string_view bytes) override {
    if (OnSendToHost)
      OnSendToHost(bytes);
  }
  void Beep() override;
  void InvalidateRect(const CanvasRect &r) override;
  void ToggleNumLock() override {}
  void CursorMoved(TIpTerminalBuffer &sender, int row, int col) override;
  std::function<void(TIpTerminalBuffer &sender, int row, int col)> OnCursorMoved;

  // Selection and clipboard.
  bool HaveSelection() const { return view_.HaveSelection(); }
  // The selection to the clipboard, or to the X11 primary selection.
  void CopyToClipboard(QClipboard::Mode mode = QClipboard::Clipboard);
  // A mouse selection was made (the button went up on one).
  std::function<void()> OnSelected;
  void ClearSelection() { view_.ClearSelection(); }
  using SelectionRect = TRect;
  SelectionRect GetSelectionRect() const { return view_.GetSelectionRect(); }
  // The selected text as CopyToClipboard puts it on the clipboard: rows without trailing blanks,
  // joined by CR LF, none after the last.
  std::string SelectionText() const { return view_.SelectionText(); }

  // Raw capture of received bytes.
  // The printer port of received bytes; EndPrintJob ends the stream's job (a disconnect).
  TPrinterPort &Printer() { return view_.Printer(); }
  void EndPrintJob() { view_.EndPrintJob(); }
  // The rows that leave the screen, for a text log (TTerminalView::OnScreenLine).
  void SetOnScreenLine(std::function<void(std::string_view line)> call) {
    view_.OnScreenLine = std::move(call);
  }
  void StartScreenLines() { view_.StartScreenLines(); }
  void EndScreenLines() { view_.EndScreenLines(); }

  TIpCaptureMode Capture() const { return view_.Capture(); }
  void SetCapture(TIpCaptureMode mode) { view_.SetCapture(mode); }
  const std::string &CaptureFile() const { return view_.CaptureFile(); }
  void SetCaptureFile(const std::string &name) { view_.SetCaptureFile(name); }

  // Events the main window handles. Key codes are virtual keys; shift is 1 shift, 2 alt, 4 ctrl.
  std::function<void(int &key, TShiftState shift)> OnKeyDown;
  // A typed character (a code point); only those up to U+00FF go on to the emulator.
  std::function<void(char32_t &key)> OnKeyPress;
  std::function<void(Qt::MouseButton button, TShiftState shift, const QPoint &pos)> OnMouseUp;
  std::function<void()> OnClick;
  // The screen's columns or rows changed (the emulator's 80/132 switch among them).
  std::function<void(int columns, int rows)> OnSizeChanged;

  // The canvas with every pending repaint done (tests and screenshots read it back).
  const QImage &CanvasImage();
  // Repaints the whole window into the canvas now (benchmarks).
  void PaintAllNow() {
    RepaintAll();
    CanvasImage();
  }
  // The keyboard's scrolling of the view.
  void ScrollPageUp() { view_.ScrollPageUp(); }
  void ScrollPageDown() { view_.ScrollPageDown(); }
  void ScrollToOldest() { view_.ScrollToOldest(); }
  void ScrollToLive() { view_.ScrollToLive(); }
  void ReturnToScreen() { view_.ReturnToScreen(); }

  // Processes queued bytes now instead of waiting for the posted hand-over.
  void FlushData() { view_.HandleData(); }

  // TTerminalViewHost: the viewport is the client area.
  int ClientWidth() const override;
  int ClientHeight() const override;
  void BarsChanged() override;
  void RepaintAll() override;
  void PaintEmulator(const std::function<void()> &paint) override;
  void CaretChanged() override { UpdateCaret(); }
  void GridSizeChanged(int columns, int rows) override {
    if (OnSizeChanged)
      OnSizeChanged(columns, rows);
  }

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
  const TTerminalView &View() const { return view_; }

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
  TColor color_ = 0x000000;
  QRect invalid_;
  bool updatingBars_ = false;
  QTimer timer_;
  QRect caretRect_;
  // Last, so that it goes first: the attached emulator forgets this control while the rest of
  // it is still whole.
  TTerminalView view_{*this};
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
