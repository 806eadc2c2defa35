// The rows that leave the screen, as a text log gets them: scrolled off the top, cleared with
// the whole screen, or still on it when the stream ends.
#include "emulator_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace loomway;
using loomway::test::Vt;

namespace {

struct LineCase {
  const char *name;
  std::string stream;
  std::vector<std::string> whileRunning; // lines handed on before the end
  std::vector<std::string> atEnd;        // and those the end adds
  bool utf8 = false;                     // the host sends UTF-8
};

TEST(ScreenLines, RowsLeavingTheScreenBecomeLinesInOrder) {
  const LineCase cases[] = {
      {"a scroll pushes the top row out; the end takes the screen down to its last text",
       "a\r\nb  \r\n\r\nc\r\nd\r\ne\r\n",
       {"a", "b"},
       {"", "c", "d", "e"}},
      {"a region that is not the whole screen hands on what scrolls out of its top",
       "H\r\n1\r\n2\r\n3\x1b[2;4r\x1b[4;1H\r\n4\r\n5",
       {"1", "2"},
       {"H", "3", "4", "5"}},
      {"ED 2 takes the rows down to the last with text", "a\r\nb\r\n\r\n\x1b[2J\x1b[Hc", {"a", "b"}, {"c"}},
      {"ED 0 from the first cell is a clear too", "a\r\nb\x1b[H\x1b[Jc", {"a", "b"}, {"c"}},
      {"a reset clears",
       "a\x1b"
       "cb",
       {"a"},
       {"b"}},
      {"erasing part of the screen, reverse scrolls and deleted lines edit it, nothing leaves",
       "a\r\nb\r\nc\x1b[1;2H\x1b[J\x1b[H\x1bMd\x1b[2;1H\x1b[M",
       {},
       {"d"}},
      {"line drawing as ASCII", "\x1b(0lqwqk\x1b(B x\x1b[2J", {"+-+-+ x"}, {}},
      {"a UTF-8 host's characters as UTF-8, a wide one once, a row of nothing else still text",
       "a\xc3\xa9\xe4\xb8\xad \x1b(0q\x1b(B\r\n\r\n  \xe4\xb8\xad\x1b[2J\x1b[H\r\n\xc3\xa9",
       {"a\xc3\xa9\xe4\xb8\xad -", "", "  \xe4\xb8\xad"},
       {"", "\xc3\xa9"},
       true},
  };
  for (const LineCase &c : cases) {
    Vt vt(5);
    if (c.utf8) {
      vt.emu.HostCharSet = THostCharSet::Utf8;
    }
    std::vector<std::string> lines;
    TTerminalView &view = vt.term.View();
    view.OnScreenLine = [&](std::string_view line) { lines.emplace_back(line); };
    view.StartScreenLines();
    view.Write(c.stream);
    view.HandleData();
    EXPECT_EQ(lines, c.whileRunning) << c.name;
    lines.clear();
    view.EndScreenLines();
    EXPECT_EQ(lines, c.atEnd) << c.name;
    lines.clear();
    view.Write("\r\n\r\n\r\n\r\n\r\nafter");
    view.HandleData();
    EXPECT_TRUE(lines.empty()) << c.name << ": lines after the end";
  }
}

TEST(ScreenLines, RowsAboveTheCursorAtTheStartAreNotHandedOn) {
  Vt vt(4);
  TTerminalView &view = vt.term.View();
  std::vector<std::string> lines;
  view.OnScreenLine = [&](std::string_view line) { lines.emplace_back(line); };
  view.Write("old 1\r\nold 2\r\nold");
  view.HandleData();
  view.StartScreenLines(); // the cursor's row is this run's: "old" is its start
  view.Write(" 3 goes on\r\nnew\r\nx\r\ny\r\nz");
  view.HandleData();
  EXPECT_EQ(lines, (std::vector<std::string>{"old 3 goes on"}));
  view.EndScreenLines();
  EXPECT_EQ(lines, (std::vector<std::string>{"old 3 goes on", "new", "x", "y", "z"}));

  // A clear takes the rows from before with it, blank ones too: what follows is all this run's.
  lines.clear();
  view.Write("\x1b[2J\x1b[Hp\r\nq\r\n\r\n");
  view.HandleData();
  view.StartScreenLines();
  view.Write("\x1b[2J\x1b[Hs\r\nt\r\nu\r\nv\r\nw");
  view.HandleData();
  view.EndScreenLines();
  EXPECT_EQ(lines, (std::vector<std::string>{"s", "t", "u", "v", "w"}));
}

} // namespace
