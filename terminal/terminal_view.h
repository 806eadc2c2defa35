// The terminal control's rules without a window: which part of the buffer the client area
// shows and how the scroll bars move it, the hand-over of received bytes and of dimensions
// between emulators, the 100 ms tick (blinking, lazy painting, the caret's blink), mouse
// selection with its highlight and text, smart clicks and raw capture. The Qt control and
// HeadlessTerminal each own one and supply the window through TTerminalViewHost.
#pragma once

#include "terminal/printer_port.h"
#include "terminal/queues.h"
#include "terminal/raw_capture.h"
#include "terminal/shift_state.h"
#include "terminal/terminal_buffer.h"
#include "terminal/terminal_control.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace loomway {

class TIpTerminalEmulator;
class TTerminalView;

enum class TIpCursorType { ctNone, ctUnderline, ctBlock };

// Origin rows (the external row shown in the window's top row) the view may take.
struct TOriginRowRange {
  int Lowest = 1;
  int Highest = 1;
};

// A scroll bar's range, page and position; vertical positions are origin rows less 1,
// horizontal ones origin columns less 1.
struct TScrollBarState {
  int Minimum = 0;
  int Maximum = 0;
  int PageStep = 1;
  int Value = 0;
};

// windowRows: whole rows the window shows; rows: screen rows; storedRows: scrollback plus
// screen. A window shorter than the screen keeps to the screen until scrollback is on. The
// highest origin always shows the last screen row: at the window's bottom when the window is
// shorter than the screen, else with the first screen row at the top (origin 1).
TOriginRowRange OriginRowRange(int windowRows, int rows, int storedRows, bool scrollback);
TScrollBarState VerticalBar(int windowRows, int rows, int storedRows, bool scrollback, int originRow);

// A key as the window hands it over once: its virtual-key code (0 for a key without one), the
// code the emulator reads (the key with its keypad and repeat marks; 0 for a modifier key or
// none), the shift state, and the character it types (-1 for none).
struct TKeyStroke {
  int Key = 0;
  std::uint16_t Code = 0;
  TShiftState Shift = 0;
  int Typed = -1;
};

// What a scroll bar asks for: a line or a page either way, or anything else (thumb moves,
// whose new position arrives through SetOriginRow or SetOriginCol).
enum class TScrollAction { LineUp, LineDown, PageUp, PageDown, Other };

// What only a window has, for the view it shows: its client area, painting, the caret, the
// bell, the font and the keyboard's Num Lock. A view shown by no window draws nowhere.
class TTerminalViewHost {
public:
  virtual ~TTerminalViewHost() = default;

  // Size of the client area in pixels, scroll bars excluded.
  virtual int ClientWidth() const = 0;
  virtual int ClientHeight() const = 0;
  // The bars to show (HorzBarShown, HasVertBar) or their ranges and positions changed.
  virtual void BarsChanged() = 0;
  // The view moved or the grid changed: every cell is to be painted again.
  virtual void RepaintAll() = 0;
  // Runs a lazy or blink paint of the emulator on the canvas clipped to the text rectangle,
  // then puts the caret back (also when the paint fails).
  virtual void PaintEmulator(const std::function<void()> &paint) = 0;
  // The caret's shape or blink phase changed.
  virtual void CaretChanged() = 0;
  // The font the text is drawn in (its Color is the default text colour), and the canvas.
  virtual const TerminalFont &Font() const = 0;
  virtual TTerminalCanvas &Canvas() = 0;
  // Marks a pixel rectangle for repainting without erasing.
  virtual void InvalidateRect(const CanvasRect &r) = 0;
  virtual void Beep() = 0;
  // Flips the keyboard's Num Lock toggle; a window that cannot may do nothing.
  virtual void ToggleNumLock() = 0;
  // Another emulator is shown: its cells are measured again.
  virtual void EmulatorChanged() {}
  // The view is going: a window showing it shows it no more.
  virtual void ViewGone(TTerminalView & /*view*/) {}
};

// The control the emulators link to: the geometry and settings they read are kept here, what
// only a window has is asked of the host.
class TTerminalView : public TTerminalControl {
public:
  // The tick's period; blinking and lazy painting count in it.
  static constexpr int kTickMs = 100;

  explicit TTerminalView(TTerminalViewHost *host = nullptr);
  TTerminalView(const TTerminalView &) = delete;
  TTerminalView &operator=(const TTerminalView &) = delete;
  ~TTerminalView() override;

  // The window showing the view, or nullptr for none. The new host measures the cells
  // (SetCellSize) once it shows the view.
  void SetHost(TTerminalViewHost *host);
  bool HasHost() const { return host_ != &detached_; }

  // ---- Emulators

  // The attached emulator, or nullptr while the control's own teletype is in use.
  TIpTerminalEmulator *Emulator() const override;
  TIpTerminalEmulator &CurrentEmulator() const { return *current_; }
  TIpTerminalBuffer &Buffer() const;
  // Attaches an emulator (nullptr: the own teletype) and hands it the last buffer's stored
  // rows, rows and columns; the host measures the cells again.
  void SetEmulator(TIpTerminalEmulator *emulator) override;

  // A key with no one else to decide it: the emulator translates it and takes what it types.
  void Key(const TKeyStroke &stroke);

  // ---- What the emulators read and call besides the geometry

  // Painting shifts changed rows by the scroll position unless the view is frozen (the default).
  bool FreezeScrollBack() const override { return freezeScrollBack_; }
  void SetFreezeScrollBack(bool value) { freezeScrollBack_ = value; }
  // Typed characters are shown locally too.
  bool HalfDuplex() const override { return halfDuplex_; }
  void SetHalfDuplex(bool value) { halfDuplex_ = value; }
  // Background of the area outside the grid.
  TColor Color() const override { return color_; }
  void SetColor(TColor bbggrr);
  // The emulator's answers to the host's queries go here; without it they are dropped.
  std::function<void(std::string_view bytes)> OnSendToHost;
  bool IsMasterTerminal() const override { return static_cast<bool>(OnSendToHost); }
  void SendToHost(std::string_view bytes) override;
  // The screen's columns or rows changed (the emulator's 80/132 switch among them).
  std::function<void(int columns, int rows)> OnSizeChanged;
  const TerminalFont &Font() const override { return host_->Font(); }
  TTerminalCanvas &Canvas() override { return host_->Canvas(); }
  void InvalidateRect(const CanvasRect &r) override { host_->InvalidateRect(r); }
  void Beep() override { host_->Beep(); }
  void ToggleNumLock() override { host_->ToggleNumLock(); }
  void CursorMoved(TIpTerminalBuffer & /*sender*/, int /*row*/, int /*col*/) override {}

  // ---- Grid and view

  int Columns() const override;
  void SetColumns(int value) override;
  int Rows() const;
  void SetRows(int value);
  int ScrollbackRows() const;
  void SetScrollbackRows(int value);
  bool Scrollback() const { return scrollback_; }
  void SetScrollback(bool value);

  int CharWidth() const override { return charWidth_; }
  int CharHeight() const override { return charHeight_; }
  // A new cell size lays the grid out again and repaints everything.
  void SetCellSize(int width, int height);
  int OriginCol() const override { return originCol_; }
  int OriginRow() const override { return originRow_; }
  void SetOriginCol(int value);
  void SetOriginRow(int value);
  int ClientCols() const override { return clientCols_; }
  int ClientRows() const override { return clientRows_; }
  int ClientFullCols() const { return clientFullCols_; }
  int ClientFullRows() const { return clientFullRows_; }
  // Whole rows the window has room for, whether or not the screen fills them.
  int WindowRows() const;
  // The window is too narrow (too short) for the screen.
  bool HorzBarShown() const { return hBarShown_; }
  bool VertBarShown() const { return vBarShown_; }
  // A vertical bar also runs over the scrollback while the window holds the whole screen.
  bool HasVertBar() const;
  TScrollBarState HorzBar() const;
  TScrollBarState VertBar() const;
  // The cells' part of the client area; the rest is filled with the control's colour.
  CanvasRect TextRect() const;

  // Lays the grid out for the client area's size and shows the bars it needs.
  void UpdateGeometry();
  // The client area changed size: lay out again and keep a scrolled view against the end.
  void Resized();
  // A bar's line or page step; scrolling up from the top of a short window opens the
  // scrollback and moving back into the screen closes it.
  void ScrollRows(TScrollAction action);
  // The keyboard's scrolling: a page up or down (into the stored rows too), the oldest stored
  // row, or back to the live screen.
  void ScrollPageUp();
  void ScrollPageDown();
  void ScrollToOldest();
  void ScrollToLive();
  // A key went to the host: a view into the stored rows goes back to the live screen.
  void ReturnToScreen() {
    if (originRow_ < 1)
      ScrollToLive();
  }
  void ScrollColumns(TScrollAction action);

  // ---- Received bytes and painting

  // Queues bytes for display; safe on any thread. Answers true when the host must arrange a
  // call of HandleData on the window thread (one call covers every write before it).
  bool Write(std::string_view bytes);
  // Captures, processes and (unless UseLazyDisplay) paints every queued byte.
  void HandleData();
  // How many bytes HandleData has taken so far.
  std::uint64_t BytesHandled() const { return bytesHandled_; }
  // Paints the part rect of the client area on the host's canvas: the fillers in the control's
  // colour, the cells through the emulator.
  void PaintWindow(const CanvasRect &rect);

  bool UseLazyDisplay = false;
  int LazyByteDelay() const { return lazyByteDelay_; }
  void SetLazyByteDelay(int value);
  int LazyTimeDelay() const { return lazyTimeDelay_; }
  void SetLazyTimeDelay(int value);
  int BlinkTime() const { return blinkTime_; }
  void SetBlinkTime(int ms);
  bool BlinkPhase() const { return blinkPhase_; }

  // One 100 ms tick: blinking text, lazy painting and the caret's blink (only while focused).
  void Tick(bool focused);
  // While a drag holds the left button, each tick scrolls towards a mouse outside the client
  // area and extends the selection to it (pixels of the client area).
  void AutoScroll(int x, int y);

  // ---- Caret

  TIpCursorType CursorType() const { return cursorType_; }
  void SetCursorType(TIpCursorType type);
  // The caret's pixels, empty when it falls outside the client area or has no shape.
  CanvasRect CaretRect() const;
  bool CaretOn() const { return caretOn_; }
  // Shows the caret at once and starts its blink again (a key, focus).
  void RestartCaretBlink();

  // ---- Selection

  bool Selecting() const { return selecting_; }
  bool HaveSelection() const { return haveSelection_; }
  // The selection as a stream of cells: from column Left of row Top to column Right of row
  // Bottom, inclusive (scrollback rows are 0 and below); all 0 when there is none.
  TRect GetSelectionRect() const { return sel_; }
  // The left button went down at pixel (x, y): a new drag from that cell selects nothing yet.
  void MouseDown(int x, int y);
  // Extends the selection to the cell under (x, y) while dragging.
  void MouseMove(int x, int y);
  // The left button came up: the drag ends, the selection stays.
  void MouseUp();
  // Esc during a drag: the selection goes and the drag ends.
  void CancelSelection();
  void ClearSelection();
  // The selected cells' text as UTF-8 (bytes from 0x80 as their Latin-1 characters), each row
  // ending in CR LF; blanks and full widths kept.
  std::string SelectionText() const;
  // The run of digits through the cell, or "" when the cell holds no digit.
  std::string GetSmartMouseText(int row, int col) const;
  // What a smart click reports: the digits under a selection that stayed in one column, or
  // nothing when it spans columns.
  std::optional<std::string> SmartClickText() const;

  // ---- Printer port

  // Media-copy sequences in received bytes; off until the owner turns it on.
  TPrinterPort &Printer() { return printer_; }
  // The stream ended: every queued byte is handled, then an open print job is finished.
  void EndPrintJob();

  // ---- Screen lines (the text of a session log)

  // From StartScreenLines to EndScreenLines, receives each row that leaves the screen for good
  // as its ScreenRowText: a row scrolled up off the top of the scroll region (whether or not it
  // goes into the scrollback), and the rows down to the last with text when the whole screen is
  // cleared or reset. Rows that already stood above the cursor at the start are left out.
  std::function<void(std::string_view line)> OnScreenLine;
  // Queued bytes are handled first.
  void StartScreenLines();
  // Handles the queued bytes, then hands on the rows still on the screen down to the last with
  // text, and stops.
  void EndScreenLines();

  // ---- Raw capture

  TIpCaptureMode Capture() const { return capture_.Mode(); }
  void SetCapture(TIpCaptureMode mode) { capture_.SetMode(mode); }
  const std::string &CaptureFile() const { return capture_.FileName(); }
  void SetCaptureFile(const std::string &name) { capture_.SetFileName(name); }

private:
  // Sets an origin already clamped; the grid is laid out and painted again when it moved.
  void MoveOrigin(int &origin, int value);
  void PaintLazily();
  void ClampToCells(int &x, int &y) const;
  void ExtendSelection(int x, int y);
  void SetRowSelected(int row, int fromCol, int toCol, bool on);
  void InvalidateRow(int row);
  // Routes the current buffer's leaving rows to OnScreenLine.
  void HookRowsLeaving();

  // Stands in for a window while none shows the view.
  class TDetachedHost : public TTerminalViewHost {
  public:
    int ClientWidth() const override { return 0; }
    int ClientHeight() const override { return 0; }
    void BarsChanged() override {}
    void RepaintAll() override {}
    void PaintEmulator(const std::function<void()> & /*paint*/) override {}
    void CaretChanged() override {}
    const TerminalFont &Font() const override { return font_; }
    TTerminalCanvas &Canvas() override { return canvas_; }
    void InvalidateRect(const CanvasRect & /*r*/) override {}
    void Beep() override {}
    void ToggleNumLock() override {}

  private:
    TerminalFont font_;
    NullCanvas canvas_;
  };

  TDetachedHost detached_;
  TTerminalViewHost *host_ = &detached_;
  std::unique_ptr<TIpTerminalEmulator> internal_;
  TIpTerminalEmulator *current_ = nullptr;
  bool linking_ = false;

  TaaByteQueue queue_;
  std::atomic<bool> dataPosted_{false};
  std::string block_;
  std::uint64_t bytesHandled_ = 0;

  int charWidth_ = 0, charHeight_ = 0;
  int originCol_ = 1, originRow_ = 1;
  int clientCols_ = 0, clientRows_ = 0, clientFullCols_ = 0, clientFullRows_ = 0;
  bool hBarShown_ = false, vBarShown_ = false;
  bool scrollback_ = false;
  bool freezeScrollBack_ = true;
  bool halfDuplex_ = false;
  TColor color_ = 0x000000;

  int blinkTime_ = 500, blinkElapsed_ = 0;
  bool blinkPhase_ = false;
  int lazyByteDelay_ = 200, lazyTimeDelay_ = 100, lazyBytes_ = 0, lazyTime_ = 0;

  TIpCursorType cursorType_ = TIpCursorType::ctBlock;
  bool caretOn_ = true;
  int caretElapsed_ = 0;

  bool selecting_ = false;
  int anchorCol_ = 0, anchorRow_ = 0;
  TRect sel_;
  bool haveSelection_ = false;
  bool selectionPainted_ = false; // the rectangle's cells carry the highlight

  TRawCapture capture_;
  TPrinterPort printer_;
  bool screenLines_ = false;
  int linesShownBefore_ = 0;
};

} // namespace loomway
