#pragma once

#include <QAbstractScrollArea>
#include <QFont>
#include <QImage>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "terminal/shift_state.h"
#include "terminal/terminal_control.h"
#include "terminal/ui/qt_canvas.h"

namespace loomway {

class TaaByteQueue;
class TIpTerminalBuffer;
class TIpTerminalEmulator;

enum class TIpCursorType { ctNone, ctUnderline, ctBlock };
enum class TIpCaptureMode { cmOff, cmOn, cmAppend };

// The terminal control: shows the attached emulator's buffer in a scroll area, paints through
// the emulator onto an offscreen canvas, keeps the caret on the cursor, makes text blink, routes
// keys to the emulator and selects text with the mouse. Received bytes enter through
// WriteString from any thread and are handed to the window thread.
class TIpCustomTerminal : public QAbstractScrollArea, public TerminalControl {
  Q_OBJECT
public:
  explicit TIpCustomTerminal(QWidget *parent = nullptr);
  ~TIpCustomTerminal() override;

  // Queues bytes for display; safe on any thread.
  void WriteString(std::string_view bytes);

  // The attached emulator, or nullptr while the control's own teletype is in use.
  TIpTerminalEmulator *Emulator() const override;
  void SetEmulator(TIpTerminalEmulator *emulator) override;
  TIpTerminalEmulator &CurrentEmulator() const { return *current_; }
  TIpTerminalBuffer *Buffer() const;

  // Geometry of the buffer.
  int Columns() const override;
  void SetColumns(int value) override;
  int Rows() const;
  void SetRows(int value);
  int ScrollbackRows() const;
  void SetScrollbackRows(int value);
  bool Scrollback() const { return scrollback_; }
  void SetScrollback(bool value);

  // Appearance.
  const TerminalFont &Font() const override { return font_; }
  void SetFont(const TerminalFont &font);
  // The Qt font a terminal font name stands for ("Terminal" is the control's own face drawn
  // through the code page 437 table).
  QFont QtFont(const TerminalFont &font) const;
  const QFont &QtTerminalFont() const { return qfont_; }
  TColor Color() const override { return color_; }
  void SetColor(TColor bbggrr);
  TIpCursorType CursorType() const { return cursorType_; }
  void SetCursorType(TIpCursorType type);
  int BlinkTime() const { return blinkTime_; }
  void SetBlinkTime(int ms);
  bool UseLazyDisplay = false;
  bool WantAllKeys = true;
  bool HalfDuplexFlag = false;
  bool FreezeScrollBackFlag = true;
  int LazyByteDelay() const { return lazyByteDelay_; }
  void SetLazyByteDelay(int value);
  int LazyTimeDelay() const { return lazyTimeDelay_; }
  void SetLazyTimeDelay(int value);

  // The view.
  int OriginCol() const override { return originCol_; }
  int OriginRow() const override { return originRow_; }
  void SetOriginCol(int value);
  void SetOriginRow(int value);
  int CharWidth() const override { return charWidth_; }
  int CharHeight() const override { return charHeight_; }
  int ClientCols() const override { return clientCols_; }
  int ClientRows() const override { return clientRows_; }
  int ClientFullCols() const { return clientFullCols_; }
  int ClientFullRows() const { return clientFullRows_; }
  bool HorzBarShown() const { return hBarShown_; }
  bool VertBarShown() const { return vBarShown_; }

  // What the emulators read and call while they paint.
  bool FreezeScrollBack() const override { return FreezeScrollBackFlag; }
  bool HalfDuplex() const override { return HalfDuplexFlag; }
  int VertScrollPos() const override { return originRow_ - 1; }
  TerminalCanvas &Canvas() override;
  bool IsMasterTerminal() const override { return false; }
  void SendToHost(std::string_view) override {} // no host link of its own
  void Beep() override;
  void InvalidateRect(const CanvasRect &r) override;
  void ToggleNumLock() override {}
  void CursorMoved(TIpTerminalBuffer &sender, int row, int col) override;
  std::function<void(TIpTerminalBuffer &sender, int row, int col)> OnCursorMoved;

  // Selection and clipboard.
  bool HaveSelection() const { return haveSelection_; }
  void CopyToClipboard();
  void ClearSelection();
  struct SelectionRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
  };
  SelectionRect GetSelectionRect() const { return sel_; }
  // The selected text as CopyToClipboard puts it on the clipboard (rows end in CR LF).
  std::string SelectionText() const;

  // Raw capture of received bytes.
  TIpCaptureMode Capture() const { return captureMode_; }
  void SetCapture(TIpCaptureMode mode);
  const std::string &CaptureFile() const { return captureFile_; }
  void SetCaptureFile(const std::string &name);

  // Events the main window handles. Key codes are virtual keys; shift is 1 shift, 2 alt, 4 ctrl.
  std::function<void(int &key, TShiftState shift)> OnKeyDown;
  std::function<void(char &key)> OnKeyPress;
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
  // Processes queued bytes now instead of waiting for the posted hand-over.
  void FlushData() { HandleData(); }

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

  void HandleData();
  void TimerTick();
  void ComputeCellSize();
  void UpdateGeometry();
  void UpdateScrollBars();
  QRect TextRect() const;
  // Whole rows the window has room for, whether or not the screen fills them.
  int WindowRows() const;
  // Paints the part `rect` of the window into the canvas through the emulator.
  void PaintWindow(const QRect &rect);
  // Paints what was invalidated since the last paint.
  void FlushInvalid();
  void RepaintAll();
  // Runs a lazy or blink paint of the emulator with the canvas clipped to the text.
  void EmulatorPaint(const std::function<void()> &paint);
  void EnsureImage();
  QRect CaretRect() const;
  void UpdateCaret();
  void ExtendSelection(QPoint pos);
  void SetRowsSelected(int row, int fromCol, int toCol, bool on);
  void InvalidateRow(int row);
  QPoint ClampToCells(QPoint pos) const;
  void VerticalAction(int action);
  void HorizontalAction(int action);
  void WriteCapture(const uint8_t *data, size_t count);

  std::unique_ptr<TIpTerminalEmulator> internal_;
  TIpTerminalEmulator *current_ = nullptr;
  bool linking_ = false;

  std::mutex queueMutex_;
  std::unique_ptr<TaaByteQueue> queue_;
  std::atomic<bool> dataPosted_{false};
  std::string block_;

  QImage image_;
  TQtCanvas canvas_;
  std::unique_ptr<CanvasAdapter> canvasAdapter_;
  TerminalFont font_;
  QFont qfont_;
  TColor color_ = 0x000000;
  QRect invalid_;

  int charWidth_ = 0, charHeight_ = 0;
  int originCol_ = 1, originRow_ = 1;
  int clientCols_ = 0, clientRows_ = 0, clientFullCols_ = 0, clientFullRows_ = 0;
  bool hBarShown_ = false, vBarShown_ = false;
  bool scrollback_ = false;
  bool updatingBars_ = false;

  QTimer timer_;
  int blinkTime_ = 500, blinkElapsed_ = 0;
  bool blinkPhase_ = false;
  int lazyByteDelay_ = 200, lazyTimeDelay_ = 100, lazyBytes_ = 0, lazyTime_ = 0;

  TIpCursorType cursorType_ = TIpCursorType::ctBlock;
  QRect caretRect_;
  bool caretOn_ = true;
  int caretElapsed_ = 0;

  bool selecting_ = false;
  int anchorCol_ = 0, anchorRow_ = 0;
  SelectionRect sel_;
  bool haveSelection_ = false;
  bool haveSelectionPainted_ = false; // the rectangle's cells carry the highlight
  QPoint lastMousePos_;

  TIpCaptureMode captureMode_ = TIpCaptureMode::cmOff;
  std::string captureFile_ = "RIDIZUVIV.ADU";
  std::FILE *capture_ = nullptr;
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
  std::string GetSmartMouseText(int row, int col) const;

protected:
  void mouseReleaseEvent(QMouseEvent *event) override;
};

} // namespace loomway
