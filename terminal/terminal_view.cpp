/*
 * Keeps the terminal's view state without a window: the origin row and column, the laid-out client
 * cells and which bars show, recomputed by UpdateGeometry after each change of size, origin or
 * cell size and usually followed by a full repaint request to the host. Received bytes are queued
 * by Write from any thread; HandleData on the window thread captures them, passes them through the
 * printer port into the current emulator, and either paints at once or leaves painting to Tick.
 * The current emulator is an attached one or the view's own teletype, and grid dimensions are read
 * from its buffer, so switching emulators moves the leaving-rows hook and hands the old dimensions
 * across. The selection is a stream rectangle whose cells carry a highlight bit in the buffer's
 * line attributes.
 */
#include "terminal/terminal_view.h"

#include "terminal/terminal_buffer.h"
#include "terminal/terminal_emulator.h"
#include "terminal/tty_emulator.h"

#include <algorithm>
#include <limits>

namespace loomway {

namespace {

// The caret toggles once its elapsed time reaches this, so with 100 ms ticks it flips every fifth
// focused tick.
constexpr int kCaretBlinkMs = 500;
// Upper bounds for SetLazyByteDelay and SetLazyTimeDelay; the lazy counters are also capped just
// past them so they stay small however long data flows or the line stays quiet.
constexpr int kMaxLazyByteDelay = 1024;
constexpr int kMaxLazyTimeDelay = 1000;

// How far a bar's line or page step moves the view; a page is the whole cells in the window.
int StepOf(TScrollAction action, int page) {
  // For example, with 24 whole rows in the window PageUp gives -24 and LineDown gives 1; Other
  // gives 0, so the caller does not move.
  switch (action) {
  case TScrollAction::LineUp: return -1;
  case TScrollAction::LineDown: return 1;
  case TScrollAction::PageUp: return -page;
  case TScrollAction::PageDown: return page;
  case TScrollAction::Other: break;
  }
  return 0;
}

// Rectangles that do not overlap give an inverted result; each caller tests it with Empty before
// drawing.
CanvasRect Intersect(const CanvasRect &a, const CanvasRect &b) {
  return {std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
          std::min(a.Bottom, b.Bottom)};
}

} // namespace

TOriginRowRange OriginRowRange(int windowRows, int rows, int storedRows, bool scrollback) {
  // A window with no room (the detached host reports height 0) is treated as one row, so highest
  // becomes rows and the last screen row stays reachable.
  windowRows = std::max(windowRows, 1);
  const bool shortWindow = windowRows < rows;
  // The highest origin depends on the window alone, never on where the view is now: a bar whose
  // end moved with the view would leave the view short of the live screen with the thumb at
  // the bottom.
  const int highest = std::max(rows - windowRows + 1, 1);
  // Example: 10 window rows, 24 screen rows, 124 stored rows: without scrollback the range is
  // 1..15; with it the lowest is 24 - 124 + 1 = -99, so the range is -99..15.
  const int lowest = shortWindow && !scrollback ? 1 : rows - storedRows + 1;
  // The min keeps Lowest at or below Highest, e.g. a window of 30 rows with 124 stored rows and
  // scrollback gives -99..1.
  return {std::min(lowest, highest), highest};
}

// Bar positions are origin rows less 1, so the range -99..15 becomes Minimum -100, Maximum 14; the
// value is clamped so an origin left outside the range still puts the thumb inside the bar.
TScrollBarState VerticalBar(int windowRows, int rows, int storedRows, bool scrollback, int originRow) {
  const TOriginRowRange range = OriginRowRange(windowRows, rows, storedRows, scrollback);
  TScrollBarState bar;
  bar.Minimum = range.Lowest - 1;
  bar.Maximum = range.Highest - 1;
  bar.PageStep = std::max(1, std::min(windowRows, rows));
  bar.Value = std::clamp(originRow, range.Lowest, range.Highest) - 1;
  return bar;
}

TTerminalView::TTerminalView(TTerminalViewHost *host)
    : host_(host != nullptr ? host : &detached_), internal_(std::make_unique<TIpTTYEmulator>()),
      current_(internal_.get()) {
  // The fallback teletype paints on this view without being linked, so no emulator reads as
  // attached.
  internal_->UseAsFallbackFor(this);
  // The teletype's buffer is hooked at once so screen lines are routed before any emulator is
  // attached.
  HookRowsLeaving();
}

TTerminalView::~TTerminalView() {
  // The hook's lambda captures this, so it is removed first; the buffer may belong to an emulator
  // that outlives the view.
  Buffer().OnRowsLeaving = nullptr;
  // The view is going: the attached emulator forgets it without calling back.
  if (current_ != internal_.get())
    current_->TerminalDestroyed(this);
  // The host hears of the view's end last, after the emulator has let go of it.
  host_->ViewGone(*this);
}

void TTerminalView::SetHost(TTerminalViewHost *host) {
  // Only the pointer changes; nothing is laid out here, since the new host measures the cells
  // through SetCellSize.
  host_ = host != nullptr ? host : &detached_;
}

// ---------------------------------------------------------------------------------------------
// Emulators

TIpTerminalEmulator *TTerminalView::Emulator() const {
  return current_ == internal_.get() ? nullptr : current_;
}

TIpTerminalBuffer &TTerminalView::Buffer() const {
  return current_->Buffer();
}

void TTerminalView::SetEmulator(TIpTerminalEmulator *emulator) {
  // The link list calls back while this view links or unlinks an emulator itself.
  if (linking_)
    return;
  if (emulator == nullptr)
    emulator = internal_.get();
  if (emulator == current_)
    return;
  // Read before current_ changes, because Rows, Columns and ScrollbackRows read whatever buffer is
  // current.
  const int stored = ScrollbackRows(), rows = Rows(), columns = Columns();
  linking_ = true;
  TIpTerminalEmulator *old = current_;
  // The old buffer stops feeding OnScreenLine; HookRowsLeaving attaches the new one below.
  old->Buffer().OnRowsLeaving = nullptr;
  // current_ is set before the link calls, and linking_ makes SetEmulator return at once when
  // those calls reach back into it.
  current_ = emulator;
  if (old != internal_.get())
    old->SetTerminal(nullptr);
  // An emulator shown by another terminal leaves it; that terminal falls back to its own.
  if (emulator != internal_.get())
    emulator->SetTerminal(this);
  linking_ = false;
  HookRowsLeaving();
  // The selection's rows and highlight refer to the previous buffer, so it is dropped.
  ClearSelection();
  // The old dimensions are handed over only when the old buffer reported stored rows; otherwise
  // the new emulator keeps its own.
  if (stored > 0) {
    Buffer().tbSetSVRowCount(stored);
    Buffer().tbSetRowCount(rows);
    Buffer().tbSetColCount(columns);
  }
  UpdateGeometry();
  host_->RepaintAll();
  host_->EmulatorChanged();
}

void TTerminalView::Key(const TKeyStroke &stroke) {
  TIpTerminalEmulator &emulator = CurrentEmulator();
  // KeyDown works on a copy of the code; a zero afterwards means the emulator consumed the key,
  // and no character follows.
  if (stroke.Code != 0) {
    std::uint16_t code = stroke.Code;
    emulator.KeyDown(code, stroke.Shift);
    if (code == 0)
      return; // the emulator took the key: no character
  }
  // Typed is -1 for no character; only values 1..255 fit the byte KeyPress takes, so 0 and wider
  // characters are not sent.
  if (stroke.Typed > 0 && stroke.Typed <= 0xFF) {
    auto byte = static_cast<std::uint8_t>(stroke.Typed);
    emulator.KeyPress(byte);
  }
}

void TTerminalView::SetColor(TColor bbggrr) {
  color_ = bbggrr;
  host_->RepaintAll();
}

void TTerminalView::SendToHost(std::string_view bytes) {
  if (OnSendToHost)
    OnSendToHost(bytes);
}

// ---------------------------------------------------------------------------------------------
// Grid and view

int TTerminalView::Columns() const {
  return Buffer().ColCount();
}
int TTerminalView::Rows() const {
  return Buffer().RowCount();
}
int TTerminalView::ScrollbackRows() const {
  return Buffer().SVRowCount();
}

// Unlike SetRows, a column change puts both origins back to 1 before laying out, so the view
// starts at the grid's top-left corner.
void TTerminalView::SetColumns(int value) {
  if (value <= 0 || value == Columns())
    return;
  Buffer().tbSetColCount(value);
  originCol_ = originRow_ = 1;
  UpdateGeometry();
  host_->RepaintAll();
  // The callback sees the dimensions after the buffer and the layout have changed.
  if (OnSizeChanged)
    OnSizeChanged(Columns(), Rows());
}

void TTerminalView::SetRows(int value) {
  if (value <= 0 || value == Rows())
    return;
  Buffer().tbSetRowCount(value);
  UpdateGeometry();
  host_->RepaintAll();
  if (OnSizeChanged)
    OnSizeChanged(Columns(), Rows());
}

void TTerminalView::SetScrollbackRows(int value) {
  // Zero or negative counts are ignored; the new count changes only the layout and bars, with no
  // full repaint.
  if (value <= 0)
    return;
  Buffer().tbSetSVRowCount(value);
  UpdateGeometry();
}

void TTerminalView::SetScrollback(bool value) {
  // Turning scrollback on or off moves the lowest allowed origin, but the origin itself is not
  // clamped again here; only the bars are reported.
  if (value == scrollback_)
    return;
  scrollback_ = value;
  host_->BarsChanged();
}

void TTerminalView::SetCellSize(int width, int height) {
  // A zero or negative size is raised to 1, so the divisions in the layout never divide by zero
  // once cells are measured.
  charWidth_ = std::max(width, 1);
  charHeight_ = std::max(height, 1);
  UpdateGeometry();
  host_->RepaintAll();
}

void TTerminalView::UpdateGeometry() {
  // charWidth_ starts at 0 until the host measures the cells; then no cell counts as shown.
  if (charWidth_ <= 0) {
    clientCols_ = clientRows_ = clientFullCols_ = clientFullRows_ = 0;
    return;
  }
  const int width = host_->ClientWidth(), height = host_->ClientHeight();
  const int columns = Columns(), rows = Rows();
  // Cells from the origin to the grid's end cap the counts: partial cells round up, whole cells
  // round down. Example: width 805, cell width 10, 80 columns: clientCols_ 80 (81 capped),
  // clientFullCols_ 80; with origin column 11 both are capped at 70.
  const int colCap = columns - originCol_ + 1, rowCap = rows - originRow_ + 1;
  clientCols_ = std::min((width + charWidth_ - 1) / charWidth_, colCap);
  clientFullCols_ = std::min(width / charWidth_, colCap);
  clientRows_ = std::min((height + charHeight_ - 1) / charHeight_, rowCap);
  clientFullRows_ = std::min(height / charHeight_, rowCap);
  // The bars come and go with the room the window gives the screen; showing or hiding one
  // resizes the client area, which comes back here.
  hBarShown_ = width / charWidth_ < columns;
  vBarShown_ = height / charHeight_ < rows;
  host_->BarsChanged();
}

int TTerminalView::WindowRows() const {
  return charHeight_ > 0 ? host_->ClientHeight() / charHeight_ : 0;
}

// A window holding the whole screen still needs a vertical bar when stored rows exceed the screen
// rows.
bool TTerminalView::HasVertBar() const {
  return vBarShown_ || Rows() < ScrollbackRows();
}

TScrollBarState TTerminalView::HorzBar() const {
  TScrollBarState bar;
  // Example: 132 columns and 80 whole columns shown give Maximum 52, so bar value 52 (origin
  // column 53) shows the last 80 columns.
  bar.Maximum = std::max(0, Columns() - clientFullCols_);
  bar.PageStep = std::max(1, clientFullCols_);
  bar.Value = originCol_ - 1;
  return bar;
}

TScrollBarState TTerminalView::VertBar() const {
  return VerticalBar(WindowRows(), Rows(), ScrollbackRows(), scrollback_, originRow_);
}

CanvasRect TTerminalView::TextRect() const {
  // clientCols_ rounds a partial cell up, so the rectangle is cut back to the client area's size.
  return {0, 0, std::min(clientCols_ * charWidth_, host_->ClientWidth()),
          std::min(clientRows_ * charHeight_, host_->ClientHeight())};
}

void TTerminalView::Resized() {
  if (charWidth_ <= 0)
    return;
  UpdateGeometry();
  const int width = host_->ClientWidth(), height = host_->ClientHeight();
  // When the window grows past the end of a scrolled grid, the origin is pulled back so the grid's
  // end meets the window edge. Example: 132 columns, origin 60, window widens to 100 cells: 73
  // cells fill 730 of 1000 pixels, so the origin becomes 132 - 100 + 1 = 33.
  if (originCol_ > 1 && clientCols_ * charWidth_ < width)
    SetOriginCol(Columns() - width / charWidth_ + 1);
  // Only views scrolled down within the screen (origin 2 or more) are pulled back; origins in the
  // stored rows are left alone.
  if (originRow_ >= 2 && clientRows_ * charHeight_ < height)
    SetOriginRow(Rows() - height / charHeight_ + 1);
  host_->RepaintAll();
}

void TTerminalView::SetOriginCol(int value) {
  // The highest column origin shows the last whole column at the window's right edge; it never
  // goes below 1.
  MoveOrigin(originCol_, std::clamp(value, 1, std::max(Columns() - clientFullCols_ + 1, 1)));
}

void TTerminalView::SetOriginRow(int value) {
  const TOriginRowRange range = OriginRowRange(WindowRows(), Rows(), ScrollbackRows(), scrollback_);
  MoveOrigin(originRow_, std::clamp(value, range.Lowest, range.Highest));
}

// Takes a reference to originCol_ or originRow_, so both axes share the relayout and repaint.
void TTerminalView::MoveOrigin(int &origin, int value) {
  if (value == origin)
    return;
  origin = value;
  UpdateGeometry();
  host_->RepaintAll();
}

void TTerminalView::ScrollRows(TScrollAction action) {
  // Scrollback is toggled only while the window is shorter than the screen. Opening comes first so
  // this same LineUp step can enter the stored rows; closing comes first so the step is clamped to
  // the screen's rows.
  if (vBarShown_) {
    if (!scrollback_ && action == TScrollAction::LineUp && originRow_ == 1)
      SetScrollback(true);
    else if (scrollback_ && originRow_ > 1)
      SetScrollback(false);
  }
  if (action != TScrollAction::Other)
    SetOriginRow(originRow_ + StepOf(action, clientFullRows_));
}

void TTerminalView::ScrollPageUp() {
  // SetScrollback widens the range first, so the clamp in SetOriginRow allows origins in the
  // stored rows.
  SetScrollback(true); // a window shorter than the screen reaches the stored rows too
  SetOriginRow(originRow_ - std::max(clientFullRows_, 1));
}

void TTerminalView::ScrollPageDown() {
  SetOriginRow(originRow_ + std::max(clientFullRows_, 1));
}

void TTerminalView::ScrollToOldest() {
  SetScrollback(true);
  // The extreme values clamp to Lowest here and to Highest in ScrollToLive.
  SetOriginRow(std::numeric_limits<int>::min());
}

void TTerminalView::ScrollToLive() {
  SetOriginRow(std::numeric_limits<int>::max());
}

void TTerminalView::ScrollColumns(TScrollAction action) {
  if (action != TScrollAction::Other)
    SetOriginCol(originCol_ + StepOf(action, clientFullCols_));
}

// ---------------------------------------------------------------------------------------------
// Received bytes, painting and the tick

bool TTerminalView::Write(std::string_view bytes) {
  if (bytes.empty())
    return false;
  queue_.Put(bytes.data(), bytes.size());
  // exchange returns the earlier flag, so only the first write since the last HandleData answers
  // true.
  return !dataPosted_.exchange(true);
}

void TTerminalView::HandleData() {
  // The flag is cleared before the queue is emptied: a write landing between the two posts a new
  // call instead of waiting unseen until some later write.
  dataPosted_ = false;
  // Bytes written from now on wait for the next hand-over.
  queue_.TakeAll(block_);
  if (block_.empty())
    return;
  const auto *bytes = reinterpret_cast<const std::uint8_t *>(block_.data());
  const std::size_t count = block_.size();
  bytesHandled_ += count;
  capture_.Write(bytes, count);
  // The printer port decides which bytes reach the emulator; the capture sees every byte before
  // that.
  printer_.Process(CurrentEmulator(), bytes, count);
  // Without lazy display a paint follows each block that changed the screen; with it, Tick
  // decides.
  if (!UseLazyDisplay && CurrentEmulator().NeedsUpdate())
    PaintLazily();
  // Beyond the largest delay the count only has to stay beyond it.
  lazyBytes_ = static_cast<int>(std::min(static_cast<std::size_t>(lazyBytes_) + count,
                                         static_cast<std::size_t>(kMaxLazyByteDelay) + 1));
}

void TTerminalView::EndPrintJob() {
  // Queued bytes are handled before the job ends, so the job includes them.
  HandleData();
  printer_.EndJob(CurrentEmulator());
  if (!UseLazyDisplay && CurrentEmulator().NeedsUpdate())
    PaintLazily();
}

// ---------------------------------------------------------------------------------------------
// Screen lines

void TTerminalView::HookRowsLeaving() {
  // Each leaving row first uses up the rows that were already on screen at the start; after that
  // each one goes to OnScreenLine. Example: cursor on row 5 at the start skips the first 4 rows
  // that leave. A full clear sets the count to 0.
  Buffer().OnRowsLeaving = [this](TIpTerminalBuffer &buffer, int top, int bottom, bool cleared) {
    if (!screenLines_)
      return;
    for (int row = top; row <= bottom; ++row) {
      if (linesShownBefore_ > 0)
        --linesShownBefore_;
      else if (OnScreenLine)
        OnScreenLine(ScreenRowText(buffer, row));
    }
    if (cleared)
      linesShownBefore_ = 0;
  };
}

void TTerminalView::StartScreenLines() {
  HandleData();
  screenLines_ = true;
  // What the screen shows above the cursor now came before: it is not this run's to hand on.
  linesShownBefore_ = Buffer().AbsoluteCursorRow() - 1;
}

void TTerminalView::EndScreenLines() {
  HandleData();
  if (!screenLines_)
    return;
  TIpTerminalBuffer &buffer = Buffer();
  // Rows above linesShownBefore_ + 1 were on screen at the start and have not yet left; e.g. 4
  // skipped rows of which 2 have left starts the loop at row 3.
  for (int row = linesShownBefore_ + 1, last = buffer.LastTextRow(); row <= last; ++row)
    if (OnScreenLine)
      OnScreenLine(ScreenRowText(buffer, row));
  screenLines_ = false;
}

void TTerminalView::PaintLazily() {
  // The paint goes through the host, which clips it and puts the caret back afterwards.
  host_->PaintEmulator([this] { CurrentEmulator().LazyPaint(); });
}

void TTerminalView::PaintWindow(const CanvasRect &rect) {
  TTerminalCanvas &canvas = host_->Canvas();
  const CanvasRect text = TextRect();
  const int width = host_->ClientWidth(), height = host_->ClientHeight();
  // The strip right of the cells down to their bottom and the band below them across the whole
  // width; only their overlap with rect is filled.
  const CanvasRect rightFiller{text.Right, 0, width, text.Bottom};
  const CanvasRect bottomFiller{0, text.Bottom, width, height};
  for (const CanvasRect &filler : {rightFiller, bottomFiller}) {
    const CanvasRect part = Intersect(filler, rect);
    if (!part.Empty())
      canvas.FillRect(part, color_);
  }
  const CanvasRect inside = Intersect(text, rect);
  if (inside.Empty())
    return;
  // The emulator paints the whole grid; the clip keeps it to the requested part of the cells.
  canvas.SetClipRect(inside);
  try {
    CurrentEmulator().Paint();
  } catch (...) {
    // A failed paint leaves old pixels; the next paint tries again.
  }
}

void TTerminalView::SetLazyByteDelay(int value) {
  // Values outside 1..kMaxLazyByteDelay are ignored and the previous delay stays; the time delay
  // below behaves the same.
  if (value >= 1 && value <= kMaxLazyByteDelay)
    lazyByteDelay_ = value;
}

void TTerminalView::SetLazyTimeDelay(int value) {
  if (value >= 1 && value <= kMaxLazyTimeDelay)
    lazyTimeDelay_ = value;
}

void TTerminalView::SetBlinkTime(int ms) {
  // Zero or less turns blinking off; any other value is raised to at least 250, so 100 becomes
  // 250.
  blinkTime_ = ms <= 0 ? 0 : std::max(ms, 250);
}

void TTerminalView::Tick(bool focused) {
  if (blinkTime_ > 0) {
    blinkElapsed_ += kTickMs;
    // The test is strict: with 500 ms and 100 ms ticks the phase flips on every sixth tick. The
    // phase flips even when no text blinks; only the paint is skipped.
    if (blinkElapsed_ > blinkTime_) {
      blinkPhase_ = !blinkPhase_;
      if (CurrentEmulator().HasBlinkingText()) {
        const bool phase = blinkPhase_;
        host_->PaintEmulator([this, phase] { CurrentEmulator().BlinkPaint(phase); });
      }
      blinkElapsed_ = 0;
    }
  }
  if (UseLazyDisplay) {
    // Capped at one tick beyond the largest delay, so a long quiet spell still satisfies any
    // delay.
    lazyTime_ = std::min(lazyTime_ + kTickMs, kMaxLazyTimeDelay + kTickMs);
    // Nothing is reset while nothing needs painting: the first change after a quiet spell is
    // painted at the next tick.
    if (CurrentEmulator().NeedsUpdate() && (lazyTime_ > lazyTimeDelay_ || lazyBytes_ > lazyByteDelay_)) {
      PaintLazily();
      lazyTime_ = 0;
      lazyBytes_ = 0;
    }
  }
  // An unfocused caret waits at the end of its period and blinks as soon as focus returns.
  caretElapsed_ = std::min(caretElapsed_ + kTickMs, kCaretBlinkMs);
  if (caretElapsed_ >= kCaretBlinkMs && focused) {
    caretElapsed_ = 0;
    caretOn_ = !caretOn_;
    host_->CaretChanged();
  }
}

void TTerminalView::AutoScroll(int x, int y) {
  // Only a drag scrolls; the column scroll is limited to a shown horizontal bar, while rows always
  // go through ScrollRows, whose clamp stops at the range's ends.
  if (!selecting_)
    return;
  const int width = host_->ClientWidth(), height = host_->ClientHeight();
  if (hBarShown_ && x < 0)
    ScrollColumns(TScrollAction::LineUp);
  else if (hBarShown_ && x >= width)
    ScrollColumns(TScrollAction::LineDown);
  if (y < 0)
    ScrollRows(TScrollAction::LineUp);
  else if (y >= height)
    ScrollRows(TScrollAction::LineDown);
  ExtendSelection(x, y);
}

// ---------------------------------------------------------------------------------------------
// Caret

void TTerminalView::SetCursorType(TIpCursorType type) {
  cursorType_ = type;
  host_->CaretChanged();
}

CanvasRect TTerminalView::CaretRect() const {
  if (cursorType_ == TIpCursorType::ctNone || charWidth_ <= 0)
    return {};
  const TIpTerminalBuffer &buffer = Buffer();
  if (!buffer.CursorVisible()) // the host hid it
    return {};
  // Pixels are taken from the buffer's cell relative to the view's origin, so a cursor scrolled
  // out of view gives a negative or too large position and an empty rectangle.
  const int x = (buffer.CursorCol() - originCol_) * charWidth_;
  int y = (buffer.AbsoluteCursorRow() - originRow_) * charHeight_;
  const bool underline = cursorType_ == TIpCursorType::ctUnderline;
  // An underline caret is the bottom 2 pixel rows of the cell.
  if (underline)
    y += charHeight_ - 2;
  if (x < 0 || x >= host_->ClientWidth() || y < 0 || y >= host_->ClientHeight())
    return {};
  return {x, y, x + charWidth_, y + (underline ? 2 : charHeight_)};
}

void TTerminalView::RestartCaretBlink() {
  caretOn_ = true;
  caretElapsed_ = 0;
}

// ---------------------------------------------------------------------------------------------
// Selection

void TTerminalView::ClampToCells(int &x, int &y) const {
  // The point is pulled into the drawn cells, so a mouse past the grid's end or outside the window
  // selects the nearest cell.
  x = std::clamp(x, 0, std::max(0, clientCols_ * charWidth_ - 1));
  y = std::clamp(y, 0, std::max(0, clientRows_ * charHeight_ - 1));
}

void TTerminalView::MouseDown(int x, int y) {
  if (charWidth_ <= 0)
    return;
  selecting_ = true;
  ClampToCells(x, y);
  ClearSelection();
  // Example: x 25 with cells 10 pixels wide and origin column 1 gives anchor column 3.
  anchorCol_ = x / charWidth_ + originCol_;
  anchorRow_ = y / charHeight_ + originRow_;
  // Nothing is highlighted yet: a click without movement selects nothing.
  sel_ = {anchorCol_, anchorRow_, anchorCol_, anchorRow_};
}

void TTerminalView::MouseMove(int x, int y) {
  if (selecting_)
    ExtendSelection(x, y);
}

void TTerminalView::MouseUp() {
  selecting_ = false;
}

void TTerminalView::CancelSelection() {
  ClearSelection();
  selecting_ = false;
}

void TTerminalView::InvalidateRow(int row) {
  // Buffer rows are turned into window rows; a row outside the shown rows needs no repaint.
  const int windowRow = row - originRow_;
  if (windowRow < 0 || windowRow >= clientRows_)
    return;
  host_->InvalidateRect({0, windowRow * charHeight_, host_->ClientWidth(), (windowRow + 1) * charHeight_});
}

void TTerminalView::SetRowSelected(int row, int fromCol, int toCol, bool on) {
  TIpTerminalBuffer &buffer = Buffer();
  // The column span is cut to the grid, and a row whose attributes the buffer cannot give is
  // skipped.
  fromCol = std::max(fromCol, 1);
  toCol = std::min(toCol, buffer.ColCount());
  if (fromCol > toCol)
    return;
  std::uint8_t *attrs = buffer.GetLineAttrPtr(row);
  if (attrs == nullptr)
    return;
  for (int col = fromCol; col <= toCol; ++col)
    attrs[col - 1] = on ? (attrs[col - 1] | kAttrSelected) : (attrs[col - 1] & ~kAttrSelected);
  InvalidateRow(row);
}

void TTerminalView::ExtendSelection(int x, int y) {
  if (charWidth_ <= 0)
    return;
  TIpTerminalBuffer &buffer = Buffer();
  ClampToCells(x, y);
  haveSelection_ = true;
  const int columns = buffer.ColCount();
  const int col = std::clamp(x / charWidth_ + originCol_, 1, columns);
  // Rows are held to the stored range: with 24 screen rows and 124 stored rows, -99..24.
  const int row = std::clamp(y / charHeight_ + originRow_, buffer.RowCount() - buffer.SVRowCount() + 1,
                             buffer.RowCount());
  TRect next;
  // A point above the anchor starts the stream there; below, the stream starts at the anchor; on
  // the anchor's row the two columns are ordered.
  if (row < anchorRow_)
    next = {col, row, anchorCol_, anchorRow_};
  else if (row > anchorRow_)
    next = {anchorCol_, anchorRow_, col, row};
  else
    next = {std::min(col, anchorCol_), row, std::max(col, anchorCol_), row};
  // Set exactly the cells of the new selection among the rows of the old and the new one;
  // only rows whose highlight can change are touched and repainted.
  auto selectedRange = [&](const TRect &s, int r, int &from, int &to) {
    // A Top of 0 is taken as no rectangle, as ClearSelection and the default leave it.
    if (s.Top == 0 || r < s.Top || r > s.Bottom)
      return false;
    from = r == s.Top ? s.Left : 1;
    to = r == s.Bottom ? s.Right : columns;
    return true;
  };
  // The rows walked span both the old and the new rectangle, so rows leaving the selection are
  // cleared too.
  const int top = sel_.Top == 0 ? next.Top : std::min(sel_.Top, next.Top);
  const int bottom = sel_.Top == 0 ? next.Bottom : std::max(sel_.Bottom, next.Bottom);
  for (int r = top; r <= bottom; ++r) {
    int oldFrom = 0, oldTo = -1, newFrom = 0, newTo = -1;
    // Old cells count as highlighted only once painted: the rectangle MouseDown sets carries no
    // highlight, so the first extension clears nothing.
    const bool wasIn = selectedRange(sel_, r, oldFrom, oldTo) && selectionPainted_;
    const bool isIn = selectedRange(next, r, newFrom, newTo);
    // Example: a drag from row 5 to row 7 back to row 6 leaves row 5 untouched, clears row 7, and
    // narrows row 6 to the mouse's column.
    if (wasIn == isIn && oldFrom == newFrom && oldTo == newTo)
      continue;
    if (wasIn)
      SetRowSelected(r, oldFrom, oldTo, false);
    if (isIn)
      SetRowSelected(r, newFrom, newTo, true);
  }
  selectionPainted_ = true;
  sel_ = next;
}

void TTerminalView::ClearSelection() {
  // Highlight bits are cleared only when they were set; the rectangle's state is reset either way.
  if (sel_.Top != 0 && selectionPainted_) {
    const int columns = Columns();
    for (int r = sel_.Top; r <= sel_.Bottom; ++r)
      SetRowSelected(r, r == sel_.Top ? sel_.Left : 1, r == sel_.Bottom ? sel_.Right : columns, false);
  }
  sel_ = {};
  anchorCol_ = anchorRow_ = 0;
  haveSelection_ = false;
  selectionPainted_ = false;
}

std::string TTerminalView::SelectionText() const {
  std::string text;
  if (sel_.Top == 0)
    return text;
  TIpTerminalBuffer &buffer = Buffer();
  const int columns = buffer.ColCount();
  // As it looks: each row without its trailing blanks, rows joined by line ends and none after
  // the last, so that pasting a word (the middle button) never sends a line end with it.
  for (int r = sel_.Top; r <= sel_.Bottom; ++r) {
    const int from = r == sel_.Top ? sel_.Left : 1;
    const int to = r == sel_.Bottom ? sel_.Right : columns;
    // Rows are separated by CR LF, with none after the last row.
    if (r != sel_.Top)
      text += "\r\n";
    text += buffer.RowText(r, from, to, true, true);
  }
  return text;
}

std::string TTerminalView::GetSmartMouseText(int row, int col) const {
  TIpTerminalBuffer &buffer = Buffer();
  // Row 0 and columns off the grid give an empty text.
  if (row == 0 || col < 1 || col > buffer.ColCount())
    return {};
  const auto *chars = reinterpret_cast<const char *>(buffer.GetLineCharPtr(row));
  if (chars == nullptr)
    return {};
  auto digit = [&](int c) { return chars[c - 1] >= '0' && chars[c - 1] <= '9'; };
  if (!digit(col))
    return {};
  int from = col, to = col;
  // The run is widened left and right over ASCII digits; in "ab 1234 x" column 5 gives columns
  // 4..7, "1234".
  while (from > 1 && digit(from - 1))
    --from;
  while (to < buffer.ColCount() && digit(to + 1))
    ++to;
  return std::string(chars + from - 1, static_cast<std::size_t>(to - from + 1));
}

std::optional<std::string> TTerminalView::SmartClickText() const {
  // With no selection both columns are 0, so the answer is an empty text from GetSmartMouseText
  // rather than nullopt.
  if (sel_.Left != sel_.Right)
    return std::nullopt;
  return GetSmartMouseText(sel_.Top, sel_.Left);
}

} // namespace loomway
