// The terminal control's view rules on a windowless terminal: the grid and the bars from pixel
// sizes, the origin's clamps, the scrollback switch, selection, smart clicks, the tick and raw
// capture. Cells are 8 x 16 pixels.
#include "emulator_fixture.h"

#include "support/temp_folder.h"
#include "terminal/recording_canvas.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <vector>

using namespace loomway;
using loomway::test::Vt;

namespace {

constexpr int kW = 8, kH = 16;

struct BarCase {
  const char *name;
  int windowRows, originRow;
  bool scrollback;
  TScrollBarState bar; // minimum, maximum, page step, value
};

// 25 screen rows in 1000 stored rows. The bar's bottom is always a view that shows the last
// screen row, wherever the view is now.
TEST(VerticalBar, EndsAtTheLiveScreenForEveryHeightAndOrigin) {
  const BarCase cases[] = {
      {"screen high, live", 25, 1, false, {-975, 0, 25, 0}},
      {"screen high, oldest row", 25, -974, false, {-975, 0, 25, -975}},
      {"taller, live", 32, 1, false, {-975, 0, 25, 0}},
      {"taller, 6 rows back", 32, -6, false, {-975, 0, 25, -7}},
      {"taller, 1 row back", 32, 0, false, {-975, 0, 25, -1}},
      {"taller than all stored rows", 1200, 1, false, {-975, 0, 25, 0}},
      {"shorter, top of the screen", 10, 1, false, {0, 15, 10, 0}},
      {"shorter, bottom of the screen", 10, 16, false, {0, 15, 10, 15}},
      {"shorter, scrollback open", 10, -3, true, {-975, 15, 10, -4}},
      {"shorter, origin past the end", 10, 40, false, {0, 15, 10, 15}},
      {"no whole row", 0, 1, false, {0, 24, 1, 0}},
  };
  for (const BarCase &c : cases) {
    const TScrollBarState bar = VerticalBar(c.windowRows, 25, 1000, c.scrollback, c.originRow);
    EXPECT_EQ(bar.Minimum, c.bar.Minimum) << c.name;
    EXPECT_EQ(bar.Maximum, c.bar.Maximum) << c.name;
    EXPECT_EQ(bar.PageStep, c.bar.PageStep) << c.name;
    EXPECT_EQ(bar.Value, c.bar.Value) << c.name;
    const TOriginRowRange range = OriginRowRange(c.windowRows, 25, 1000, c.scrollback);
    EXPECT_EQ(range.Lowest - 1, c.bar.Minimum) << c.name;
    EXPECT_EQ(range.Highest - 1, c.bar.Maximum) << c.name;
  }
}

struct GeometryCase {
  const char *name;
  int width, height; // client area in pixels
  int clientCols, fullCols, clientRows, fullRows;
  bool horzBar, vertBar;
  CanvasRect text;
};

// 80 x 25 cells of 8 x 16 pixels: a partly visible cell counts in ClientCols and ClientRows but
// not in the full counts, and the bars come when a whole screen no longer fits.
TEST(ViewGeometry, ClientCellsAndBarsFromPixels) {
  const GeometryCase cases[] = {
      {"exactly the screen", 640, 400, 80, 80, 25, 25, false, false, {0, 0, 640, 400}},
      {"larger than the screen", 700, 500, 80, 80, 25, 25, false, false, {0, 0, 640, 400}},
      {"part of a cell more", 644, 410, 80, 80, 25, 25, false, false, {0, 0, 640, 400}},
      {"one pixel short", 639, 399, 80, 79, 25, 24, true, true, {0, 0, 639, 399}},
      {"half the screen", 324, 200, 41, 40, 13, 12, true, true, {0, 0, 324, 200}},
  };
  for (const GeometryCase &c : cases) {
    Vt vt;
    vt.term.SetClientSize(c.width, c.height);
    const TTerminalView &view = vt.term.View();
    EXPECT_EQ(view.ClientCols(), c.clientCols) << c.name;
    EXPECT_EQ(view.ClientFullCols(), c.fullCols) << c.name;
    EXPECT_EQ(view.ClientRows(), c.clientRows) << c.name;
    EXPECT_EQ(view.ClientFullRows(), c.fullRows) << c.name;
    EXPECT_EQ(view.HorzBarShown(), c.horzBar) << c.name;
    EXPECT_EQ(view.VertBarShown(), c.vertBar) << c.name;
    EXPECT_TRUE(view.HasVertBar()) << c.name; // the scrollback always has a bar
    EXPECT_EQ(view.TextRect(), c.text) << c.name;
  }
}

TEST(ViewGeometry, OriginColumnKeepsTheWindowOnTheScreen) {
  Vt vt;
  vt.term.SetWindow(30, 25);
  TTerminalView &view = vt.term.View();
  EXPECT_EQ(view.HorzBar().Maximum, 50);
  EXPECT_EQ(view.HorzBar().PageStep, 30);
  view.SetOriginCol(70);
  EXPECT_EQ(view.OriginCol(), 51); // columns 51..80 fill the window
  EXPECT_EQ(view.HorzBar().Value, 50);
  view.ScrollColumns(TScrollAction::PageUp);
  EXPECT_EQ(view.OriginCol(), 21);
  view.ScrollColumns(TScrollAction::LineUp);
  EXPECT_EQ(view.OriginCol(), 20);
  view.SetOriginCol(-5);
  EXPECT_EQ(view.OriginCol(), 1);
  // Widening the window of a scrolled view brings the last column to the window's edge.
  view.SetOriginCol(51);
  vt.term.SetWindow(60, 25);
  EXPECT_EQ(view.OriginCol(), 21);
  EXPECT_EQ(view.ClientCols(), 60);
  // A new width puts the view back at the top-left corner.
  vt.term.View().SetColumns(132);
  EXPECT_EQ(view.OriginCol(), 1);
}

TEST(ViewGeometry, OriginRowReachesTheOldestStoredRow) {
  Vt vt(25, 1000);
  TTerminalView &view = vt.term.View();
  view.SetOriginRow(-2000);
  EXPECT_EQ(view.OriginRow(), -974);
  EXPECT_EQ(view.VertBar().Value, -975);
  view.ScrollRows(TScrollAction::PageDown);
  EXPECT_EQ(view.OriginRow(), -949);
  view.SetOriginRow(5);
  EXPECT_EQ(view.OriginRow(), 1);
  EXPECT_FALSE(view.Scrollback());
}

// A window only 10 rows high keeps to the screen until a line up at its top opens the
// scrollback; moving back down into the screen closes it again.
TEST(ViewGeometry, ShortWindowOpensTheScrollbackAtTheTop) {
  Vt vt(25, 1000);
  vt.term.SetWindow(80, 10);
  TTerminalView &view = vt.term.View();
  EXPECT_EQ(view.VertBar().Minimum, 0);
  EXPECT_EQ(view.VertBar().Maximum, 15);
  view.SetOriginRow(-5);
  EXPECT_EQ(view.OriginRow(), 1);
  view.ScrollRows(TScrollAction::PageUp); // only a line up opens it
  EXPECT_FALSE(view.Scrollback());
  view.ScrollRows(TScrollAction::LineUp);
  EXPECT_TRUE(view.Scrollback());
  EXPECT_EQ(view.OriginRow(), 0);
  EXPECT_EQ(view.VertBar().Minimum, -975);
  view.ScrollRows(TScrollAction::PageDown);
  EXPECT_EQ(view.OriginRow(), 10);
  view.ScrollRows(TScrollAction::Other); // a thumb move past row 1 closes it too
  EXPECT_FALSE(view.Scrollback());
  view.ScrollRows(TScrollAction::PageDown);
  EXPECT_EQ(view.OriginRow(), 16);
  // A taller window at row 16 shows the screen's end at its bottom.
  vt.term.SetWindow(80, 20);
  EXPECT_EQ(view.OriginRow(), 6);
}

TEST(ViewGeometry, CaretSitsOnTheCursorCellWhileTheWindowShowsIt) {
  Vt vt(25, 1000);
  vt.term.SetWindow(80, 20);
  TTerminalView &view = vt.term.View();
  vt.Feed("\033[3;5H");
  EXPECT_EQ(view.CaretRect(), (CanvasRect{4 * kW, 2 * kH, 5 * kW, 3 * kH}));
  view.SetCursorType(TIpCursorType::ctUnderline);
  EXPECT_EQ(view.CaretRect(), (CanvasRect{4 * kW, 3 * kH - 2, 5 * kW, 3 * kH}));
  view.SetOriginRow(2);
  EXPECT_EQ(view.CaretRect(), (CanvasRect{4 * kW, 2 * kH - 2, 5 * kW, 2 * kH}));
  view.SetCursorType(TIpCursorType::ctNone);
  EXPECT_TRUE(view.CaretRect().Empty());
  view.SetCursorType(TIpCursorType::ctBlock);
  view.SetOriginRow(1);
  vt.Feed("\033[25;1H"); // below the window's 20 rows
  EXPECT_TRUE(view.CaretRect().Empty());
  // A VT220's host hides and shows it.
  UsePersonality(vt.emu, TTerminalPersonality::Vt220);
  vt.Feed("\033[3;5H\033[?25l");
  EXPECT_TRUE(view.CaretRect().Empty());
  vt.Feed("\033[?25h");
  EXPECT_EQ(view.CaretRect(), (CanvasRect{4 * kW, 2 * kH, 5 * kW, 3 * kH}));
}

// Attaching an emulator hands it the stored rows, rows and columns of the one before; the
// control's own teletype takes them over when the emulator leaves.
TEST(ViewEmulators, DimensionsFollowFromEmulatorToEmulator) {
  HeadlessTerminal term;
  term.SetScrollbackRows(1000);
  term.SetRows(25);
  {
    TIpVT100Emulator vt;
    vt.SetTerminal(&term.View());
    EXPECT_EQ(term.View().Emulator(), &vt);
    EXPECT_EQ(vt.Buffer().SVRowCount(), 1000);
    EXPECT_EQ(vt.Buffer().RowCount(), 25);
    const std::string wide = "\033[?3h";
    vt.ProcessBlock(reinterpret_cast<const std::uint8_t *>(wide.data()), wide.size());
    EXPECT_EQ(term.View().ClientCols(), 132);
  }
  EXPECT_EQ(term.View().Emulator(), nullptr);
  EXPECT_EQ(term.View().ScrollbackRows(), 1000);
  EXPECT_EQ(term.View().Rows(), 25);
  EXPECT_EQ(term.View().Columns(), 132);
  EXPECT_EQ(term.View().ClientCols(), 132);
}

// ---------------------------------------------------------------------------------------------
// Selection

struct Cell {
  int col, row; // window cells, 1-based
};

// A 10 x 5 screen in 20 stored rows, every cell a different character.
struct SelectVt : Vt {
  SelectVt() : Vt(5, 20) {
    term.View().SetColumns(10);
    Feed("abcdefghij\r\nklmnopqrst\r\nuvwxyz0123\r\nABCDEFGHIJ\r\nKLMNOPQRST");
  }
  TTerminalView &View() { return term.View(); }
  static int X(Cell c) { return (c.col - 1) * kW + 1; }
  static int Y(Cell c) { return (c.row - 1) * kH + 1; }
  // Presses the left button on the first cell, moves through the others and lets go.
  void Drag(const std::vector<Cell> &path) {
    View().MouseDown(X(path[0]), Y(path[0]));
    for (std::size_t i = 1; i < path.size(); ++i)
      View().MouseMove(X(path[i]), Y(path[i]));
    View().MouseUp();
  }
  // "#" for each highlighted cell of the rows, "." for the others.
  std::string Highlight(int from, int to) {
    std::string out;
    for (int row = from; row <= to; ++row) {
      const std::uint8_t *attrs = Buffer().GetLineAttrPtr(row);
      for (int c = 0; c < Buffer().ColCount(); ++c)
        out += (attrs[c] & kAttrSelected) != 0 ? '#' : '.';
      out += '\n';
    }
    return out;
  }
};

struct DragCase {
  const char *name;
  std::vector<Cell> path;
  TRect rect;
  const char *highlight; // rows 1..5
  const char *text;
};

TEST(Selection, DragsSelectAStreamOfCells) {
  const DragCase cases[] = {
      {"leftwards on one row",
       {{7, 2}, {3, 2}},
       {3, 2, 7, 2},
       "..........\n..#####...\n..........\n..........\n..........\n",
       "mnopq"},
      {"forwards over three rows",
       {{7, 1}, {2, 3}},
       {7, 1, 2, 3},
       "......####\n##########\n##........\n..........\n..........\n",
       "ghij\r\nklmnopqrst\r\nuv"},
      {"backwards, then along the top row",
       {{8, 4}, {3, 2}, {5, 2}},
       {5, 2, 8, 4},
       "..........\n....######\n##########\n########..\n..........\n",
       "opqrst\r\nuvwxyz0123\r\nABCDEFGH"},
      {"back onto the anchor row",
       {{3, 1}, {5, 4}, {6, 1}},
       {3, 1, 6, 1},
       "..####....\n..........\n..........\n..........\n..........\n",
       "cdef"},
      {"from above the anchor to below it",
       {{5, 3}, {2, 1}, {8, 5}},
       {5, 3, 8, 5},
       "..........\n..........\n....######\n##########\n########..\n",
       "yz0123\r\nABCDEFGHIJ\r\nKLMNOPQR"},
  };
  for (const DragCase &c : cases) {
    SelectVt vt;
    vt.Drag(c.path);
    EXPECT_TRUE(vt.View().HaveSelection()) << c.name;
    EXPECT_FALSE(vt.View().Selecting()) << c.name;
    EXPECT_EQ(vt.View().GetSelectionRect(), c.rect) << c.name;
    EXPECT_EQ(vt.Highlight(1, 5), c.highlight) << c.name;
    EXPECT_EQ(vt.View().SelectionText(), c.text) << c.name;
  }
}

TEST(Selection, AClickSelectsNothingAndTheNextPressClearsTheHighlight) {
  SelectVt vt;
  vt.Drag({{3, 2}});
  EXPECT_FALSE(vt.View().HaveSelection());
  EXPECT_EQ(vt.View().GetSelectionRect(), (TRect{3, 2, 3, 2}));
  vt.Drag({{1, 1}, {4, 2}});
  ASSERT_TRUE(vt.View().HaveSelection());
  vt.View().MouseDown(SelectVt::X({2, 4}), SelectVt::Y({2, 4}));
  EXPECT_FALSE(vt.View().HaveSelection());
  EXPECT_EQ(vt.Highlight(1, 5), "..........\n..........\n..........\n..........\n..........\n");
  // Esc during a drag ends it with nothing selected.
  vt.View().MouseMove(SelectVt::X({5, 5}), SelectVt::Y({5, 5}));
  vt.View().CancelSelection();
  EXPECT_FALSE(vt.View().Selecting());
  EXPECT_FALSE(vt.View().HaveSelection());
  EXPECT_EQ(vt.View().GetSelectionRect(), TRect{});
  EXPECT_EQ(vt.Highlight(1, 5), "..........\n..........\n..........\n..........\n..........\n");
  EXPECT_EQ(vt.View().SelectionText(), "");
}

// The mouse outside the window picks the nearest painted cell.
TEST(Selection, ADragPastTheWindowStopsAtItsCells) {
  SelectVt vt;
  vt.term.SetWindow(6, 3);
  vt.View().MouseDown(SelectVt::X({2, 2}), SelectVt::Y({2, 2}));
  vt.View().MouseMove(500, 500);
  EXPECT_EQ(vt.View().GetSelectionRect(), (TRect{2, 2, 6, 3}));
  vt.View().MouseMove(-20, -20);
  EXPECT_EQ(vt.View().GetSelectionRect(), (TRect{1, 1, 2, 2}));
}

// Only rows whose highlight changes are repainted, one strip of the window's width each.
TEST(Selection, OnlyChangedVisibleRowsAreRepainted) {
  SelectVt vt;
  vt.term.SetWindow(10, 4);
  vt.View().MouseDown(SelectVt::X({3, 1}), SelectVt::Y({3, 1}));
  vt.View().MouseMove(SelectVt::X({5, 3}), SelectVt::Y({5, 3}));
  vt.term.Invalidations = 0;
  vt.View().MouseMove(SelectVt::X({7, 3}), SelectVt::Y({7, 3}));
  EXPECT_EQ(vt.term.Invalidations, 2); // row 3 alone, cleared and set again
  EXPECT_EQ(vt.term.LastInvalidated, (CanvasRect{0, 2 * kH, 10 * kW, 3 * kH}));
  vt.View().SetOriginRow(2);
  vt.term.Invalidations = 0;
  vt.View().ClearSelection(); // row 1 is above the window
  EXPECT_EQ(vt.term.Invalidations, 2);
}

// The highlight travels with the text; the rectangle stays where it was.
TEST(Selection, ScrollbackRowsAreSelectedAndCopied) {
  SelectVt vt;
  vt.Feed("\r\n1st\r\n2nd\r\n");
  vt.View().SetOriginRow(-2);
  vt.Drag({{1, 2}, {3, 3}});
  EXPECT_EQ(vt.View().GetSelectionRect(), (TRect{1, -1, 3, 0}));
  EXPECT_EQ(vt.View().SelectionText(), "klmnopqrst\r\nuvw");
  EXPECT_EQ(vt.Highlight(-1, 0), "##########\n###.......\n");
  vt.View().MouseDown(1, 1);
  EXPECT_EQ(vt.Highlight(-1, 0), "..........\n..........\n");
}

struct SmartCase {
  const char *name;
  std::vector<Cell> path;
  std::optional<std::string> text;
};

TEST(SmartClicks, ReportTheDigitsUnderAOneColumnSelection) {
  const SmartCase cases[] = {
      {"inside a number", {{4, 1}}, "1234"},
      {"on its first digit", {{3, 1}}, "1234"},
      {"on a blank", {{2, 1}}, ""},
      {"on a letter beside digits", {{8, 1}}, ""},
      {"a number at the row's end", {{10, 1}}, "56"},
      {"a drag down one column", {{5, 1}, {5, 2}}, "1234"},
      {"a drag across columns", {{3, 1}, {4, 1}}, std::nullopt},
  };
  for (const SmartCase &c : cases) {
    SelectVt vt;
    vt.Feed("\033[H  1234 x56\r\n9");
    vt.Drag(c.path);
    EXPECT_EQ(vt.View().SmartClickText(), c.text) << c.name;
  }
  SelectVt vt; // no selection at all: an empty text
  EXPECT_EQ(vt.View().SmartClickText(), "");
  vt.Feed("\033[H42");
  EXPECT_EQ(vt.View().GetSmartMouseText(1, 1), "42");
  EXPECT_EQ(vt.View().GetSmartMouseText(1, 11), "");
}

// ---------------------------------------------------------------------------------------------
// Received bytes and the tick

// The control's hand-over: one call covers every write before it.
TEST(ViewData, WritesWaitForOneHandOver) {
  Vt vt;
  TTerminalView &view = vt.term.View();
  EXPECT_FALSE(view.Write(""));
  EXPECT_TRUE(view.Write("ab"));
  EXPECT_FALSE(view.Write("cd"));
  view.HandleData();
  EXPECT_EQ(vt.Screen(1), "abcd\n");
  EXPECT_FALSE(vt.Buffer().HasDisplayChanged()); // painted at once
  EXPECT_TRUE(view.Write("e"));
}

struct LazyCase {
  const char *name;
  int bytes;
  int paintedAtTick; // 0: by the hand-over
};

// With lazy display a change waits for the tick where the time (more than 100 ms) or the
// bytes (more than 200) since the last lazy paint say so; the counters run from that paint.
TEST(ViewData, LazyDisplayPaintsWhenTimeOrBytesRunOver) {
  const LazyCase cases[] = {
      {"150 bytes", 150, 2},
      {"300 bytes", 300, 1},
      {"201 bytes", 201, 1},
  };
  for (const LazyCase &c : cases) {
    Vt vt;
    TTerminalView &view = vt.term.View();
    view.UseLazyDisplay = true;
    view.Write("x");
    view.HandleData();
    view.Tick(false);
    view.Tick(false); // paints the "x": the counters start again from here
    ASSERT_FALSE(vt.Buffer().HasDisplayChanged()) << c.name;
    view.Write(std::string(static_cast<std::size_t>(c.bytes), 'y'));
    view.HandleData();
    int tick = 0;
    while (vt.Buffer().HasDisplayChanged() && tick < 10) {
      view.Tick(false);
      ++tick;
    }
    EXPECT_EQ(tick, c.paintedAtTick) << c.name;
  }
  // Nothing is reset while nothing changes: after a quiet spell the first change is painted at
  // the next tick.
  Vt vt;
  TTerminalView &view = vt.term.View();
  view.UseLazyDisplay = true;
  for (int i = 0; i < 5; ++i)
    view.Tick(false);
  view.Write("z");
  view.HandleData();
  EXPECT_TRUE(vt.Buffer().HasDisplayChanged());
  view.Tick(false);
  EXPECT_FALSE(vt.Buffer().HasDisplayChanged());
}

TEST(ViewData, LazyDelaysKeepToTheirRanges) {
  Vt vt;
  TTerminalView &view = vt.term.View();
  view.SetLazyByteDelay(0);
  view.SetLazyByteDelay(1025);
  EXPECT_EQ(view.LazyByteDelay(), 200);
  view.SetLazyByteDelay(1024);
  EXPECT_EQ(view.LazyByteDelay(), 1024);
  view.SetLazyTimeDelay(1001);
  EXPECT_EQ(view.LazyTimeDelay(), 100);
  view.SetLazyTimeDelay(1);
  EXPECT_EQ(view.LazyTimeDelay(), 1);
}

struct BlinkCase {
  int set;
  int stored;
  int ticksPerPhase; // 0: never blinks
};

// The blink phase changes at the first tick past the blink time.
TEST(ViewTick, BlinkTimeIsClampedAndTimesThePhase) {
  const BlinkCase cases[] = {{500, 500, 6},    {100, 250, 3}, {249, 250, 3}, {250, 250, 3},
                             {1000, 1000, 11}, {0, 0, 0},     {-5, 0, 0}};
  for (const BlinkCase &c : cases) {
    Vt vt;
    TTerminalView &view = vt.term.View();
    view.SetBlinkTime(c.set);
    EXPECT_EQ(view.BlinkTime(), c.stored) << c.set;
    std::vector<int> changes;
    bool phase = view.BlinkPhase();
    for (int tick = 1; tick <= 24; ++tick) {
      view.Tick(false);
      if (view.BlinkPhase() != phase)
        changes.push_back(tick);
      phase = view.BlinkPhase();
    }
    std::vector<int> expected;
    for (int tick = c.ticksPerPhase; c.ticksPerPhase > 0 && tick <= 24; tick += c.ticksPerPhase)
      expected.push_back(tick);
    EXPECT_EQ(changes, expected) << c.set;
  }
}

TEST(ViewTick, BlinkingTextIsRepaintedAtEachPhase) {
  Vt vt;
  RecordingCanvas canvas;
  vt.term.SetCanvas(&canvas);
  vt.Feed("\033[5mab\033[m");
  vt.emu.LazyPaint();
  canvas.Calls.clear();
  for (int tick = 0; tick < 6; ++tick)
    vt.term.View().Tick(false);
  EXPECT_EQ(canvas.Calls, (std::vector<std::string>{
                              "text 0,0-16,16 \"Courier New\" 9 fg=#C0C0C0 bg=#000000 adv=8 \"ab\""}));
}

// The caret blinks every 500 ms while the control has the focus; without it, it waits.
TEST(ViewTick, CaretBlinksOnlyWithFocus) {
  Vt vt;
  TTerminalView &view = vt.term.View();
  std::string seen;
  for (int tick = 0; tick < 10; ++tick) {
    view.Tick(true);
    seen += view.CaretOn() ? '1' : '0';
  }
  EXPECT_EQ(seen, "1111000001");
  for (int tick = 0; tick < 50; ++tick)
    view.Tick(false);
  EXPECT_TRUE(view.CaretOn());
  view.Tick(true); // the period has long passed
  EXPECT_FALSE(view.CaretOn());
  view.RestartCaretBlink(); // a key: on at once, for a whole period
  for (int tick = 0; tick < 4; ++tick)
    view.Tick(true);
  EXPECT_TRUE(view.CaretOn());
  view.Tick(true);
  EXPECT_FALSE(view.CaretOn());
}

// While a drag holds the button outside the window, each tick scrolls one row or column
// towards the mouse and extends the selection there, into the scrollback if need be.
TEST(ViewTick, DragOutsideTheWindowScrollsAndSelects) {
  SelectVt vt;
  vt.Feed("\r\n1st\r\n2nd\r\n");
  vt.term.SetWindow(6, 5);
  TTerminalView &view = vt.View();
  view.MouseDown(SelectVt::X({2, 2}), SelectVt::Y({2, 2}));
  view.AutoScroll(-1, -1);
  EXPECT_EQ(view.OriginRow(), 0);
  EXPECT_EQ(view.GetSelectionRect(), (TRect{1, 0, 2, 2}));
  view.AutoScroll(100, 200);
  view.AutoScroll(100, 200);
  EXPECT_EQ(view.OriginRow(), 1); // the screen's last row is already in view
  EXPECT_EQ(view.OriginCol(), 3);
  EXPECT_EQ(view.GetSelectionRect(), (TRect{2, 2, 8, 5}));
  view.MouseUp();
  view.AutoScroll(-1, -1); // no drag, no scrolling
  EXPECT_EQ(view.OriginRow(), 1);
}

// ---------------------------------------------------------------------------------------------
// Raw capture

std::string FileText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Received blocks go to the file unchanged, escape sequences and all, before the emulator
// sees them.
TEST(RawCapture, WritesEveryReceivedBlockUnchanged) {
  loomway::testing::TempFolder folder;
  const std::string file = folder / "raw.cap";
  std::ofstream(file, std::ios::binary) << "old;";
  Vt vt;
  TTerminalView &view = vt.term.View();
  EXPECT_EQ(view.CaptureFile(), "RIDIZUVIV.ADU");
  view.SetCaptureFile(file);
  view.Write("before;");
  view.HandleData();
  view.SetCapture(TIpCaptureMode::cmOn); // creates the file afresh
  view.Write("\033[1mbold\r\n\x07");
  view.HandleData();
  EXPECT_EQ(FileText(file), "\033[1mbold\r\n\x07");
  view.SetCapture(TIpCaptureMode::cmAppend); // already on: nothing changes
  EXPECT_EQ(view.Capture(), TIpCaptureMode::cmOn);
  view.SetCapture(TIpCaptureMode::cmOff);
  view.Write("after");
  view.HandleData();
  view.SetCapture(TIpCaptureMode::cmAppend);
  EXPECT_EQ(view.Capture(), TIpCaptureMode::cmOn);
  view.Write(";more");
  view.HandleData();
  EXPECT_EQ(FileText(file), "\033[1mbold\r\n\x07;more");
  // A new name while capturing starts a new file; the old one is left as it was.
  const std::string second = folder / "second.cap";
  view.SetCaptureFile(second);
  view.Write("2");
  view.HandleData();
  EXPECT_EQ(FileText(second), "2");
  EXPECT_EQ(FileText(file), "\033[1mbold\r\n\x07;more");
}

TEST(RawCapture, AFileThatCannotBeOpenedLeavesCaptureOff) {
  loomway::testing::TempFolder folder;
  TRawCapture capture;
  capture.SetFileName(folder / "missing.cap");
  EXPECT_THROW(capture.SetMode(TIpCaptureMode::cmAppend), std::runtime_error);
  EXPECT_EQ(capture.Mode(), TIpCaptureMode::cmOff);
  capture.SetFileName(folder / "no-such-folder/x.cap");
  EXPECT_THROW(capture.SetMode(TIpCaptureMode::cmOn), std::runtime_error);
  EXPECT_EQ(capture.Mode(), TIpCaptureMode::cmOff);
  // An empty name falls back to the default one, in the current folder.
  struct InFolder {
    std::filesystem::path old = std::filesystem::current_path();
    explicit InFolder(const std::string &path) { std::filesystem::current_path(path); }
    ~InFolder() { std::filesystem::current_path(old); }
  } inFolder(folder.Path());
  capture.SetFileName("");
  capture.SetMode(TIpCaptureMode::cmOn);
  EXPECT_EQ(capture.FileName(), "RIDIZUVIV.ADU");
  EXPECT_TRUE(std::filesystem::exists(folder / "RIDIZUVIV.ADU"));
  capture.SetMode(TIpCaptureMode::cmOff);
}

} // namespace
