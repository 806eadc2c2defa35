// Writing, inserting, deleting and erasing cells of the terminal buffer.
#include "terminal/terminal_buffer.h"

#include "text/utf8.h"

#include <algorithm>
#include <cassert>

namespace loomway {

namespace {

constexpr int kShortSpan = 16;

} // namespace

void TIpTerminalBuffer::WriteChar(std::uint8_t Ch) {
  // A character written after the cursor waited at the last column takes that wrap first, so it
  // lands at the next row's start, with the region scrolling first when the cursor was on its
  // bottom row.
  if (wrapPending_)
    AdvanceCursor();
  const int row = cursorRow_;
  const int col = cursorCol_;
  // Every plane shifts right at the cursor, the plane of code points included when present, so all
  // planes keep the same cells in the same columns.
  if (useInsertMode_) {
    for (TIpTerminalArray *plane : Planes())
      plane->InsertItems(1, row, col);
  }
  // A byte cell can cover one half of a wide character, so the other half is blanked. The cell's
  // code point is set to 0 so that readers take its character from the character plane.
  if (planeCount_ > kBytePlanes) {
    SplitWideAround(row, col, col);
    reinterpret_cast<char32_t *>(codes_.RowData(row))[col] = 0;
  }
  if (useWideChars_)
    reinterpret_cast<std::uint16_t *>(chars_.RowData(row))[col] = Ch;
  else
    chars_.RowData(row)[col] = Ch;
  charSets_.RowData(row)[col] = charSet_;
  attrs_.RowData(row)[col] = charAttrs_;
  reinterpret_cast<std::uint32_t *>(foreColors_.RowData(row))[col] = foreColor_;
  reinterpret_cast<std::uint32_t *>(backColors_.RowData(row))[col] = backColor_;
  const int external = ToExternalRow(row);
  // Columns are reported 1-based, so storage column 9 is column 10. In insert mode the cells to
  // the right moved too, so the change runs to the margin.
  MarkChanged(col + 1, external, useInsertMode_ ? RightMargin() + 1 : col + 1, external);
  // At the margin with delayed wrap the cursor stays on the cell just written, and only the next
  // character wraps. For example, with 80 columns, writing at storage column 79 sets wrapPending_
  // instead of moving.
  if (useAutoWrapDelay_ && col == RightMargin())
    wrapPending_ = true;
  else
    AdvanceCursor();
}

// Takes the byte-by-byte way in insert mode, which shifts cells per character, and with wide
// characters, whose 16-bit character plane the byte copies below cannot fill.
void TIpTerminalBuffer::WriteRun(const std::uint8_t *text, std::size_t count) {
  if (useInsertMode_ || useWideChars_) {
    for (std::size_t i = 0; i < count; ++i)
      WriteChar(text[i]);
    return;
  }
  while (count > 0) {
    if (wrapPending_)
      AdvanceCursor();
    const int row = cursorRow_;
    const int col = cursorCol_;
    const int right = RightMargin();
    // One round writes from the cursor to the margin at most: with the cursor at column 75, margin
    // 79 and 10 bytes, the span is 5, and the other 5 bytes follow the wrap in the next round.
    const int span = static_cast<int>(std::min<std::size_t>(count, right - col + 1));
    // One freshness check covers all five planes, and the assert holds them to the same physical
    // row, so the raw pointers below index the same cells.
    const int at = FreshRow(row);
    assert(charSets_.PhysicalRow(row) == at && attrs_.PhysicalRow(row) == at &&
           foreColors_.PhysicalRow(row) == at && backColors_.PhysicalRow(row) == at);
    std::uint8_t *const chars = chars_.RawRow(at) + col;
    std::uint8_t *const sets = charSets_.RawRow(at) + col;
    std::uint8_t *const attrs = attrs_.RawRow(at) + col;
    std::uint32_t *const fores = reinterpret_cast<std::uint32_t *>(foreColors_.RawRow(at)) + col;
    std::uint32_t *const backs = reinterpret_cast<std::uint32_t *>(backColors_.RawRow(at)) + col;
    // Wide characters cut at either end of the span lose their other half, and the span's code
    // points become 0.
    if (planeCount_ > kBytePlanes) {
      SplitWideAround(row, col, col + span - 1);
      std::fill_n(reinterpret_cast<char32_t *>(codes_.RawRow(at)) + col, span, 0);
    }
    if (span <= kShortSpan) {
      // Text between attribute changes is often only a few characters: one pass over the cells
      // is cheaper than five block copies.
      const std::uint8_t set = charSet_;
      const std::uint8_t attr = charAttrs_;
      const std::uint32_t fore = foreColor_;
      const std::uint32_t back = backColor_;
      for (int k = 0; k < span; ++k) {
        chars[k] = text[k];
        sets[k] = set;
        attrs[k] = attr;
        fores[k] = fore;
        backs[k] = back;
      }
    } else {
      // Longer spans use one block copy or fill per plane.
      std::copy_n(text, span, chars);
      std::fill_n(sets, span, charSet_);
      std::fill_n(attrs, span, charAttrs_);
      std::fill_n(fores, span, foreColor_);
      std::fill_n(backs, span, backColor_);
    }
    const int last = col + span - 1;
    const int external = ToExternalRow(row);
    MarkChanged(col + 1, external, last + 1, external);
    text += span;
    count -= static_cast<std::size_t>(span);
    // The cursor moves once for the whole span, so OnCursorMoved fires once per row span.
    EndSpan(col, last, right);
  }
}

// Every cell left of the margin steps the cursor one column, as WriteChar does; the steps of
// one span are reported as one move.
void TIpTerminalBuffer::EndSpan(int col, int last, int right) {
  // Before the margin the cursor ends one past the last cell: col 10, span 5, last 14 gives stop
  // 15. A span that reaches the margin leaves the cursor on it. When a single cell is written at
  // the margin, stop equals col and no move is reported.
  const int stop = last < right ? last + 1 : right;
  if (stop != col) {
    cursorCol_ = stop;
    cursorMoved_ = true;
    Notify();
  }
  if (last == right) {
    if (useAutoWrapDelay_)
      wrapPending_ = true;
    else
      AdvanceCursor();
  }
}

void TIpTerminalBuffer::WriteCode(char32_t Code) {
  if (planeCount_ == kBytePlanes)
    AddCodePlane();
  if (wrapPending_)
    AdvanceCursor();
  const bool wide = IsWideCharacter(Code);
  // With auto wrap, a wide character at the margin has no room for its tail, so the cursor moves
  // on to the next row's start first.
  if (wide && cursorCol_ == RightMargin() && useAutoWrap_) {
    // No room for its second cell: the last cell stays as it is.
    MoveCursorRight(true, false);
  }
  const int row = cursorRow_;
  const int col = cursorCol_;
  // A wide character takes two cells only when a cell is free to the right of it. Otherwise, as
  // happens without auto wrap at the margin, it takes one cell and has no tail.
  const int cells = wide && col < RightMargin() ? 2 : 1;
  if (useInsertMode_) {
    for (TIpTerminalArray *plane : Planes())
      plane->InsertItems(cells, row, col);
  }
  // Clears any wide character the new cells would overlap, on the left and on the right, before
  // they are overwritten.
  SplitWideAround(row, col, col + cells - 1);
  const int at = FreshRow(row);
  for (int k = 0; k < cells; ++k) {
    PutBlankChar(chars_.RawRow(at), col + k);
    charSets_.RawRow(at)[col + k] = charSet_;
    attrs_.RawRow(at)[col + k] = charAttrs_;
    reinterpret_cast<std::uint32_t *>(foreColors_.RawRow(at))[col + k] = foreColor_;
    reinterpret_cast<std::uint32_t *>(backColors_.RawRow(at))[col + k] = backColor_;
    reinterpret_cast<char32_t *>(codes_.RawRow(at))[col + k] = k == 0 ? Code : kWideTail;
  }
  const int last = col + cells - 1;
  const int external = ToExternalRow(row);
  MarkChanged(col + 1, external, useInsertMode_ ? RightMargin() + 1 : last + 1, external);
  // A character ending at the margin waits there with the wrap pending, the cursor on its tail
  // cell. Otherwise the cursor is put on the last cell and stepped past it: a wide character at 10
  // fills 10 and 11, and the cursor ends at 12.
  if (useAutoWrapDelay_ && last == RightMargin()) {
    wrapPending_ = true;
    if (last != col) {
      cursorCol_ = last;
      cursorMoved_ = true;
      Notify();
    }
  } else {
    cursorCol_ = last;
    AdvanceCursor();
  }
}

// Only the character and its code point go. The cell keeps the rendition it had.
void TIpTerminalBuffer::BlankSplitHalf(int row, int col) {
  PutBlankChar(chars_.RowData(row), col);
  reinterpret_cast<char32_t *>(codes_.RowData(row))[col] = 0;
  const int external = ToExternalRow(row);
  MarkChanged(col + 1, external, col + 1, external);
}

void TIpTerminalBuffer::SplitWideLeftOf(int row, int col) {
  const char32_t *const codes = reinterpret_cast<const char32_t *>(codes_.RowData(row));
  // col is about to be overwritten while it holds a tail. Its head at col - 1 would be left
  // without it, so the head is blanked.
  if (col > 0 && codes[col] == kWideTail && codes[col - 1] != 0 && codes[col - 1] != kWideTail)
    BlankSplitHalf(row, col - 1);
}

void TIpTerminalBuffer::SplitWideRightOf(int row, int col) {
  // The cell after col holds a tail whose head is being overwritten, so the tail is blanked; the
  // last column has no cell after it.
  if (col + 1 < colCount_ && reinterpret_cast<const char32_t *>(codes_.RowData(row))[col + 1] == kWideTail)
    BlankSplitHalf(row, col + 1);
}

void TIpTerminalBuffer::WriteCells(const char32_t *Cells, std::size_t Count) {
  const auto writeOne = [this](char32_t c) {
    if (c < 0x80)
      WriteChar(static_cast<std::uint8_t>(c));
    else
      WriteCode(c);
  };
  if (planeCount_ == kBytePlanes) {
    // Text within 0x80 never allocates the plane of code points, and an empty run returns here
    // too.
    if (std::all_of(Cells, Cells + Count, [](char32_t c) { return c < 0x80; })) {
      for (std::size_t i = 0; i < Count; ++i)
        WriteChar(static_cast<std::uint8_t>(Cells[i]));
      return;
    }
    // Allocated once before the loop, so the span writer below can use codes_ directly.
    AddCodePlane(); // as the first code point would
  }
  std::size_t i = 0;
  while (i < Count) {
    if (useInsertMode_ || useWideChars_) {
      for (; i < Count; ++i)
        writeOne(Cells[i]);
      return;
    }
    if (wrapPending_)
      AdvanceCursor();
    const int row = cursorRow_;
    const int col = cursorCol_;
    const int right = RightMargin();
    // Right of the margin, and a wide character at it, go the one-character way.
    if (col > right || (col == right && IsWideCharacter(Cells[i]))) {
      writeOne(Cells[i++]);
      continue;
    }
    // The span's start may cut a wide character whose tail is at col. Its end is handled after the
    // span is known.
    SplitWideLeftOf(row, col);
    const int at = FreshRow(row);
    std::uint8_t *const chars = chars_.RawRow(at);
    char32_t *const codes = reinterpret_cast<char32_t *>(codes_.RawRow(at));
    // The characters cell by cell; the rendition, the same for all, once the span is known.
    const auto put = [&](int c, std::uint8_t ch, char32_t code) {
      chars[c] = ch;
      codes[c] = code;
    };
    int c = col;
    for (; i < Count && c <= right; ++i) {
      const char32_t cell = Cells[i];
      if (cell < 0x80) {
        put(c++, static_cast<std::uint8_t>(cell), 0);
      } else if (!IsWideCharacter(cell)) {
        put(c++, ' ', cell);
      } else if (c < right) {
        put(c, ' ', cell);
        put(c + 1, ' ', kWideTail);
        c += 2;
      } else {
        // After the break the cursor stops at the margin without wrapping, so the next round meets
        // the wide character at the margin and goes the one-character way, which wraps.
        break; // no room for its second cell: the next round wraps first
      }
    }
    const auto span = static_cast<std::size_t>(c - col);
    std::fill_n(charSets_.RawRow(at) + col, span, charSet_);
    std::fill_n(attrs_.RawRow(at) + col, span, charAttrs_);
    std::fill_n(reinterpret_cast<std::uint32_t *>(foreColors_.RawRow(at)) + col, span, foreColor_);
    std::fill_n(reinterpret_cast<std::uint32_t *>(backColors_.RawRow(at)) + col, span, backColor_);
    const int last = c - 1;
    // Clears a tail left right of the span whose head the span overwrote.
    SplitWideRightOf(row, last);
    const int external = ToExternalRow(row);
    MarkChanged(col + 1, external, last + 1, external);
    EndSpan(col, last, right);
  }
}

void TIpTerminalBuffer::BlankCells(int row, int fromCol, int toCol) {
  if (toCol < fromCol)
    return;
  // Cleared cells take each plane's fill, which is the current rendition.
  for (TIpTerminalArray *plane : Planes())
    plane->ClearItems(row, fromCol, toCol);
  const int external = ToExternalRow(row);
  MarkChanged(fromCol + 1, external, toCol + 1, external);
}

void TIpTerminalBuffer::InsertChars(int Count) {
  ShiftChars(Count, &TIpTerminalArray::InsertItems);
}

void TIpTerminalBuffer::DeleteChars(int Count) {
  ShiftChars(Count, &TIpTerminalArray::DeleteItems);
}

void TIpTerminalBuffer::ShiftChars(int count, void (TIpTerminalArray::*shift)(int, int, int)) {
  wrapPending_ = false;
  // Only cells up to the margin take part: with the cursor at 75, margin 79 and count 10, 5 cells
  // shift. A count of zero or less changes nothing.
  count = std::min(count, RightMargin() - cursorCol_ + 1);
  if (count <= 0)
    return;
  for (TIpTerminalArray *plane : Planes())
    (plane->*shift)(count, cursorRow_, cursorCol_);
  const int external = ToExternalRow(cursorRow_);
  MarkChanged(cursorCol_ + 1, external, RightMargin() + 1, external);
}

void TIpTerminalBuffer::EraseChars(int Count) {
  wrapPending_ = false;
  // Each row takes what is left of the count, up to the margin. With Count 100, cursor column 70
  // and margin 79, rows get 10, then 80 (from marginLeft_), then 10.
  long long left = Count;
  int row = cursorRow_;
  int from = cursorCol_;
  // Continues on the following rows, but never past the region's bottom row.
  while (left > 0) {
    const int cells = static_cast<int>(std::min<long long>(left, RightMargin() - from + 1));
    BlankCells(row, from, from + cells - 1);
    left -= cells;
    ++row;
    from = marginLeft_;
    if (row > RegionBottom() || row >= svRowCount_)
      break;
  }
}

void TIpTerminalBuffer::InsertLines(int Count) {
  if (Count > 0)
    ScrollLines(-Count);
}

void TIpTerminalBuffer::DeleteLines(int Count) {
  if (Count > 0)
    ScrollLines(Count);
}

// From the cursor row to the region's bottom row, or from that bottom row down to a cursor
// that lies below it.
void TIpTerminalBuffer::ScrollLines(int count) {
  wrapPending_ = false;
  // Positive counts move the rows up (delete) and negative counts move them down (insert), over
  // the rows from the cursor to the region's bottom.
  const int from = std::min(cursorRow_, RegionBottom());
  const int to = std::max(cursorRow_, RegionBottom());
  tbScrollRows(count, from, to);
  MarkRows(from, to);
}

void TIpTerminalBuffer::EraseToEOL() {
  wrapPending_ = false;
  BlankCells(cursorRow_, cursorCol_, RightMargin());
}

void TIpTerminalBuffer::EraseFromBOL() {
  wrapPending_ = false;
  BlankCells(cursorRow_, marginLeft_, cursorCol_);
}

void TIpTerminalBuffer::EraseLine() {
  wrapPending_ = false;
  BlankCells(cursorRow_, marginLeft_, RightMargin());
}

// Whole rows are blanked by scrolling them out, so listeners of OnScrollRows (the line
// attributes) reset those rows too.
void TIpTerminalBuffer::EraseToEOW() {
  wrapPending_ = false;
  if (cursorRow_ == ScreenTop() && cursorCol_ == 0)
    ScreenLeaving(); // from the first cell: the host's other way to clear the screen
  // Blanks to the last column, whatever the margins.
  BlankCells(cursorRow_, cursorCol_, colCount_ - 1);
  // Rows below the cursor, down to the last screen row, are scrolled up by their own number, so
  // each is replaced by a blank one. With storage 200 and the cursor at 190, rows 191..199 scroll
  // by 9.
  const int below = svRowCount_ - 1 - cursorRow_;
  if (below > 0) {
    tbScrollRows(below, cursorRow_ + 1, svRowCount_ - 1);
    MarkChanged(1, ToExternalRow(cursorRow_ + 1), colCount_, rowCount_);
  }
}

void TIpTerminalBuffer::EraseFromBOW() {
  wrapPending_ = false;
  BlankCells(cursorRow_, 0, cursorCol_);
  // The same for the screen rows above the cursor, from the screen's top.
  const int above = cursorRow_ - ScreenTop();
  if (above > 0) {
    tbScrollRows(above, ScreenTop(), cursorRow_ - 1);
    MarkChanged(1, 1, colCount_, ToExternalRow(cursorRow_ - 1));
  }
}

void TIpTerminalBuffer::EraseScreen() {
  wrapPending_ = false;
  // Listeners read the rows before they go.
  ScreenLeaving();
  // The whole store moves up by one screen, so the screen's rows go into the scrollback and the
  // screen is left blank.
  tbScrollRows(rowCount_, 0, svRowCount_ - 1);
  MarkScreen();
}

void TIpTerminalBuffer::ClearAll() {
  wrapPending_ = false;
  ScreenLeaving();
  // Every plane is cleared, the scrollback included.
  for (TIpTerminalArray *plane : Planes())
    plane->Clear();
  // Row 1 and column 1 in the current addressing mode. The change is marked from the cursor's row
  // down.
  SetCursorRow(1);
  SetCursorCol(1);
  MarkChanged(1, ToExternalRow(cursorRow_), colCount_, rowCount_);
}

void TIpTerminalBuffer::Reset() {
  ScreenLeaving();
  // The drawing state and plane fills return to the defaults before the planes are cleared, so the
  // cleared cells take the default rendition.
  charAttrs_ = defCharAttrs_;
  charSet_ = defCharSet_;
  foreColor_ = defForeColor_;
  backColor_ = defBackColor_;
  chars_.SetDefaultItem(useWideChars_ ? defWideChar_ : defChar_);
  charSets_.SetDefaultItem(charSet_);
  attrs_.SetDefaultItem(charAttrs_);
  foreColors_.SetDefaultItem(foreColor_);
  backColors_.SetDefaultItem(backColor_);
  for (TIpTerminalArray *plane : Planes())
    plane->Clear();
  ClearAllVertTabStops();
  SetDefaultTabStops();
  useAbsAddress_ = true;
  useAutoWrap_ = true;
  useAutoWrapDelay_ = true;
  useInsertMode_ = false;
  useNewLineMode_ = false;
  cursorVisible_ = true;
  // Dropping the region before the cursor is placed makes row 1 the screen's first row.
  tbSetUseScrollRegion(false);
  wrapPending_ = false;
  SetCursorRow(1);
  SetCursorCol(1);
  MarkScreen();
}

} // namespace loomway
