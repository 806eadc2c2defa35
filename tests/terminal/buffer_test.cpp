/*
 * Tests TIpTerminalBuffer, a grid of character, attribute, colour and character-set planes whose
 * screen rows count from 1 and whose scrollback rows lie at 0 and below. The helpers read rows
 * back as text with trailing blanks dropped, read the cursor as a (row, column) pair and take the
 * changed rectangle. The SmallBuffer fixture builds a 10-by-4 screen and records every
 * OnScrollRows call, so tests can check the row range each scroll moved. GetInvalidRect empties
 * the changed rectangle as it returns it, so tests call it before a step to measure only that
 * step's changes.
 */
#include "terminal/terminal_buffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace loomway {
namespace {

// Writes each byte through WriteChar, the one-character path that WriteChars is checked against
// further down.
void Write(TIpTerminalBuffer &b, std::string_view text) {
  for (char c : text)
    b.WriteChar(static_cast<std::uint8_t>(c));
}

// Characters of external row r, trailing blanks dropped.
std::string Row(TIpTerminalBuffer &b, int r) {
  // Reads one byte per column, so it suits only narrow buffers built with false; the wide-cell
  // test reads its 16-bit cells itself.
  std::string text(reinterpret_cast<const char *>(b.GetLineCharPtr(r)), b.ColCount());
  // On an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row is
  // erased and the result is "".
  return text.erase(text.find_last_not_of(' ') + 1);
}

// External rows from .. to, one line each.
std::string Rows(TIpTerminalBuffer &b, int from, int to) {
  // Lines are joined without a trailing newline, so a blank last row shows only as a final "\n",
  // as in "...4444444444\n".
  std::string text;
  for (int r = from; r <= to; ++r)
    text += Row(b, r) + (r < to ? "\n" : "");
  return text;
}

std::pair<int, int> Cursor(const TIpTerminalBuffer &b) {
  return {b.CursorRow(), b.CursorCol()};
}

// Fails the test if nothing has changed; because the call empties the rectangle, it also serves to
// discard earlier changes before a step.
TRect Invalid(TIpTerminalBuffer &b) {
  TRect r;
  EXPECT_TRUE(b.GetInvalidRect(r));
  return r;
}

// 10 columns, 4 screen rows, 4 rows of scrollback (-3 .. 0).
class SmallBuffer : public ::testing::Test {
protected:
  // The stored-row count is set before the screen rows, so the 4 screen rows sit inside an 8-row
  // store.
  SmallBuffer() {
    b.tbSetSVRowCount(8);
    b.tbSetRowCount(4);
    b.tbSetColCount(10);
    TRect ignored;
    // Discards the whole-screen change left by construction and resizing, so each test sees only
    // its own changes.
    b.GetInvalidRect(ignored);
    // Each entry is (count, top, bottom); the tests show positive counts for scrolls up and -1 for
    // an inserted line.
    b.OnScrollRows = [this](TIpTerminalBuffer &, int count, int top, int bottom) {
      scrolls.emplace_back(count, top, bottom);
    };
  }
  // Row r is filled with the digit r, so row 1 reads "1111111111" and row 4 "4444444444"; the
  // cursor ends on row 4, column 10.
  void Fill() {
    for (int r = 1; r <= 4; ++r) {
      b.SetCursorPosition(r, 1);
      Write(b, std::string(10, static_cast<char>('0' + r)));
    }
  }
  // The wide-cell test passes true and reads 16-bit cells, so false gives the one-byte cells that
  // Row relies on.
  TIpTerminalBuffer b{false};
  std::vector<std::tuple<int, int, int>> scrolls;
};

TEST(TerminalBuffer, StartsAs24RowsOf80In200WithTheWholeScreenChanged) {
  TIpTerminalBuffer b(false);
  EXPECT_EQ(b.ColCount(), 80);
  EXPECT_EQ(b.RowCount(), 24);
  EXPECT_EQ(b.SVRowCount(), 200);
  EXPECT_EQ(Cursor(b), std::make_pair(1, 1));
  // HasCursorMoved reports the move and then clears it, so the second call is false.
  EXPECT_TRUE(b.HasCursorMoved());
  EXPECT_FALSE(b.HasCursorMoved());
  // TRect is {left column, top row, right column, bottom row}: here the full 80 columns by 24
  // rows.
  EXPECT_EQ(Invalid(b), (TRect{1, 1, 80, 24}));
  // Row -175 is the oldest stored row: 24 screen rows - 200 stored rows + 1.
  EXPECT_EQ(b.GetLineForeColorPtr(-175)[79], kColorSilver);
  EXPECT_EQ(b.GetLineBackColorPtr(24)[0], kColorBlack);
  EXPECT_EQ(b.GetLineCharPtr(1)[0], ' ');
}

// Text past the bottom row's last column scrolls the region up and goes on on a fresh row, as a
// VT100 (and xterm) does: nothing written is lost.
TEST(TerminalBuffer, WrapWaitsForTheNextCharacterAndScrollsAtTheRegionsBottomRow) {
  for (bool delay : {true, false}) {
    TIpTerminalBuffer b(false);
    b.SetUseAutoWrapDelay(delay);
    b.SetCursorPosition(23, 1);
    Write(b, std::string(80, 'a'));
    // Eighty characters starting on row 23 fill it. With the delay the cursor waits on column 80
    // with a wrap pending; without it the cursor is already at 24,1.
    EXPECT_EQ(Cursor(b), delay ? std::make_pair(23, 80) : std::make_pair(24, 1));
    EXPECT_EQ(b.WrapPending(), delay);
    Write(b, "b");
    EXPECT_EQ(Row(b, 24), "b");
    b.SetCursorPosition(24, 1);
    // The 80 c's fill row 24, and the d wraps off the bottom row, which scrolls the screen up: the
    // a's move from row 23 to 22 and the c's to 23.
    Write(b, std::string(80, 'c') + "d");
    EXPECT_EQ(Row(b, 23), std::string(80, 'c')) << delay;
    EXPECT_EQ(Row(b, 24), "d") << delay;
    EXPECT_EQ(Row(b, 22), std::string(80, 'a')) << delay;
    EXPECT_EQ(Cursor(b), std::make_pair(24, 2));
  }
  // Inside a scroll region only the region moves; the rows below it stay.
  TIpTerminalBuffer b(false);
  b.SetCursorPosition(24, 1);
  Write(b, "status");
  b.SetScrollRegion(1, 10);
  b.SetCursorPosition(10, 75);
  // Columns 75 to 80 take "123456". The wrap at the region's bottom row 10 scrolls rows 1 to 10
  // up, so that text ends on row 9 and "789" starts a fresh row 10.
  Write(b, "123456789");
  EXPECT_EQ(Row(b, 9), std::string(74, ' ') + "123456");
  EXPECT_EQ(Row(b, 10), "789");
  EXPECT_EQ(Row(b, 24), "status");
}

TEST(TerminalBuffer, WithoutAutoWrapTheLastColumnIsOverwritten) {
  TIpTerminalBuffer b(false);
  b.SetUseAutoWrap(false);
  // Each character past the last column overwrites column 80, so of "xyz" only z stays there.
  Write(b, std::string(80, 'a') + "xyz");
  EXPECT_EQ(Row(b, 1), std::string(79, 'a') + "z");
  EXPECT_EQ(Row(b, 2), "");
  EXPECT_EQ(Cursor(b), std::make_pair(1, 80));
}

TEST_F(SmallBuffer, LineFeedOnTheBottomRowMovesTheScreenIntoTheScrollback) {
  Fill();
  // The colour set before the line feed fills the new bottom row; the rows that move up keep the
  // black they had.
  b.SetBackColor(0x800000);
  b.SetCursorRow(4);
  Invalid(b);
  b.DoLineFeed();
  EXPECT_EQ(Rows(b, -3, 4), "\n\n\n1111111111\n2222222222\n3333333333\n4444444444\n");
  EXPECT_EQ(b.GetLineBackColorPtr(4)[9], 0x800000u);
  EXPECT_EQ(b.GetLineBackColorPtr(3)[9], kColorBlack);
  EXPECT_EQ(Cursor(b), std::make_pair(4, 10));
  // One scroll of the whole store, from -3 to 4, is reported, not just the screen: the old top row
  // moves into scrollback row 0.
  EXPECT_EQ(scrolls, (std::vector<std::tuple<int, int, int>>{{1, -3, 4}}));
  EXPECT_EQ(Invalid(b), (TRect{1, 1, 10, 4}));
  // Four more feeds push the oldest content, the 1s, out of the 8-row store, leaving 2222 on row
  // -3.
  for (int i = 0; i < 4; ++i)
    b.DoLineFeed();
  EXPECT_EQ(Rows(b, -3, 4), "2222222222\n3333333333\n4444444444\n\n\n\n\n");
}

TEST_F(SmallBuffer, LineFeedInARegionScrollsOnlyTheRegion) {
  Fill();
  b.SetScrollRegion(2, 3);
  EXPECT_TRUE(b.UseScrollRegion());
  // Setting a region puts the cursor on the region's top row, column 1.
  EXPECT_EQ(Cursor(b), std::make_pair(2, 1));
  b.SetCursorRow(3);
  Invalid(b);
  b.DoLineFeed();
  // A line feed on the region's bottom row 3 scrolls only rows 2 and 3; nothing reaches the
  // scrollback, so row 0 stays blank.
  EXPECT_EQ(Rows(b, 0, 4), "\n1111111111\n3333333333\n\n4444444444");
  EXPECT_EQ(scrolls.back(), std::make_tuple(1, 2, 3));
  EXPECT_EQ(Invalid(b), (TRect{1, 2, 10, 3}));
  b.SetCursorRow(2);
  // Moving up with scrolling from the region's top row inserts a blank row there and pushes 3333
  // back down to row 3.
  b.MoveCursorUp(true); // reverse index at the region top
  EXPECT_EQ(Rows(b, 1, 4), "1111111111\n\n3333333333\n4444444444");
  b.SetCursorRow(4); // below the region: a line feed scrolls the region
  b.DoLineFeed();
  EXPECT_EQ(Rows(b, 1, 4), "1111111111\n3333333333\n\n4444444444");
  EXPECT_EQ(Cursor(b), std::make_pair(4, 1));
}

TEST_F(SmallBuffer, NewLineModeReturnsTheCarriage) {
  b.SetCursorPosition(2, 5);
  b.DoLineFeed();
  EXPECT_EQ(Cursor(b), std::make_pair(3, 5));
  b.SetUseNewLineMode(true);
  b.DoLineFeed();
  // With new-line mode a line feed also returns to column 1.
  EXPECT_EQ(Cursor(b), std::make_pair(4, 1));
}

TEST_F(SmallBuffer, WrapWithScrollMovesThroughRowsAndScrollsAtTheEdges) {
  Fill();
  b.SetCursorPosition(2, 10);
  // The first argument lets the cursor wrap across rows and the second lets it scroll; here it
  // wraps from the end of row 2 to the start of row 3.
  b.MoveCursorRight(true, false);
  EXPECT_EQ(Cursor(b), std::make_pair(3, 1));
  b.MoveCursorLeft(true, false);
  EXPECT_EQ(Cursor(b), std::make_pair(2, 10));
  b.MoveCursorLeft(false, false);
  EXPECT_EQ(Cursor(b), std::make_pair(2, 9));
  b.SetCursorPosition(4, 10);
  // Wrapping off, so the cursor stays in the last column even though scrolling is allowed.
  b.MoveCursorRight(false, true);
  EXPECT_EQ(Cursor(b), std::make_pair(4, 10));
  // Wrapping from the bottom-right cell scrolls the screen up, putting 1111 into scrollback row 0.
  b.MoveCursorRight(true, true);
  EXPECT_EQ(Cursor(b), std::make_pair(4, 1));
  EXPECT_EQ(Row(b, 0), "1111111111");
  b.SetCursorPosition(1, 1);
  b.MoveCursorLeft(true, true);
  EXPECT_EQ(Cursor(b), std::make_pair(1, 10));
  // Wrapping back from the top-left cell scrolls the screen down: a blank row 1 is inserted and
  // the old bottom row is lost, while scrollback row 0 is not pulled back.
  EXPECT_EQ(Rows(b, 0, 4), "1111111111\n\n2222222222\n3333333333\n4444444444");
  b.DoBackspace();
  EXPECT_EQ(Cursor(b), std::make_pair(1, 9));
  b.SetCursorCol(1);
  b.DoBackspace();
  // Backspace never wraps: at column 1 it stays.
  EXPECT_EQ(Cursor(b), std::make_pair(1, 1));
}

TEST_F(SmallBuffer, EraseScreenPushesTheScreenIntoTheScrollbackAndKeepsTheCursor) {
  Fill();
  b.SetCursorPosition(3, 4);
  b.EraseScreen();
  EXPECT_EQ(Rows(b, -3, 4), "1111111111\n2222222222\n3333333333\n4444444444\n\n\n\n");
  EXPECT_EQ(Cursor(b), std::make_pair(3, 4));
  // The four screen rows go up into the scrollback as one scroll of 4 over the whole store, and
  // the screen is left blank.
  EXPECT_EQ(scrolls.back(), std::make_tuple(4, -3, 4));
  EXPECT_EQ(Invalid(b), (TRect{1, 1, 10, 4}));
}

TEST_F(SmallBuffer, ScrollRegionBoundsAreOrderedAndClampedToTheScreen) {
  struct Case {
    int top, bottom;
    bool region;
    int regionTop, regionBottom;
  };
  for (const Case &c :
       {Case{1, 4, false, 1, 4}, Case{3, 2, true, 2, 3}, Case{0, 100, false, 1, 4}, Case{-5, 3, true, 1, 3},
        Case{INT_MIN, INT_MAX, false, 1, 4}, Case{9, 7, true, 4, 4}, Case{2, 2, true, 2, 2}}) {
    b.SetScrollRegion(c.top, c.bottom);
    EXPECT_EQ(b.UseScrollRegion(), c.region) << c.top << "," << c.bottom;
    EXPECT_EQ(b.ScrollRegionTop(), c.regionTop) << c.top << "," << c.bottom;
    EXPECT_EQ(b.ScrollRegionBottom(), c.regionBottom) << c.top << "," << c.bottom;
    // Resets to no region so each case starts from the same state.
    b.SetScrollRegion(1, 4);
  }
}

TEST_F(SmallBuffer, SettingTheWholeScreenAsRegionHomesOnlyWhenARegionWasInForce) {
  b.SetCursorPosition(3, 3);
  b.SetScrollRegion(1, 4);
  EXPECT_EQ(Cursor(b), std::make_pair(3, 3));
  b.SetScrollRegion(2, 3);
  b.SetCursorPosition(3, 3);
  b.SetScrollRegion(1, 4);
  EXPECT_FALSE(b.UseScrollRegion());
  // Dropping a region that was in force homes the cursor to 1,1; the first call, with no region in
  // force, left it at 3,3.
  EXPECT_EQ(Cursor(b), std::make_pair(1, 1));
}

TEST_F(SmallBuffer, OriginModeCountsFromTheRegion) {
  b.SetScrollRegion(2, 3);
  b.SetUseAbsAddress(false);
  EXPECT_EQ(Cursor(b), std::make_pair(1, 1));
  b.SetCursorPosition(2, 4);
  b.SetUseAbsAddress(true);
  // In origin mode rows count from the region's top row 2, so relative row 2 reads back as
  // absolute row 3.
  EXPECT_EQ(Cursor(b), std::make_pair(3, 4));
  b.SetUseAbsAddress(false);
  b.ClearAll();
  b.SetUseAbsAddress(true);
  // After ClearAll in origin mode the cursor is at the region's home, 2,1, and the change runs
  // from row 2 to the bottom of the screen.
  EXPECT_EQ(Cursor(b), std::make_pair(2, 1));
  EXPECT_EQ(Invalid(b), (TRect{1, 2, 10, 4}));
}

TEST_F(SmallBuffer, CursorWritesClampToTheStore) {
  struct Case {
    int row, col, wantRow, wantCol;
  };
  // The cases show rows clamped to the store's -3..4 and columns to 1..10. Row 0 is a scrollback
  // row and allowed, and INT_MIN and INT_MAX clamp without overflow.
  for (const Case &c : {Case{0, 0, 0, 1}, Case{5, 11, 4, 10}, Case{-100, 3, -3, 3},
                        Case{INT_MAX, INT_MIN, 4, 1}, Case{INT_MIN, INT_MAX, -3, 10}}) {
    b.SetCursorPosition(c.row, c.col);
    EXPECT_EQ(Cursor(b), std::make_pair(c.wantRow, c.wantCol)) << c.row << "," << c.col;
  }
  b.SetScrollRegion(2, 3);
  b.SetUseAbsAddress(false);
  b.SetCursorPosition(INT_MAX, INT_MAX);
  b.SetUseAbsAddress(true);
  // Even in origin mode the row clamps to the screen's bottom row 4, not the region's bottom row
  // 3.
  EXPECT_EQ(Cursor(b), std::make_pair(4, 10));
}

TEST_F(SmallBuffer, CursorEventsFireOnlyForActualMoves) {
  std::vector<std::pair<int, int>> moves;
  b.OnCursorMoved = [&](TIpTerminalBuffer &, int row, int col) { moves.emplace_back(row, col); };
  b.HasCursorMoved();
  b.SetCursorPosition(1, 1);
  b.DoCarriageReturn();
  // Going to the cell the cursor is already on, or a carriage return in column 1, fires no event.
  EXPECT_TRUE(moves.empty());
  EXPECT_FALSE(b.HasCursorMoved());
  b.SetCursorPosition(2, 3);
  Write(b, "x");
  // SetCursorPosition(2,3) reports two moves, the row change at column 1 and then the column
  // change, and the written x adds a third.
  EXPECT_EQ(moves, (std::vector<std::pair<int, int>>{{2, 1}, {2, 3}, {2, 4}}));
  EXPECT_TRUE(b.HasCursorMoved());
}

TEST_F(SmallBuffer, CharacterEditsShiftTheRestOfTheRow) {
  Write(b, "0123456789");
  b.SetCursorCol(3);
  Invalid(b);
  // Deleting three characters at column 3 removes "234" and pulls the rest left; the change runs
  // from column 3 to the right margin.
  b.DeleteChars(3);
  EXPECT_EQ(Row(b, 1), "0156789");
  EXPECT_EQ(Invalid(b), (TRect{3, 1, 10, 1}));
  b.InsertChars(2);
  EXPECT_EQ(Row(b, 1), "01  56789");
  // A count of INT_MAX blanks from the cursor to the end of the row without overflow.
  b.InsertChars(INT_MAX);
  EXPECT_EQ(Row(b, 1), "01");
  b.SetCursorCol(2);
  b.SetUseInsertMode(true);
  // In insert mode each written character pushes the rest of the row right.
  Write(b, "ab");
  EXPECT_EQ(Row(b, 1), "0ab1");
  EXPECT_EQ(Invalid(b), (TRect{2, 1, 10, 1}));
  b.DeleteChars(0);
  b.DeleteChars(INT_MIN);
  // Zero and negative counts change nothing and mark nothing.
  EXPECT_FALSE(b.HasDisplayChanged());
}

TEST(TerminalBuffer, DeleteCharsMarksFromTheCursorToTheRightMargin) {
  TIpTerminalBuffer b(false);
  for (int c = 0; c < 80; ++c)
    b.WriteChar(static_cast<std::uint8_t>('0' + c % 10));
  TRect ignored;
  b.GetInvalidRect(ignored);
  b.SetCursorPosition(1, 10);
  b.DeleteChars(3);
  // Columns 10 to 12 held "901"; deleting them leaves the 8 of column 9 followed by "234", and the
  // row shrinks by three to 77 characters.
  EXPECT_EQ(Row(b, 1).substr(8, 4), "8234");
  EXPECT_EQ(Row(b, 1).size(), 77u);
  EXPECT_EQ(Invalid(b), (TRect{10, 1, 80, 1}));
}

TEST(TerminalBuffer, EraseCharsContinuesOnFollowingRowsUpToTheRegionBottom) {
  TIpTerminalBuffer b(false);
  for (int r = 22; r <= 24; ++r) {
    b.SetCursorPosition(r, 1);
    Write(b, std::string(80, 'x'));
  }
  b.SetCursorPosition(23, 70);
  // At 23,70 the erase takes the 11 cells to the end of row 23 and then goes on through row 24,
  // stopping at the region's bottom row; the cursor does not move.
  b.EraseChars(100);
  EXPECT_EQ(Row(b, 22), std::string(80, 'x'));
  EXPECT_EQ(Row(b, 23), std::string(69, 'x'));
  EXPECT_EQ(Row(b, 24), "");
  EXPECT_EQ(Cursor(b), std::make_pair(23, 70));
  b.SetCursorPosition(22, 79);
  // INT_MAX leaves the first 78 cells of row 22 and does not overflow.
  b.EraseChars(INT_MAX);
  EXPECT_EQ(Row(b, 22), std::string(78, 'x'));
}

TEST_F(SmallBuffer, LineEditsStayInsideTheRegion) {
  Fill();
  b.SetScrollRegion(1, 3);
  b.SetCursorRow(2);
  // Inserting at row 2 inside the region pushes 3333 out of the region's bottom row 3; row 4 below
  // the region stays.
  b.InsertLines(1);
  EXPECT_EQ(Rows(b, 1, 4), "1111111111\n\n2222222222\n4444444444");
  EXPECT_EQ(scrolls.back(), std::make_tuple(-1, 2, 3));
  // A count of INT_MAX blanks every row from the cursor to the region's bottom.
  b.DeleteLines(INT_MAX);
  EXPECT_EQ(Rows(b, 1, 4), "1111111111\n\n\n4444444444");
  b.SetCursorRow(4); // below the region: the range runs from its bottom to the cursor
  b.DeleteLines(1);
  EXPECT_EQ(scrolls.back(), std::make_tuple(1, 3, 4));
  EXPECT_EQ(Rows(b, 1, 4), "1111111111\n\n4444444444\n");
  b.InsertLines(0);
  b.InsertLines(INT_MIN);
  // Zero and negative counts report no scroll, so only the three earlier scrolls are recorded.
  EXPECT_EQ(scrolls.size(), 3u);
}

TEST_F(SmallBuffer, ErasesBlankTheirPartInTheCurrentRendition) {
  Fill();
  b.SetCursorPosition(2, 4);
  b.SetBackColor(0x808000);
  // Blanks columns 4 to 10 of row 2 in the current background; the cells before the cursor keep
  // black.
  b.EraseToEOL();
  b.SetCursorRow(3);
  // Blanks row 3 from column 1 through the cursor's column 4, which leaves four blanks.
  b.EraseFromBOL();
  EXPECT_EQ(Rows(b, 1, 4), "1111111111\n222\n    333333\n4444444444");
  EXPECT_EQ(b.GetLineBackColorPtr(2)[9], 0x808000u);
  EXPECT_EQ(b.GetLineBackColorPtr(2)[2], kColorBlack);
  b.SetCursorRow(4);
  b.EraseLine();
  EXPECT_EQ(Row(b, 4), "");
  Fill();
  b.SetCursorPosition(2, 5);
  // Erasing to the end of the screen blanks row 2 from column 5 and is reported as a scroll of 2
  // over rows 3 and 4.
  b.EraseToEOW();
  EXPECT_EQ(Rows(b, 1, 4), "1111111111\n2222\n\n");
  EXPECT_EQ(scrolls.back(), std::make_tuple(2, 3, 4));
  Fill();
  b.SetCursorPosition(3, 5);
  // Erasing from the start of the screen blanks rows 1 and 2, reported as a scroll of 2 over rows
  // 1 and 2, and then row 3 through column 5.
  b.EraseFromBOW();
  EXPECT_EQ(Rows(b, 0, 4), "\n\n\n     33333\n4444444444");
  EXPECT_EQ(scrolls.back(), std::make_tuple(2, 1, 2));
}

TEST_F(SmallBuffer, TabsStopEveryEightColumnsUntilChanged) {
  b.DoHorzTab();
  EXPECT_EQ(b.CursorCol(), 9);
  b.DoHorzTab();
  // With stops only every eight columns, column 9 has no later stop on a 10-column row, so the tab
  // goes to the last column.
  EXPECT_EQ(b.CursorCol(), 10);
  b.SetCursorCol(4);
  b.SetHorzTabStop();
  b.SetCursorCol(1);
  b.DoHorzTab();
  EXPECT_EQ(b.CursorCol(), 4);
  // Clears the stop under the cursor, which the tab before left on column 4.
  b.ClearHorzTabStop();
  b.SetCursorCol(1);
  b.DoHorzTab();
  EXPECT_EQ(b.CursorCol(), 9);
  b.ClearAllHorzTabStops();
  b.SetCursorCol(1);
  b.DoHorzTab();
  EXPECT_EQ(b.CursorCol(), 10);
  b.SetCursorPosition(1, 1);
  b.DoVertTab();
  // No vertical stop is set, so the vertical tab goes to the bottom row.
  EXPECT_EQ(b.CursorRow(), 4);
  b.tbSetColCount(20); // kept columns keep their (cleared) stops; new columns get none
  b.DoHorzTab();
  EXPECT_EQ(b.CursorCol(), 20);
  b.Reset();
  b.DoHorzTab();
  b.DoHorzTab();
  // Reset restores the stops at every eighth column: 1 to 9 to 17.
  EXPECT_EQ(b.CursorCol(), 17);
}

TEST(TerminalBuffer, InvalidRectIsTheUnionOfAllChangesSinceTheLastCall) {
  TIpTerminalBuffer b(false);
  TRect r;
  b.GetInvalidRect(r);
  EXPECT_FALSE(b.HasDisplayChanged());
  Write(b, "A");
  b.SetCursorPosition(5, 80);
  Write(b, "B");
  EXPECT_TRUE(b.HasDisplayChanged());
  // The A at 1,1 and the B at 5,80 give one rectangle that covers both: columns 1 to 80, rows 1 to
  // 5.
  EXPECT_EQ(Invalid(b), (TRect{1, 1, 80, 5}));
  EXPECT_FALSE(b.GetInvalidRect(r));
  EXPECT_FALSE(b.HasDisplayChanged());
}

TEST(TerminalBuffer, ResetBlanksEverythingAndRestoresTheModes) {
  TIpTerminalBuffer b(false);
  Write(b, "text");
  b.SetCharAttrs(kAttrBold | kAttrReverse);
  b.SetForeColor(0x000080);
  b.SetCharSet(2);
  b.SetUseInsertMode(true);
  b.SetUseAutoWrap(false);
  b.SetScrollRegion(5, 10);
  b.SetUseAbsAddress(false);
  TRect r;
  b.GetInvalidRect(r);
  b.Reset();
  EXPECT_EQ(Row(b, 1), "");
  EXPECT_EQ(Invalid(b), (TRect{1, 1, 80, 24}));
  EXPECT_EQ(b.CharAttrs(), 0);
  EXPECT_EQ(b.ForeColor(), kColorSilver);
  EXPECT_EQ(b.CharSet(), 0);
  EXPECT_FALSE(b.UseInsertMode());
  EXPECT_TRUE(b.UseAutoWrap());
  EXPECT_TRUE(b.UseAbsAddress());
  EXPECT_FALSE(b.UseScrollRegion());
  EXPECT_EQ(Cursor(b), std::make_pair(1, 1));
  b.EraseLine(); // the fills follow the restored rendition
  // A blanked cell takes attribute 0, the rendition restored by Reset.
  EXPECT_EQ(b.GetLineAttrPtr(1)[0], 0);
}

TEST(TerminalBuffer, DefaultColorChangeRecolorsMatchingCellsEverywhere) {
  TIpTerminalBuffer b(false);
  b.SetBackColor(0x008000);
  Write(b, "g");
  b.SetBackColor(kColorBlack);
  Write(b, "k");
  b.SetDefBackColor(0x800000);
  EXPECT_EQ(b.GetLineBackColorPtr(1)[0], 0x008000u);
  // Only cells in the old default black take the new default; the green g keeps its colour, and so
  // do scrollback rows that were black before, as row -175 shows.
  EXPECT_EQ(b.GetLineBackColorPtr(1)[1], 0x800000u);
  EXPECT_EQ(b.GetLineBackColorPtr(-175)[79], 0x800000u);
  b.SetDefForeColor(0xFFFFFF);
  EXPECT_EQ(b.GetLineForeColorPtr(24)[5], 0xFFFFFFu);
  EXPECT_EQ(b.BackColor(), kColorBlack) << "the fill follows only an explicit write";
}

TEST(TerminalBuffer, CountWritersRejectCountsBelowTwoAndChangeNothing) {
  TIpTerminalBuffer b(false);
  struct Case {
    void (TIpTerminalBuffer::*writer)(int);
    const char *message;
  };
  for (const Case &c :
       {Case{&TIpTerminalBuffer::tbSetColCount, "TIpTerminalBuffer.tbSetColCount: new count too small"},
        Case{&TIpTerminalBuffer::tbSetRowCount, "TIpTerminalBuffer.tbSetRowCount: new count too small"},
        Case{&TIpTerminalBuffer::tbSetSVRowCount,
             "TIpTerminalBuffer.tbSetSVRowCount: new count too small"}}) {
    // Each writer must throw for 1, 0 and INT_MIN with its own message; reaching ADD_FAILURE means
    // no exception was thrown.
    for (int n : {1, 0, INT_MIN}) {
      try {
        (b.*c.writer)(n);
        ADD_FAILURE() << c.message << " " << n;
      } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), c.message);
      }
    }
  }
  b.tbSetRowCount(201); // above the store: ignored
  // Neither the refused counts nor the row count above the store changed any dimension.
  EXPECT_EQ(std::make_tuple(b.ColCount(), b.RowCount(), b.SVRowCount()), std::make_tuple(80, 24, 200));
}

TEST(TerminalBuffer, MoreScreenRowsTakeTheNewestScrollbackRowsAndMarkNothing) {
  TIpTerminalBuffer b(false);
  Write(b, "top");
  b.SetCursorRow(24);
  b.DoLineFeed();
  TRect r;
  b.GetInvalidRect(r);
  // The bottom row stays in place, so one more screen row takes the newest scrollback row, which
  // holds "top", as row 1; the cursor keeps the bottom row, now 25.
  b.tbSetRowCount(25);
  EXPECT_EQ(Row(b, 1), "top");
  EXPECT_FALSE(b.HasDisplayChanged());
  EXPECT_EQ(b.CursorRow(), 25);
  b.tbSetRowCount(2);
  EXPECT_EQ(b.CursorRow(), 2);
  b.tbSetRowCount(10);
  // Rows stay aligned at the bottom, so "top", on row 1 of 25, reads as row 1 - (25 - 10) = -14 on
  // a 10-row screen.
  EXPECT_EQ(Row(b, -14), "top");
}

TEST(TerminalBuffer, ColumnChangeKeepsLeftCellsHomesAndRepaints) {
  TIpTerminalBuffer b(false);
  b.SetCursorPosition(3, 1);
  Write(b, std::string(80, 'w'));
  b.tbSetColCount(132);
  EXPECT_EQ(Row(b, 3), std::string(80, 'w'));
  EXPECT_EQ(Cursor(b), std::make_pair(1, 1));
  EXPECT_FALSE(b.WrapPending());
  EXPECT_EQ(Invalid(b), (TRect{1, 1, 132, 24}));
  b.SetCursorPosition(2, 132);
  // x takes column 132 and y wraps to the start of row 3.
  Write(b, "xy");
  EXPECT_EQ(b.GetLineCharPtr(3)[0], 'y');
  b.SetScrollRegion(4, 8);
  b.tbSetColCount(80);
  // Changing the width drops the scroll region.
  EXPECT_FALSE(b.UseScrollRegion());
  EXPECT_EQ(Row(b, 3), "y" + std::string(79, 'w'));
  b.tbSetColCount(5000);
  // Widths above the maximum clamp to kMaxColCount.
  EXPECT_EQ(b.ColCount(), TIpTerminalBuffer::kMaxColCount);
}

// Switching between 80 and 132 columns touches no stored row: the columns that come back are
// blank in the rendition in force at the switch, in the scrollback too.
TEST(TerminalBuffer, ColumnsComingBackAreBlankInEveryStoredRow) {
  TIpTerminalBuffer b(false);
  b.tbSetColCount(132);
  b.SetForeColor(0x0000FF);
  for (int r = 1; r <= 24; ++r) {
    b.SetCursorPosition(r, 1);
    Write(b, std::string(132, 'w'));
  }
  b.EraseScreen(); // the rows go to the scrollback
  b.SetCursorPosition(1, 1);
  Write(b, std::string(132, 's'));
  b.tbSetColCount(80);
  b.SetForeColor(0x00FF00);
  b.tbSetColCount(132);
  b.SetForeColor(0xFF0000);
  // Checks a scrollback row, the newest scrollback row, the top screen row and the bottom screen
  // row; indexes 80 and 131 are columns 81 and 132.
  for (int r : {-23, 0, 1, 24}) {
    const std::string left = r == 1 ? std::string(80, 's') : r == 24 ? "" : std::string(80, 'w');
    EXPECT_EQ(Row(b, r), left) << r;
    EXPECT_EQ(b.GetLineForeColorPtr(r)[80], 0x00FF00u) << r;
    EXPECT_EQ(b.GetLineForeColorPtr(r)[131], 0x00FF00u) << r;
  }
}

// A width change that keeps the 1-byte planes' blocks used to renumber only the 4-byte planes'
// rows, so colours moved to other rows once the store had scrolled.
TEST(TerminalBuffer, EveryPlaneOfARowStaysOneRowThroughWidthChangesAndScrolls) {
  TIpTerminalBuffer b(false);
  b.tbSetSVRowCount(40);
  std::mt19937 rng(13);
  int next = 0;
  const int widths[] = {80, 79, 132, 129, 80, 2, 131};
  for (int step = 0; step < 200; ++step) {
    // Cases 2 and 3 both fall to the default, so half the steps write a tagged row.
    switch (rng() % 4) {
    case 0: b.tbSetColCount(widths[rng() % std::size(widths)]); break;
    case 1: b.SetScrollRegion(1 + static_cast<int>(rng() % 10), 12 + static_cast<int>(rng() % 12)); break;
    default: {
      // A row tagged with one character and one foreground colour, then a line feed.
      const int tag = next++ % 90;
      b.SetForeColor(static_cast<std::uint32_t>(tag));
      b.SetCursorCol(1);
      b.WriteChar(static_cast<std::uint8_t>(' ' + 1 + tag));
      b.DoLineFeed();
      break;
    }
    }
    ASSERT_TRUE(b.PlanesShareRowOrder()) << step;
    // The loop starts at RowCount - SVRowCount + 1, the oldest stored row, so every stored row is
    // checked, not only the screen.
    for (int r = b.RowCount() - b.SVRowCount() + 1; r <= b.RowCount(); ++r) {
      const std::uint8_t ch = b.GetLineCharPtr(r)[0];
      if (ch != ' ') {
        ASSERT_EQ(b.GetLineForeColorPtr(r)[0], static_cast<std::uint32_t>(ch - ' ' - 1))
            << step << " row " << r;
      }
    }
  }
}

TEST(TerminalBuffer, StoredRowChangeKeepsTheScreenAndTheCursorsScreenRow) {
  TIpTerminalBuffer b(false);
  b.SetCursorPosition(24, 1);
  Write(b, "last");
  b.SetScrollRegion(5, 10);
  b.SetCursorRow(7);
  b.tbSetSVRowCount(1000);
  // Enlarging the store keeps the screen contents, the cursor's row and the region, and marks the
  // whole screen changed.
  EXPECT_EQ(Row(b, 24), "last");
  EXPECT_EQ(b.CursorRow(), 7);
  EXPECT_EQ(b.ScrollRegionTop(), 5);
  EXPECT_EQ(b.ScrollRegionBottom(), 10);
  EXPECT_EQ(Invalid(b), (TRect{1, 1, 80, 24}));
  b.tbSetSVRowCount(10); // fewer than the screen rows: the store becomes the screen
  EXPECT_EQ(b.RowCount(), 10);
  EXPECT_FALSE(b.UseScrollRegion());
  EXPECT_EQ(Row(b, 10), "last");
  EXPECT_GE(b.CursorRow(), 1);
  EXPECT_LE(b.CursorRow(), 10);
  // The cursor goes into the scrollback before the store is resized to its maximum.
  b.SetCursorRow(-5);
  b.tbSetSVRowCount(INT_MAX);
  EXPECT_EQ(b.SVRowCount(), TIpTerminalBuffer::kMaxSVRowCount);
}

TEST(TerminalBuffer, WideCharactersAreStoredAndBlankedAsSixteenBitCells) {
  TIpTerminalBuffer b(true);
  b.SetDefWideChar(0x2500);
  // Reset refills the blanks with the default wide character just set, which is why cell 1 holds
  // 0x2500.
  b.Reset();
  Write(b, "\xC4");
  const auto *cells = reinterpret_cast<const std::uint16_t *>(b.GetLineCharPtr(1));
  // The byte 0xC4 is stored as the 16-bit value 0xC4 unchanged.
  EXPECT_EQ(cells[0], 0xC4);
  EXPECT_EQ(cells[1], 0x2500);
}

// Writing a run at once must leave exactly what writing its characters one by one leaves:
// cells, cursor, pending wrap, changed rectangle, and a cursor event ending where they end.
TEST(TerminalBuffer, WritingARunEqualsWritingItsCharacters) {
  std::mt19937 random(11);
  for (int trial = 0; trial < 300; ++trial) {
    TIpTerminalBuffer one(false), run(false);
    std::vector<std::pair<int, int>> oneMoves, runMoves;
    one.OnCursorMoved = [&](TIpTerminalBuffer &, int r, int c) { oneMoves.emplace_back(r, c); };
    // Every third trial leaves the run buffer without a cursor listener, so WriteChars is also run
    // with no listener attached; the moves are compared only when both buffers have one.
    if (trial % 3 != 0)
      run.OnCursorMoved = [&](TIpTerminalBuffer &, int r, int c) { runMoves.emplace_back(r, c); };
    for (TIpTerminalBuffer *b : {&one, &run}) {
      // Each buffer draws its set-up from the same seed, so both start identical; the region
      // bounds may be 0 or reversed and the cursor out of range, which the clamps handle.
      std::mt19937 same(trial);
      b->SetUseAutoWrap(same() % 4 != 0);
      b->SetUseAutoWrapDelay(same() % 3 != 0);
      b->SetUseInsertMode(same() % 5 == 0);
      if (same() % 2)
        b->SetScrollRegion(static_cast<int>(same() % 24), static_cast<int>(same() % 24));
      b->SetCursorPosition(static_cast<int>(same() % 30) - 3, static_cast<int>(same() % 90));
      b->SetCharAttrs(kAttrUnderline);
      b->SetForeColor(0x123456);
      b->SetCharSet(2);
      TRect ignored;
      b->GetInvalidRect(ignored);
      b->HasCursorMoved();
    }
    oneMoves.clear();
    runMoves.clear();
    // Between 0 and 299 printable characters, from ' ' to '~'.
    std::string text(random() % 300, ' ');
    for (char &c : text)
      c = static_cast<char>(' ' + random() % 95);
    for (char c : text)
      one.WriteChar(static_cast<std::uint8_t>(c));
    run.WriteChars(reinterpret_cast<const std::uint8_t *>(text.data()), text.size());
    // Compares every stored row, -175 to 24; each foreground row is 80 cells of 4 bytes.
    for (int r = -175; r <= 24; ++r) {
      ASSERT_EQ(Row(one, r), Row(run, r)) << trial << " row " << r;
      ASSERT_EQ(0, std::memcmp(one.GetLineForeColorPtr(r), run.GetLineForeColorPtr(r), 80 * 4)) << trial;
      ASSERT_EQ(0, std::memcmp(one.GetLineAttrPtr(r), run.GetLineAttrPtr(r), 80)) << trial;
      ASSERT_EQ(0, std::memcmp(one.GetLineCharSetPtr(r), run.GetLineCharSetPtr(r), 80)) << trial;
    }
    ASSERT_EQ(Cursor(one), Cursor(run)) << trial;
    ASSERT_EQ(one.WrapPending(), run.WrapPending()) << trial;
    ASSERT_EQ(one.HasCursorMoved(), run.HasCursorMoved()) << trial;
    TRect a, b;
    ASSERT_EQ(one.GetInvalidRect(a), run.GetInvalidRect(b)) << trial;
    ASSERT_EQ(a, b) << trial;
    if (run.OnCursorMoved) {
      ASSERT_EQ(oneMoves.empty(), runMoves.empty()) << trial;
      if (!oneMoves.empty()) {
        ASSERT_EQ(oneMoves.back(), runMoves.back()) << trial;
      }
    }
  }
}

// Any mix of operations and arguments keeps the cursor and the region inside the store.
TEST(TerminalBuffer, RandomOperationsKeepCursorAndRegionInsideTheStore) {
  std::mt19937 random(5);
  const int extremes[] = {INT_MIN, -1000, -1, 0, 1, 2, 3, 24, 25, 80, 133, 1000, INT_MAX};
  auto arg = [&] {
    return random() % 3 == 0 ? extremes[random() % std::size(extremes)] : static_cast<int>(random() % 40) - 5;
  };
  TIpTerminalBuffer b(false);
  for (int step = 0; step < 8000; ++step) {
    try {
      switch (random() % 24) {
      case 0: b.SetCursorPosition(arg(), arg()); break;
      case 1: b.SetScrollRegion(arg(), arg()); break;
      case 2: b.SetUseAbsAddress(random() % 2); break;
      case 3: b.InsertLines(arg()); break;
      case 4: b.DeleteLines(arg()); break;
      case 5: b.InsertChars(arg()); break;
      case 6: b.DeleteChars(arg()); break;
      case 7: b.EraseChars(arg()); break;
      case 8: b.tbSetColCount(random() % 2 ? 80 : 132); break;
      case 9: b.tbSetRowCount(arg()); break;
      // Draws stored-row counts from -2 to 297, so counts below two reach the refusal.
      case 10: b.tbSetSVRowCount(static_cast<int>(random() % 300) - 2); break;
      case 11: b.DoLineFeed(); break;
      case 12: b.MoveCursorUp(true); break;
      case 13: b.MoveCursorLeft(true, true); break;
      case 14: b.EraseToEOW(); break;
      case 15: b.EraseFromBOW(); break;
      case 16: b.EraseScreen(); break;
      case 17: b.Reset(); break;
      case 18: b.DoVertTab(); break;
      case 19: b.DoHorzTab(); break;
      case 20: b.SetUseInsertMode(random() % 2); break;
      default: Write(b, "abcdefghijklmnopq"); break;
      }
    } catch (const std::invalid_argument &) {
      // counts below two are refused
    }
    const bool abs = b.UseAbsAddress();
    // Reads the cursor and the region in absolute rows, restoring the addressing mode afterwards
    // so the next step runs in the mode the stream chose.
    b.SetUseAbsAddress(true);
    // The oldest stored row; the cursor may be on any row from it to the screen's bottom row.
    const int low = b.RowCount() - b.SVRowCount() + 1;
    ASSERT_GE(b.CursorRow(), low) << step;
    ASSERT_LE(b.CursorRow(), b.RowCount()) << step;
    ASSERT_GE(b.CursorCol(), 1);
    ASSERT_LE(b.CursorCol(), b.ColCount());
    ASSERT_GE(b.ScrollRegionTop(), 1) << step;
    ASSERT_LE(b.ScrollRegionBottom(), b.RowCount()) << step;
    ASSERT_LE(b.ScrollRegionTop(), b.ScrollRegionBottom()) << step;
    b.SetUseAbsAddress(abs);
  }
}

} // namespace
} // namespace loomway
