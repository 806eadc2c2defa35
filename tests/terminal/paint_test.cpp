#include "emulator_fixture.h"

#include "terminal/recording_canvas.h"
#include "terminal/tty_emulator.h"

#include <gtest/gtest.h>

#include <random>

using namespace loomway;
using loomway::test::Vt;

namespace {

// A VT100 terminal painting on a recording canvas, with the first full paint already done.
struct PaintVt : Vt {
  RecordingCanvas canvas;

  PaintVt() {
    term.SetCanvas(&canvas);
    emu.LazyPaint();
    canvas.Calls.clear();
    canvas.TextCalls = 0;
  }

  std::vector<std::string> Paint(std::string_view bytes) {
    Feed(bytes);
    canvas.Calls.clear();
    emu.LazyPaint();
    return canvas.Calls;
  }
};

using Calls = std::vector<std::string>;

TEST(Paint, OneTextCallPerRun) {
  PaintVt vt;
  EXPECT_EQ(vt.Paint("ab\033[1;31mcd\033[4mu\033[mef"),
            (Calls{
                "text 0,0-16,16 \"Courier New\" 9 fg=#C0C0C0 bg=#000000 adv=8 \"ab\"",
                "text 16,0-32,16 \"Courier New\" 9 fg=#FF8080 bg=#000000 adv=8 \"cd\"",
                "text 32,0-40,16 \"Courier New\" 9 fg=#FF8080 bg=#000000 adv=8 \"u\"",
                "line 32-40,14 #FF8080",
                "text 40,0-56,16 \"Courier New\" 9 fg=#C0C0C0 bg=#000000 adv=8 \"ef\"",
            }));
}

TEST(Paint, OnlyTheChangedRectangle) {
  PaintVt vt;
  EXPECT_EQ(vt.Paint("\033[5;10Hx"),
            (Calls{"text 72,64-80,80 \"Courier New\" 9 fg=#C0C0C0 bg=#000000 adv=8 \"x\""}));
  EXPECT_EQ(vt.Paint(""), Calls{});
  // A view scrolled to the right shifts the cells left; cells left of the view are skipped.
  vt.term.SetWindow(40, 0);
  vt.term.View().SetOriginCol(10);
  EXPECT_EQ(vt.Paint("\033[5;9Hyz"),
            (Calls{"text 0,64-8,80 \"Courier New\" 9 fg=#C0C0C0 bg=#000000 adv=8 \"z\""}));
}

TEST(Paint, ReverseInvisibleAndReverseScreen) {
  PaintVt vt;
  EXPECT_EQ(vt.Paint("\033[7mR\033[mN\033[8mI\033[m"),
            (Calls{
                "text 0,0-8,16 \"Courier New\" 9 fg=#000000 bg=#C0C0C0 adv=8 \"R\"",
                "text 8,0-16,16 \"Courier New\" 9 fg=#C0C0C0 bg=#000000 adv=8 \"N\"",
                "text 16,0-24,16 \"Courier New\" 9 fg=#000000 bg=#000000 adv=8 \"I\"",
            }));
  vt.Feed("\033[?5h");
  EXPECT_TRUE(vt.emu.NeedsUpdate());
  const Calls all = vt.Paint("");
  ASSERT_EQ(all.size(), 28u); // four runs on row 1, one on each of the other 24 rows
  EXPECT_EQ(all[0], "text 0,0-8,16 \"Courier New\" 9 fg=#C0C0C0 bg=#000000 adv=8 \"R\"");
  EXPECT_EQ(all[1], "text 8,0-16,16 \"Courier New\" 9 fg=#000000 bg=#C0C0C0 adv=8 \"N\"");
  EXPECT_EQ(all[2], "text 16,0-24,16 \"Courier New\" 9 fg=#C0C0C0 bg=#C0C0C0 adv=8 \"I\"");
  EXPECT_FALSE(vt.emu.FullRepaint());
}

TEST(Paint, SelectedCellsAreReversedAgain) {
  PaintVt vt;
  vt.Feed("\033[7mab");
  vt.Buffer().GetLineAttrPtr(1)[1] |= kAttrSelected;
  vt.term.ClipToClient();
  vt.canvas.SetClipRect({0, 0, 16, 16});
  vt.emu.Paint();
  EXPECT_EQ(vt.canvas.Calls, (Calls{
                                 "text 0,0-8,16 \"Courier New\" 9 fg=#000000 bg=#C0C0C0 adv=8 \"a\"",
                                 "text 8,0-16,16 \"Courier New\" 9 fg=#C0C0C0 bg=#000000 adv=8 \"b\"",
                             }));
}

TEST(Paint, DoubleWidthAndDoubleHeight) {
  PaintVt vt;
  EXPECT_EQ(vt.Paint("\033#6ab"),
            (Calls{"text 0,0-32,16 \"Courier New\" 9 fg=#C0C0C0 bg=#000000 adv=16 \"ab\""}));
  // Both halves of a double-height pair draw the top row's text at twice the size.
  const std::string big = "text 0,16-32,48 \"Courier New\" 18 fg=#C0C0C0 bg=#000000 adv=16 \"hi\"";
  EXPECT_EQ(vt.Paint("\r\n\033#3hi\r\n\033#4hi"), (Calls{big, big}));
  // An even view origin starts inside the first double cell.
  vt.term.SetWindow(40, 0);
  vt.term.View().SetOriginCol(2);
  vt.term.ClipToClient();
  vt.canvas.Calls.clear();
  vt.canvas.SetClipRect({0, 0, 24, 16});
  vt.emu.Paint();
  EXPECT_EQ(vt.canvas.Calls,
            (Calls{"text -8,0-24,16 \"Courier New\" 9 fg=#C0C0C0 bg=#000000 adv=16 \"ab\""}));
}

TEST(Paint, CharacterSetFonts) {
  PaintVt vt;
  EXPECT_EQ(vt.Paint("\033(0lq1k\033(B\xc4"),
            (Calls{"text 0,0-40,16 \"Terminal\" 9 fg=#C0C0C0 bg=#000000 adv=8 \"\\xDA\\xC41\\xBF\\xC4\""}));
  vt.emu.IgnoreGraphicsFont = true;
  EXPECT_EQ(vt.Paint("\033[1;1H\033(0x"),
            (Calls{"text 0,0-8,16 \"Courier New\" 9 fg=#C0C0C0 bg=#000000 adv=8 \"\\xB3\""}));
  // The United Kingdom set draws "#" as the pound sign in the terminal's font.
  EXPECT_EQ(vt.Paint("\033[1;1H\033(A#1\033(B"),
            (Calls{"text 0,0-16,16 \"Courier New\" 9 fg=#C0C0C0 bg=#000000 adv=8 \"\\xA31\""}));
  // With upper bytes shown as they are, 0xC4 in set 0 is drawn from "Terminal".
  vt.emu.IgnoreGraphicsFont = false;
  vt.emu.DisplayUpperASCII = true;
  EXPECT_EQ(vt.Paint("\033(B\033[2;1Ha\xc4"),
            (Calls{
                "text 0,16-8,32 \"Courier New\" 9 fg=#C0C0C0 bg=#000000 adv=8 \"a\"",
                "text 8,16-16,32 \"Terminal\" 9 fg=#C0C0C0 bg=#000000 adv=8 \"\\xC4\"",
            }));
}

// Characters beyond the byte range are drawn from their code points in the terminal's font, a
// wide one over two cells; a row whose code points alone changed is drawn again.
TEST(Paint, CodePointsOfAUtf8Host) {
  PaintVt vt;
  vt.emu.HostCharSet = THostCharSet::Utf8;
  EXPECT_EQ(vt.Paint("a\xe4\xb8\xad\xc3\xa9"
                     "b"),
            (Calls{
                "text 0,0-8,16 \"Courier New\" 9 fg=#C0C0C0 bg=#000000 adv=8 \"a\"",
                "codes 8,0-32,16 \"Courier New\" 9 fg=#C0C0C0 bg=#000000 adv=8 \"\xe4\xb8\xad\xc3\xa9\"",
                "text 32,0-40,16 \"Courier New\" 9 fg=#C0C0C0 bg=#000000 adv=8 \"b\"",
            }));
  EXPECT_EQ(vt.Paint("\033[1;2H\xe5\x9b\xbd"),
            (Calls{"codes 8,0-24,16 \"Courier New\" 9 fg=#C0C0C0 bg=#000000 adv=8 \"\xe5\x9b\xbd\""}));
  // The whole row again, as after a scroll: what the row's first paint worked out is not reused.
  vt.canvas.Calls.clear();
  vt.term.ClipToClient();
  vt.canvas.SetClipRect({0, 0, 40, 16});
  vt.emu.Paint();
  EXPECT_EQ(vt.canvas.Calls,
            (Calls{
                "text 0,0-8,16 \"Courier New\" 9 fg=#C0C0C0 bg=#000000 adv=8 \"a\"",
                "codes 8,0-32,16 \"Courier New\" 9 fg=#C0C0C0 bg=#000000 adv=8 \"\xe5\x9b\xbd\xc3\xa9\"",
                "text 32,0-40,16 \"Courier New\" 9 fg=#C0C0C0 bg=#000000 adv=8 \"b\"",
            }));
}

TEST(Paint, BlinkingRegions) {
  PaintVt vt;
  vt.Feed("\033[1;79H\033[5mabc\033[m");
  ASSERT_EQ(vt.emu.BlinkRegions().size(), 2u);
  EXPECT_EQ(vt.emu.BlinkRegions()[0].Row, 1);
  EXPECT_EQ(vt.emu.BlinkRegions()[0].First, 79);
  EXPECT_EQ(vt.emu.BlinkRegions()[0].Last, 80);
  EXPECT_EQ(vt.emu.BlinkRegions()[1].Row, 2);
  EXPECT_EQ(vt.emu.BlinkRegions()[1].Last, 1);
  EXPECT_TRUE(vt.emu.HasBlinkingText());
  vt.canvas.Calls.clear();
  vt.emu.BlinkPaint(false);
  EXPECT_EQ(vt.canvas.Calls, (Calls{"fill 624,0-640,16 #000000", "fill 0,16-8,32 #000000"}));
  vt.canvas.Calls.clear();
  vt.emu.BlinkPaint(true);
  EXPECT_EQ(vt.canvas.Calls, (Calls{
                                 "text 624,0-640,16 \"Courier New\" 9 fg=#C0C0C0 bg=#000000 adv=8 \"ab\"",
                                 "text 0,16-8,32 \"Courier New\" 9 fg=#C0C0C0 bg=#000000 adv=8 \"c\"",
                             }));
  vt.Feed("\033[2J");
  EXPECT_FALSE(vt.emu.HasBlinkingText());
}

// A 132 x 50 screen of mixed renditions and character sets: one text call per run of equal
// colours, attributes and character set (every run here is drawn in one font).
TEST(Paint, FullScreenOfMixedAttributes) {
  PaintVt vt;
  vt.term.SetScrollbackRows(1000);
  vt.term.SetRows(50);
  vt.Feed("\033[?3h");
  std::mt19937 rng(7);
  std::string stream = "\033[H";
  for (int cell = 0; cell < 132 * 50 - 1; ++cell) {
    if (rng() % 5 == 0) {
      stream += "\033[0;" + std::to_string(30 + rng() % 8) + ";" + std::to_string(40 + rng() % 8) +
                (rng() % 2 ? ";1" : "") + (rng() % 3 == 0 ? ";4;7m" : "m") +
                (rng() % 4 == 0 ? "\033(0" : "\033(B");
    }
    stream += static_cast<char>('a' + rng() % 26);
  }
  vt.Feed(stream);
  int runs = 0;
  TIpTerminalBuffer &b = vt.Buffer();
  for (int row = 1; row <= 50; ++row) {
    for (int c = 0; c < 132; ++c) {
      runs += c == 0 || b.GetLineAttrPtr(row)[c] != b.GetLineAttrPtr(row)[c - 1] ||
              b.GetLineCharSetPtr(row)[c] != b.GetLineCharSetPtr(row)[c - 1] ||
              b.GetLineForeColorPtr(row)[c] != b.GetLineForeColorPtr(row)[c - 1] ||
              b.GetLineBackColorPtr(row)[c] != b.GetLineBackColorPtr(row)[c - 1];
    }
  }
  vt.canvas.TextCalls = 0;
  vt.term.ClipToClient();
  vt.emu.Paint();
  EXPECT_EQ(vt.canvas.TextCalls, runs);
  EXPECT_GT(runs, 1000);
}

TEST(Paint, TTYBoldAndColorFollowUp) {
  HeadlessTerminal term;
  RecordingCanvas canvas;
  term.SetCanvas(&canvas);
  TIpTTYEmulator tty;
  tty.SetTerminal(&term.View());
  tty.LazyPaint();
  tty.Buffer().SetCharAttrs(kAttrBold);
  const std::uint8_t b = 'B';
  tty.ProcessBlock(&b, 1);
  canvas.Calls.clear();
  tty.LazyPaint();
  EXPECT_EQ(canvas.Calls, (Calls{"text 0,0-8,16 \"Courier New\" 9 fg=#FFFFFF bg=#000000 adv=8 \"B\""}));
  // A new terminal colour recolours the default cells and repaints everything.
  term.View().SetColor(0x800000);
  canvas.Calls.clear();
  tty.LazyPaint();
  ASSERT_EQ(canvas.Calls.size(), 25u);
  EXPECT_EQ(canvas.Calls[0], "text 0,0-8,16 \"Courier New\" 9 fg=#FFFFFF bg=#000080 adv=8 \"B\"");
  EXPECT_EQ(canvas.Calls[1].substr(0, 53), "text 8,0-640,16 \"Courier New\" 9 fg=#C0C0C0 bg=#000080");
}

} // namespace
