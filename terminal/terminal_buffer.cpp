/*
 * Keeps the terminal's cells in parallel planes (characters, character sets, attributes, colours
 * and, once added, code points) that are always scrolled together, plus the cursor, tab stops and
 * scroll region. External rows are 1-based and map to storage rows from the screen top or, without
 * absolute addressing, the region top. Changes are gathered through MarkChanged and read once by
 * GetInvalidRect; cursor moves set cursorMoved_, which Notify reports and HasCursorMoved clears.
 * Width changes bump columnEpoch_, and FreshenRow brings a row of every plane up to date and
 * stamps it with that epoch.
 */
#include "terminal/terminal_buffer.h"

#include "text/utf8.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>

namespace loomway {

namespace {

// The sum is done in long long so a huge external row cannot overflow int before it is clamped
// into the store.
int ClampToInt(long long value, int low, int high) {
  return static_cast<int>(std::clamp<long long>(value, low, high));
}

void CheckNewCount(int count, const char *writer) {
  // Counts below 2 throw, naming the writer in the message.
  if (count < 2)
    throw std::invalid_argument(std::string(writer) + ": new count too small");
}

} // namespace

TIpTerminalBuffer::TIpTerminalBuffer(bool UseWideChars)
    : chars_(UseWideChars ? 2 : 1), charSets_(1), attrs_(1), foreColors_(4), backColors_(4),
      codes_(4), planes_{&chars_, &charSets_, &attrs_, &foreColors_, &backColors_, &codes_},
      useWideChars_(UseWideChars) {
  // Default items are set before any sizing, so the first allocation already fills every row with
  // them; SetColCount only records the width (there are no rows yet) and SetRowCount then
  // allocates with it.
  chars_.SetDefaultItem(UseWideChars ? defWideChar_ : defChar_);
  charSets_.SetDefaultItem(defCharSet_);
  attrs_.SetDefaultItem(defCharAttrs_);
  foreColors_.SetDefaultItem(defForeColor_);
  backColors_.SetDefaultItem(defBackColor_);
  for (TIpTerminalArray *plane : Planes()) {
    plane->SetColCount(colCount_);
    plane->SetRowCount(svRowCount_);
  }
  rowStamps_.assign(static_cast<std::size_t>(svRowCount_), 0);
  horzTabStops_.assign(colCount_, 0);
  vertTabStops_.assign(rowCount_, false);
  SetDefaultTabStops();
  regionTop_ = ScreenTop();
  regionHeight_ = rowCount_;
  regionWidth_ = colCount_;
  cursorRow_ = ScreenTop();
  MarkScreen();
}

// ---- conversions, notification, change tracking ----

int TIpTerminalBuffer::ToStorageRow(int externalRow) const {
  // Row 1 is the origin: with origin 100, external row 3 is storage row 102, clamped into
  // 0..svRowCount_-1.
  const long long origin = useAbsAddress_ ? ScreenTop() : regionTop_;
  return ClampToInt(origin + externalRow - 1, 0, svRowCount_ - 1);
}

int TIpTerminalBuffer::AbsoluteToStorage(int externalRow) const {
  return ClampToInt(static_cast<long long>(externalRow) + ScreenTop() - 1, 0, svRowCount_ - 1);
}

void TIpTerminalBuffer::Notify() {
  // The flag is left set here; only HasCursorMoved clears it.
  if (cursorMoved_ && OnCursorMoved)
    OnCursorMoved(*this, CursorRow(), CursorCol());
}

void TIpTerminalBuffer::MarkRows(int fromRow, int toRow) {
  MarkChanged(marginLeft_ + 1, ToExternalRow(fromRow), RightMargin() + 1, ToExternalRow(toRow));
}

void TIpTerminalBuffer::MarkScreen() {
  MarkChanged(1, 1, colCount_, rowCount_);
}

void TIpTerminalBuffer::MarkRegion() {
  MarkRows(regionTop_, RegionBottom());
}

// A pending rectangle is handed out once; the next call returns false until something is marked
// again.
bool TIpTerminalBuffer::GetInvalidRect(TRect &Rect) {
  if (!invalid_)
    return false;
  Rect = invalidRect_;
  invalid_ = false;
  return true;
}

bool TIpTerminalBuffer::HasCursorMoved() {
  const bool moved = cursorMoved_;
  cursorMoved_ = false;
  return moved;
}

// ---- counts ----

void TIpTerminalBuffer::tbSetColCount(int N) {
  // The equality check comes before validation and again after the cap, so asking for the current
  // or an over-the-cap equal width never throws or redraws.
  if (N == colCount_)
    return;
  CheckNewCount(N, "TIpTerminalBuffer.tbSetColCount");
  N = std::min(N, kMaxColCount);
  if (N == colCount_)
    return;
  horzTabStops_.resize(N, 0);
  for (TIpTerminalArray *plane : Planes())
    plane->SetColCount(N);
  if (N > colCount_) {
    // A wider width reveals columns; rows whose stamp differs from columnEpoch_ still need them
    // blanked.
    ++columnEpoch_; // columns came back; wrapping round to an old stamp takes 2^32 of them
  }
  colCount_ = N;
  MarkScreen();
  wrapPending_ = false;
  // Turning the region off homes the cursor itself; without a region the same reset is done here
  // by hand.
  if (useScrollRegion_) {
    tbSetUseScrollRegion(false);
  } else {
    regionWidth_ = N;
    cursorRow_ = ScreenTop();
    cursorCol_ = marginLeft_;
  }
}

void TIpTerminalBuffer::tbSetRowCount(int N) {
  // A screen taller than the store is ignored silently.
  if (N == rowCount_ || N > svRowCount_)
    return;
  CheckNewCount(N, "TIpTerminalBuffer.tbSetRowCount");
  // The region is dropped first so it cannot survive the new screen height.
  tbSetUseScrollRegion(false);
  vertTabStops_.resize(N, false);
  rowCount_ = N;
  regionTop_ = ScreenTop();
  regionHeight_ = N;
  // Only a cursor left above the new screen top is moved, then reported at once.
  if (cursorRow_ < regionTop_) {
    cursorRow_ = regionTop_;
    cursorMoved_ = true;
    Notify();
  }
}

void TIpTerminalBuffer::tbSetSVRowCount(int N) {
  if (N == svRowCount_)
    return;
  CheckNewCount(N, "TIpTerminalBuffer.tbSetSVRowCount");
  N = std::min(N, kMaxSVRowCount);
  if (N == svRowCount_)
    return;
  // Planes keep the newest rows at the bottom, so every kept storage row moves by the growth: 100
  // to 120 rows shifts each by 20.
  const int shift = N - svRowCount_;
  if (N < rowCount_) {
    // The whole store becomes the screen; a region cannot outlive that.
    rowCount_ = N;
    vertTabStops_.resize(N, false);
    useScrollRegion_ = false;
  }
  if (useScrollRegion_) {
    // The region keeps its screen rows, as the cursor does.
    regionTop_ += shift;
    scrollTop_ += shift;
    scrollBottom_ += shift;
  } else {
    regionTop_ = N - rowCount_;
    regionHeight_ = rowCount_;
  }
  cursorRow_ += shift;
  if (cursorRow_ < 0 || cursorRow_ >= N) {
    // The cursor is pulled back onto the screen rows N - rowCount_ .. N - 1.
    cursorRow_ = std::clamp(cursorRow_, N - rowCount_, N - 1);
    cursorMoved_ = true;
  }
  for (TIpTerminalArray *plane : Planes())
    plane->SetRowCount(N);
  svRowCount_ = N;
  // Stamped one behind columnEpoch_, so no row counts as up to date after the reallocation.
  rowStamps_.assign(static_cast<std::size_t>(N), columnEpoch_ - 1);
  MarkScreen();
  Notify();
}

// ---- drawing state ----

void TIpTerminalBuffer::SetDefChar(std::uint8_t Value) {
  // An unchanged default leaves the fill alone (with wide characters it is DefWideChar).
  if (Value == defChar_)
    return;
  defChar_ = Value;
  chars_.SetDefaultItem(Value);
}

void TIpTerminalBuffer::SetDefColor(std::uint32_t &field, std::uint32_t value, TIpTerminalArray &plane) {
  if (value == field)
    return;
  // Unlike SetDefChar, a new default colour also rewrites every cell that held the old one.
  plane.ReplaceItems(field, value);
  field = value;
}

void TIpTerminalBuffer::SetDefForeColor(std::uint32_t Value) {
  SetDefColor(defForeColor_, Value, foreColors_);
}

void TIpTerminalBuffer::SetDefBackColor(std::uint32_t Value) {
  SetDefColor(defBackColor_, Value, backColors_);
}

// ---- cursor ----

int TIpTerminalBuffer::CursorRow() const {
  // Without absolute addressing the row is 1-based within the region.
  return useAbsAddress_ ? ToExternalRow(cursorRow_) : cursorRow_ - regionTop_ + 1;
}

int TIpTerminalBuffer::CursorCol() const {
  return cursorCol_ - marginLeft_ + 1;
}

void TIpTerminalBuffer::SetCursorRow(int Value) {
  wrapPending_ = false;
  // Even a request for the current row drops a pending wrap.
  if (Value == CursorRow())
    return;
  cursorMoved_ = true;
  cursorRow_ = ToStorageRow(Value);
  Notify();
}

void TIpTerminalBuffer::SetCursorCol(int Value) {
  wrapPending_ = false;
  if (Value == CursorCol())
    return;
  cursorMoved_ = true;
  // The column counts from the left margin but is clamped to the whole row, not the right margin.
  cursorCol_ = ClampToInt(static_cast<long long>(marginLeft_) + Value - 1, 0, colCount_ - 1);
  Notify();
}

void TIpTerminalBuffer::SetCursorPosition(int Row, int Col) {
  wrapPending_ = false;
  SetCursorRow(Row);
  SetCursorCol(Col);
}

void TIpTerminalBuffer::ScrollRegionUp() {
  // Listeners hear of the region's top row before it scrolls away; without a region the scroll
  // starts at storage row 0, so the top screen row moves into the rows above the screen instead of
  // being lost.
  if (OnRowsLeaving) {
    const int top = ToExternalRow(regionTop_);
    OnRowsLeaving(*this, top, top, false);
  }
  tbScrollRows(1, useScrollRegion_ ? regionTop_ : 0, RegionBottom());
  MarkRegion();
}

void TIpTerminalBuffer::ScrollRegionDown() {
  // Scrolling down always stays inside the region; the bottom row is dropped.
  tbScrollRows(-1, regionTop_, RegionBottom());
  MarkRegion();
}

// Every cursor movement drops a pending wrap, as on a VT100: the character after a move is
// written where the cursor now is, not on the next row.
void TIpTerminalBuffer::MoveCursorUp(bool Scroll) {
  wrapPending_ = false;
  if (cursorRow_ > regionTop_) {
    --cursorRow_;
    cursorMoved_ = true;
    Notify();
  } else if (Scroll) {
    ScrollRegionDown();
  }
}

void TIpTerminalBuffer::MoveCursorDown(bool Scroll) {
  wrapPending_ = false;
  if (cursorRow_ < RegionBottom()) {
    ++cursorRow_;
    cursorMoved_ = true;
    Notify();
  } else if (Scroll) {
    ScrollRegionUp();
  }
}

void TIpTerminalBuffer::MoveCursorLeft(bool Wrap, bool Scroll) {
  wrapPending_ = false;
  // With Wrap the cursor goes to the previous row's right margin, scrolling down at the region top
  // when allowed; when nothing moves it returns without notifying.
  if (cursorCol_ > marginLeft_) {
    --cursorCol_;
  } else if (!Wrap) {
    return;
  } else if (cursorRow_ > regionTop_) {
    --cursorRow_;
    cursorCol_ = RightMargin();
  } else if (Scroll) {
    ScrollRegionDown();
    cursorCol_ = RightMargin();
  } else {
    return;
  }
  cursorMoved_ = true;
  Notify();
}

void TIpTerminalBuffer::MoveCursorRight(bool Wrap, bool Scroll) {
  wrapPending_ = false;
  if (cursorCol_ < RightMargin()) {
    ++cursorCol_;
  } else if (!Wrap) {
    return;
  } else if (cursorRow_ < RegionBottom()) {
    ++cursorRow_;
    cursorCol_ = marginLeft_;
  } else if (Scroll) {
    ScrollRegionUp();
    cursorCol_ = marginLeft_;
  } else {
    return;
  }
  cursorMoved_ = true;
  Notify();
}

void TIpTerminalBuffer::DoBackspace() {
  wrapPending_ = false;
  if (cursorCol_ > marginLeft_) {
    --cursorCol_;
    cursorMoved_ = true;
    Notify();
  }
}

void TIpTerminalBuffer::DoCarriageReturn() {
  wrapPending_ = false;
  if (cursorCol_ != marginLeft_) {
    cursorCol_ = marginLeft_;
    cursorMoved_ = true;
    Notify();
  }
}

void TIpTerminalBuffer::DoLineFeed() {
  wrapPending_ = false;
  if (useNewLineMode_)
    DoCarriageReturn();
  MoveCursorDown(true);
}

void TIpTerminalBuffer::DoHorzTab() {
  wrapPending_ = false;
  const int right = RightMargin();
  // Looks for the first stop after the cursor, stopping at the right margin if none: with default
  // stops, column 3 goes to 8.
  int col = cursorCol_ + 1;
  while (col < right && horzTabStops_[col] == 0)
    ++col;
  col = std::min(col, right);
  if (col != cursorCol_) {
    cursorCol_ = col;
    cursorMoved_ = true;
    Notify();
  }
}

void TIpTerminalBuffer::DoVertTab() {
  wrapPending_ = false;
  const int bottom = RegionBottom();
  int row = cursorRow_ + 1;
  // Stops are kept per screen row.
  while (row < bottom && !(row >= ScreenTop() && vertTabStops_[row - ScreenTop()]))
    ++row;
  row = std::min(row, bottom);
  if (row != cursorRow_) {
    cursorRow_ = row;
    cursorMoved_ = true;
    Notify();
  }
}

// ---- tab stops ----

void TIpTerminalBuffer::SetDefaultTabStops() {
  std::fill(horzTabStops_.begin(), horzTabStops_.end(), 0);
  // Default stops every 8 columns from storage column 0: 0, 8, 16 and so on.
  for (int col = 0; col < colCount_; col += 8)
    horzTabStops_[col] = 1;
}

void TIpTerminalBuffer::SetHorzTabStop() {
  horzTabStops_[cursorCol_] = 1;
}

void TIpTerminalBuffer::ClearHorzTabStop() {
  horzTabStops_[cursorCol_] = 0;
}

void TIpTerminalBuffer::ClearAllHorzTabStops() {
  std::fill(horzTabStops_.begin(), horzTabStops_.end(), 0);
}

void TIpTerminalBuffer::ClearAllVertTabStops() {
  std::fill(vertTabStops_.begin(), vertTabStops_.end(), false);
}

// ---- scroll region ----

void TIpTerminalBuffer::SetScrollRegion(int Top, int Bottom) {
  wrapPending_ = false;
  // Rows are ordered and clamped to the screen; a range covering the whole screen leaves the
  // region off.
  if (Bottom < Top)
    std::swap(Top, Bottom);
  Top = std::clamp(Top, 1, rowCount_);
  Bottom = std::clamp(Bottom, 1, rowCount_);
  scrollTop_ = ScreenTop() + Top - 1;
  scrollBottom_ = ScreenTop() + Bottom - 1;
  // Switching off first makes switching on recompute the region and home the cursor even when a
  // region was already in use.
  if (useScrollRegion_)
    tbSetUseScrollRegion(false);
  if (Top != 1 || Bottom != rowCount_)
    tbSetUseScrollRegion(true);
}

void TIpTerminalBuffer::tbSetUseScrollRegion(bool Value) {
  if (Value == useScrollRegion_)
    return;
  useScrollRegion_ = Value;
  wrapPending_ = false;
  // Margins reset and the cursor homes to the top-left of the new region or screen.
  marginLeft_ = 0;
  regionWidth_ = colCount_;
  if (Value) {
    regionTop_ = scrollTop_;
    regionHeight_ = scrollBottom_ - scrollTop_ + 1;
  } else {
    regionTop_ = ScreenTop();
    regionHeight_ = rowCount_;
  }
  cursorRow_ = regionTop_;
  cursorCol_ = marginLeft_;
  cursorMoved_ = true;
  Notify();
}

// ---- rows ----

void TIpTerminalBuffer::tbScrollRows(int Count, int FromRow, int ToRow) {
  // The planes keep their rows in one order: the first works it out, the others copy it.
  planes_[0]->ScrollRows(Count, FromRow, ToRow);
  // Only the first planeCount_ planes move, so the code plane scrolls only once it has been added.
  for (std::size_t i = 1; i < planeCount_; ++i)
    planes_[i]->ScrollRowsLike(planes_[0], Count, FromRow, ToRow);
  if (OnScrollRows)
    OnScrollRows(*this, Count, ToExternalRow(FromRow), ToExternalRow(ToRow));
}

void TIpTerminalBuffer::ScreenLeaving() {
  if (!OnRowsLeaving)
    return;
  // A last text row of 0 means a blank screen and no callback.
  if (const int last = LastTextRow(); last > 0)
    OnRowsLeaving(*this, 1, last, true);
}

int TIpTerminalBuffer::LastTextRow() {
  // Scans up from the bottom; a row is blank while every character byte is a space or 0.
  for (int row = rowCount_; row > 0; --row) {
    // After FreshRow the row is read through RawRow without further blanking.
    const int at = FreshRow(AbsoluteToStorage(row));
    const std::uint8_t *chars = chars_.RawRow(at);
    const std::size_t bytes = static_cast<std::size_t>(colCount_) * (useWideChars_ ? 2 : 1);
    if (std::any_of(chars, chars + bytes, [](std::uint8_t c) { return c != ' ' && c != 0; }))
      return row;
    // A cell with a code point keeps a blank byte.
    if (planeCount_ > kBytePlanes) {
      const auto *codes = reinterpret_cast<const char32_t *>(codes_.RawRow(at));
      if (std::any_of(codes, codes + colCount_, [](char32_t c) { return c != 0; }))
        return row;
    }
  }
  return 0;
}

void TIpTerminalBuffer::FreshenRow(int physical) {
  // PhysicalRowData blanks revealed columns in each plane; the stamp then records that the row is
  // current.
  for (TIpTerminalArray *plane : Planes())
    plane->PhysicalRowData(physical);
  rowStamps_[static_cast<std::size_t>(physical)] = columnEpoch_;
}

bool TIpTerminalBuffer::PlanesShareRowOrder() const {
  const auto planes = Planes();
  return std::all_of(planes.begin(), planes.end(), [this](const TIpTerminalArray *plane) {
    // True only when every plane spans the whole store and keeps rows in chars_'s order.
    return plane->RowCount() == svRowCount_ && plane->SameRowOrder(chars_);
  });
}

std::uint8_t *TIpTerminalBuffer::GetLineCharPtr(int Row) {
  return static_cast<std::uint8_t *>(chars_.GetItemPtr(AbsoluteToStorage(Row), 0));
}

const char32_t *TIpTerminalBuffer::GetLineCodePtr(int Row) {
  // Without a code plane callers get nullptr and treat the row as bytes only.
  if (planeCount_ == kBytePlanes)
    return nullptr;
  return static_cast<const char32_t *>(codes_.GetItemPtr(AbsoluteToStorage(Row), 0));
}

std::string TIpTerminalBuffer::RowText(int Row, int FromCol, int ToCol, bool TrimRight, bool Latin1AsUtf8) {
  std::string text;
  const std::uint8_t *chars = GetLineCharPtr(Row);
  const char32_t *codes = GetLineCodePtr(Row);
  // Columns are 1-based and clamped to 1..colCount_.
  FromCol = std::max(FromCol, 1);
  ToCol = std::min(ToCol, colCount_);
  if (chars == nullptr)
    return text;
  if (TrimRight) {
    // Trailing cells count as blank only when the byte is a space and no code point is stored.
    while (ToCol >= FromCol && chars[ToCol - 1] == ' ' && (codes == nullptr || codes[ToCol - 1] == 0))
      --ToCol;
  }
  // Byte-only rows without conversion are copied directly.
  if (codes == nullptr && !Latin1AsUtf8) {
    if (ToCol >= FromCol)
      text.assign(reinterpret_cast<const char *>(chars) + FromCol - 1,
                  static_cast<std::size_t>(ToCol - FromCol + 1));
    return text;
  }
  for (int c = FromCol - 1; c < ToCol; ++c) {
    const char32_t code = codes != nullptr ? codes[c] : 0;
    if (code == kWideTail) {
      // Its first cell gave the character; a second cell left alone is a blank.
      if (c == 0 || codes[c - 1] == 0 || codes[c - 1] == kWideTail)
        text += ' ';
    } else if (code != 0) {
      AppendUtf8(text, code);
    } else if (chars[c] >= 0x80 && Latin1AsUtf8) {
      AppendUtf8(text, chars[c]);
    } else {
      text += static_cast<char>(chars[c]);
    }
  }
  return text;
}

void TIpTerminalBuffer::AddCodePlane() {
  // As wide as the other planes' rows, so that all six reallocate together, and in their order.
  codes_.SetColCount(chars_.Stride());
  codes_.SetRowCount(svRowCount_);
  codes_.SetColCount(colCount_);
  codes_.CopyRowOrder(chars_);
  // From here on every plane loop and scroll includes the code plane.
  planeCount_ = kBytePlanes + 1;
}

// Each line pointer addresses column 0 of the row counted from the screen top, ignoring the
// region, and is nullptr without storage.
std::uint8_t *TIpTerminalBuffer::GetLineCharSetPtr(int Row) {
  return static_cast<std::uint8_t *>(charSets_.GetItemPtr(AbsoluteToStorage(Row), 0));
}

std::uint8_t *TIpTerminalBuffer::GetLineAttrPtr(int Row) {
  return static_cast<std::uint8_t *>(attrs_.GetItemPtr(AbsoluteToStorage(Row), 0));
}

std::uint32_t *TIpTerminalBuffer::GetLineForeColorPtr(int Row) {
  return static_cast<std::uint32_t *>(foreColors_.GetItemPtr(AbsoluteToStorage(Row), 0));
}

std::uint32_t *TIpTerminalBuffer::GetLineBackColorPtr(int Row) {
  return static_cast<std::uint32_t *>(backColors_.GetItemPtr(AbsoluteToStorage(Row), 0));
}

} // namespace loomway
