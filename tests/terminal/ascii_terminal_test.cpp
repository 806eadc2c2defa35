// The Wyse 50, Wyse 60 and ADDS Viewpoint personalities: their terminfo strings (captured from
// ncurses' wy50, wy60, viewpoint, vp60 and vp90 entries, padding left out) drawn on the screen,
// the same screens spelled for the VT100, protected fields, answers and keys. Every input is fed
// whole, a byte at a time and in random cuts.
#include "emulator_fixture.h"

#include "terminal/ascii_terminal.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace loomway;
using loomway::test::Vt;

namespace {

using P = TTerminalPersonality;

// An emulator on a 24-row headless terminal with a host link, set up as the program sets it up
// for the personality.
struct Term : Vt {
  explicit Term(P personality, int rows = 24) : Vt(rows) {
    SetUpProgramEmulator(emu, personality);
    term.LinkHost();
    Buffer().SetCursorPosition(1, 1);
  }
  const TAsciiTerminal &Ascii() const { return *emu.AsciiTerminal(); }
};

enum class Cut { Whole, Bytes, Random };
constexpr Cut kCuts[] = {Cut::Whole, Cut::Bytes, Cut::Random};
const char *CutName(Cut cut) {
  return cut == Cut::Whole ? "whole" : cut == Cut::Bytes ? "byte by byte" : "random cuts";
}

void FeedCut(Vt &vt, const std::string &bytes, Cut cut, unsigned seed = 7) {
  if (cut == Cut::Whole) {
    vt.Feed(bytes);
    return;
  }
  std::mt19937 random(seed);
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t n = cut == Cut::Bytes ? 1 : std::uniform_int_distribution<std::size_t>(1, 5)(random);
    vt.Feed(std::string_view(bytes).substr(at, n));
    at += n;
  }
}

// ---- Terminfo spellings

// The capabilities the tables use, as each terminal's entry spells them.
struct Caps {
  P personality;
  std::function<std::string(int, int)> cup; // 0-based row and column, as terminfo counts
  std::string clear, el, ed, il1, dl1, ich1, dch1, cub1, cuf1, cuu1, cud1, home, ht;
};

std::string ByteAddress(const char *lead, int row, int col) {
  return std::string(lead) + static_cast<char>(row + ' ') + static_cast<char>(col + ' ');
}

// VT100, with VT102's line and character edits.
const Caps kVt100 = {
    P::Vt100,
    [](int r, int c) { return "\033[" + std::to_string(r + 1) + ";" + std::to_string(c + 1) + "H"; },
    "\033[H\033[J",
    "\033[K",
    "\033[J",
    "\033[L",
    "\033[M",
    "\033[@",
    "\033[P",
    "\b",
    "\033[C",
    "\033[A",
    "\n",
    "\033[H",
    "\t"};
// wy50 and wy60 share these; wy60 homes with ESC { and wy50 with RS. Neither entry has ich1:
// the Wyse's insert-character command is the one its Insert key sends.
const Caps kWy50 = {P::Wyse50, [](int r, int c) { return ByteAddress("\033=", r, c); },
                    "\033+",   "\033T",
                    "\033Y",   "\033E",
                    "\033R",   "\033Q",
                    "\033W",   "\b",
                    "\x0c",    "\x0b",
                    "\n",      "\x1e",
                    "\t"};
const Caps kWy60 = {P::Wyse60, [](int r, int c) { return ByteAddress("\033=", r, c); },
                    "\033+",   "\033T",
                    "\033Y",   "\033E",
                    "\033R",   "\033Q",
                    "\033W",   "\b",
                    "\x0c",    "\x0b",
                    "\n",      "\033{",
                    "\t"};
// viewpoint, with vp60's home and il1 and vp90's ich1, dch1 and ht.
const Caps kViewpoint = {P::Viewpoint, [](int r, int c) { return ByteAddress("\033Y", r, c); },
                         "\x0c",       "\033K",
                         "\033k",      "\033M",
                         "\033l",      "\033F \033F\x15",
                         "\033E",      "\b",
                         "\x06",       "\x1a",
                         "\n",         "\033Y  ",
                         "\t"};
const Caps *const kAscii[] = {&kWy50, &kWy60, &kViewpoint};

const char *Name(P p) {
  return p == P::Wyse50 ? "wy50" : p == P::Wyse60 ? "wy60" : p == P::Viewpoint ? "viewpoint" : "vt100";
}

// An abstract screen: the same steps spelled by each terminal's capabilities.
struct Script {
  const char *name;
  std::function<std::string(const Caps &)> spell;
};

const Script kScripts[] = {
    {"addressing and text",
     [](const Caps &c) {
       return c.cup(2, 5) + "x" + c.cup(0, 0) + "y" + c.cup(23, 78) + "z" + c.cup(10, 40) + "w";
     }},
    {"clear", [](const Caps &c) { return "abc" + c.cup(5, 5) + "def" + c.clear + "g"; }},
    {"erase to end of line",
     [](const Caps &c) { return "abcdef" + c.cup(1, 0) + "ghij" + c.cup(0, 2) + c.el; }},
    {"erase to end of page", [](const Caps &c) { return "ab\r\ncd\r\nef" + c.cup(1, 1) + c.ed; }},
    {"insert and delete line",
     [](const Caps &c) { return "1\r\n2\r\n3\r\n4" + c.cup(1, 0) + c.il1 + c.cup(3, 0) + c.dl1; }},
    {"insert and delete character",
     [](const Caps &c) { return "abcdef" + c.cup(0, 1) + c.ich1 + c.cup(0, 4) + c.dch1; }},
    {"one-step moves",
     [](const Caps &c) {
       return c.cup(5, 5) + c.cuu1 + "u" + c.cub1 + c.cub1 + c.cud1 + "d" + c.cuf1 + "r" + c.home + "h";
     }},
    {"tab and line ends", [](const Caps &c) { return "a" + c.ht + "b\r\n" + c.ht + c.ht + "c"; }},
    {"text past the right margin wraps", [](const Caps &c) { return c.cup(0, 78) + "abcd"; }},
    {"line feed on the bottom row scrolls", [](const Caps &c) { return "top" + c.cup(23, 0) + "end\ncut"; }},
};

TEST(AsciiTerminal, TerminfoScreensLeaveTheVt100Text) {
  for (const Script &script : kScripts) {
    Term vt100(P::Vt100);
    vt100.Feed(script.spell(kVt100));
    const std::string screen = DumpRows(vt100.Buffer(), 1, 24, true);
    for (const Caps *caps : kAscii) {
      for (const Cut cut : kCuts) {
        Term t(caps->personality);
        FeedCut(t, script.spell(*caps), cut);
        EXPECT_EQ(DumpRows(t.Buffer(), 1, 24, true), screen)
            << script.name << ", " << Name(caps->personality) << ", " << CutName(cut);
        EXPECT_EQ(t.Cursor(), vt100.Cursor())
            << script.name << ", " << Name(caps->personality) << ", " << CutName(cut);
      }
    }
  }
}

// ---- Screens, attributes and cursor per personality

struct Case {
  const char *name;
  std::string input;
  std::string screen; // the first rows, trailing blanks left out
  std::string attrs;  // DumpAttrs of the first row, legend included; empty: not checked
  std::string cursor;
};

// The first row's attribute symbols up to the last one that is not plain, and the legend.
std::string TrimmedAttrs(Term &t) {
  std::string dump = t.Attrs(1);
  const std::size_t end = dump.find('\n');
  const std::size_t last = dump.find_last_not_of('.', end - 1);
  return dump.erase(last == std::string::npos ? 0 : last + 1,
                    end - (last == std::string::npos ? 0 : last + 1));
}

void RunCases(P personality, const std::vector<Case> &cases) {
  for (const Case &c : cases) {
    for (const Cut cut : kCuts) {
      Term t(personality);
      FeedCut(t, c.input, cut);
      const int rows = static_cast<int>(std::count(c.screen.begin(), c.screen.end(), '\n'));
      EXPECT_EQ(t.Screen(rows), c.screen) << Name(personality) << ": " << c.name << ", " << CutName(cut);
      if (!c.attrs.empty()) {
        EXPECT_EQ(TrimmedAttrs(t), c.attrs) << Name(personality) << ": " << c.name << ", " << CutName(cut);
      }
      EXPECT_EQ(t.Cursor(), c.cursor) << Name(personality) << ": " << c.name << ", " << CutName(cut);
    }
  }
}

TEST(AsciiTerminal, Wyse50Table) {
  RunCases(
      P::Wyse50,
      {
          // smso/rmso and dim: write-protected text shown reversed or dim (ESC ` 6, ESC ` 7).
          {"standout", "a\033`6\033)bc\033(d", "abcd\n",
           ".AA\nA = reverse protected fg=White bg=Black cs=0\n", "1,5"},
          {"dim protected", "a\033`7\033)b\033(c", "abc\n", ".A\nA = protected fg=Black+ bg=Black cs=0\n",
           "1,4"},
          // ESC G takes the cursor's cell, as xmc#1 says: the attribute cell is a blank, marked
          // in its background's top byte (shown as #000000), and the cells after it take its
          // look up to the next attribute cell.
          {"attribute takes a cell", "a\033G4b\033G0c", "a b c\n",
           ".ABC\nA = fg=White bg=#000000 cs=0\nB = reverse fg=White bg=Black cs=0\n"
           "C = reverse fg=White bg=#000000 cs=0\n",
           "1,6"},
          {"an attribute restyles the field after it", "abcdefg\033=\x20\x21\033G4\033=\x20\x24\033G0",
           "a cd fg\n",
           ".ABBC\nA = fg=White bg=#000000 cs=0\nB = reverse fg=White bg=Black cs=0\n"
           "C = reverse fg=White bg=#000000 cs=0\n",
           "1,6"},
          {"an unended attribute reaches the screen's end", "\033G8\r\nx", "\nx\n",
           "A" + std::string(79, 'B') +
               "\nA = fg=White bg=#000000 cs=0\nB = underline fg=White bg=Black cs=0\n",
           "2,2"},
          {"underline, blink and blank", "\033G8u\033G2b\033G1i\033G0", " u b i\n",
           "ABCDEFG\nA = fg=White bg=#000000 cs=0\nB = underline fg=White bg=Black cs=0\n"
           "C = underline fg=White bg=#000000 cs=0\nD = blink fg=White bg=Black cs=0\n"
           "E = blink fg=White bg=#000000 cs=0\nF = invisible fg=White bg=Black cs=0\n"
           "G = invisible fg=White bg=#000000 cs=0\n",
           "1,8"},
          {"dim by attribute", "\033Gpd\033G0", " d\n",
           "ABC\nA = fg=White bg=#000000 cs=0\nB = fg=Black+ bg=Black cs=0\nC = fg=Black+ bg=#000000 cs=0\n",
           "1,4"},
          {"back tab", "\033=  \033=\x20\x32x\033I\033Iy", "        y         x\n", "", "1,10"},
          {"own tab stops", "\0330\033=\x20\x25\0331\r\tx\033=\x20\x20\033I\tz", "     z\n", "", "1,7"},
          {"cursor left wraps to the row above", "\033=\x21\x20\bx", std::string(79, ' ') + "x\n", "", "2,1"},
          {"cursor right wraps", "\033=\x20\x6f\x0c\x0cx", "\n x\n", "", "2,3"},
          {"up stops at the top", "\x0b\x0bx", "x\n", "", "1,2"},
          {"new line",
           "ab\x1f"
           "c",
           "ab\nc\n", "", "2,2"},
          {"reverse line feed at the top scrolls down", "ab\033jc", "  c\nab\n", "", "1,4"},
          {"to-line-end clears to nulls too", "abcdef\033=\x20\x22\033t", "ab\n", "", "1,3"},
          {"insert mode", "abc\r\033qXY\033rZ", "XYZbc\n", "", "1,4"},
          {"line drawing",
           "\033H\x02"
           "2:3\033H\x03"
           "a\033H6",
           "lqka"
           "x\n",
           "AAA.A\nA = fg=White bg=Black cs=2\n", "1,6"},
          {"unknown codes are dropped with their byte", "a\033%b\033~4c\033!1d", "abcd\n", "", "1,5"},
      });
}

TEST(AsciiTerminal, Wyse60Table) {
  RunCases(
      P::Wyse60,
      {
          // smso is ESC G t (reverse and dim), rmso and sgr0 ESC G 0; no cell is taken.
          {"standout", "a\033Gtbc\033G0d", "abcd\n", ".AA\nA = reverse fg=Black+ bg=Black cs=0\n", "1,5"},
          {"underline, blink, blank and reverse", "\033G8u\033G2b\033G1i\033G4r\033G0n", "ubirn\n",
           "ABCD\nA = underline fg=White bg=Black cs=0\nB = blink fg=White bg=Black cs=0\n"
           "C = invisible fg=White bg=Black cs=0\nD = reverse fg=White bg=Black cs=0\n",
           "1,6"},
          // sgr0 in full: ESC ( ESC H ^C ESC G 0 ESC c D.
          {"sgr0", "\033G4\033)\033cEa\033(\033H\x03\033G0\033cDb", "ab\n",
           "A\nA = reverse protected fg=Black+ bg=Black cs=0\n", "1,3"},
          {"protected text is dim", "\033)p\033(", "p\n", "A\nA = protected fg=Black+ bg=Black cs=0\n",
           "1,2"},
          {"decimal addressing", "\033a3R10Cx\033a1R1Cy", "y\n\n         x\n", "", "1,2"},
          {"bad decimal address is dropped", "\033a3X10Cx", "10Cx\n", "", "1,5"},
          {"line drawing", "\033cEZD?\033cDa", "lqka\n", "AAA\nA = fg=White bg=Black cs=2\n", "1,5"},
          {"auto wrap off",
           "\033d.\033=\x20\x6e"
           "abc\033d/",
           std::string(78, ' ') + "ac\n", "", "1,80"},
          {"key programming is read and dropped", "\033Z1@text\x7fok", "ok\n", "", "1,3"},
          {"home", "\033=\x25\x25\033{x", "x\n", "", "1,2"},
      });
}

TEST(AsciiTerminal, ViewpointTable) {
  RunCases(P::Viewpoint,
           {
               // smso and smul are SO, sgr0 SI; ESC 0 sets the attributes themselves.
               {"standout",
                "a\x0e"
                "bc\x0f"
                "d",
                "abcd\n", ".AA\nA = reverse fg=White bg=Black cs=0\n", "1,5"},
               {"attribute codes", "\0330Pr\0330`u\0330Bb\0330Di\0330Ad\0330@n", "rubidn\n",
                "ABCDE\nA = reverse fg=White bg=Black cs=0\nB = underline fg=White bg=Black cs=0\n"
                "C = blink fg=White bg=Black cs=0\nD = invisible fg=White bg=Black cs=0\n"
                "E = fg=Black+ bg=Black cs=0\n",
                "1,7"},
               {"home is the bottom row", "\x01x", std::string(23, '\n') + "x\n", "", "24,2"},
               {"cursor left stops at the margin", "\x15\bx", "x\n", "", "1,2"},
               {"clear homes", "\033Y%%ab\x0cx", "x\n", "", "1,2"},
           });
}

// ---- Protected fields

struct FormSpelling {
  P personality;
  std::string protectOn, protectOff; // write-protect: what follows is a protected label
  std::string protectMode;           // the mode in which the host's text skips labels
  std::string clearUnprotected;
  std::string el, ich1, dch1;
};

const FormSpelling kForms[] = {
    {P::Wyse50, "\033`7\033)", "\033(", "\033&", "\033;", "\033T", "\033Q", "\033W"},
    {P::Wyse60, "\033)", "\033(", "\033&", "\033;", "\033T", "\033Q", "\033W"},
    {P::Viewpoint, "\033)", "\033(", "\033&", "", "\033K", "", "\033E"},
};

TEST(AsciiTerminal, ProtectedFieldsHoldTheirLabels) {
  for (const FormSpelling &f : kForms) {
    const auto cup = [&f](int r, int c) {
      return ByteAddress(f.personality == P::Viewpoint ? "\033Y" : "\033=", r, c);
    };
    // A form: "Name:" label, a 5-cell field, "Zip:" label after it.
    const std::string form = f.protectOn + "Name:" + f.protectOff + "     " + f.protectOn +
                             "Zip:" + f.protectOff + "xyz" + f.protectMode;
    for (const Cut cut : kCuts) {
      const auto check = [&](const std::string &then, const std::string &row, const std::string &cursor,
                             const char *what) {
        Term t(f.personality);
        FeedCut(t, form + then, cut);
        EXPECT_EQ(t.Screen(1), row + "\n") << Name(f.personality) << ": " << what << ", " << CutName(cut);
        EXPECT_EQ(t.Cursor(), cursor) << Name(f.personality) << ": " << what << ", " << CutName(cut);
      };
      // Text aimed at a label goes into the next unprotected cell.
      check(cup(0, 1) + "Bob", "Name:Bob  Zip:xyz", "1,9", "text skips the label");
      check(cup(0, 5) + "Anna Lee", "Name:Anna Zip:Lee", "1,18", "text skips the next label too");
      check(cup(0, 6) + f.el, "Name:     Zip:", "1,7", "erase to line end spares labels");
      check(cup(0, 5) + "ab" + cup(0, 5) + f.dch1, "Name:b    Zip:xyz", "1,6",
            "delete character within the field");
      if (!f.ich1.empty()) {
        check(cup(0, 5) + "ab" + cup(0, 5) + f.ich1, "Name: ab  Zip:xyz", "1,6",
              "insert character within the field");
      }
      if (!f.clearUnprotected.empty()) {
        check(cup(0, 5) + "ab" + f.clearUnprotected + "Q", "Name:Q    Zip:", "1,7", "clear unprotected");
        check(cup(0, 5) + "ab\x1a", "Name:     Zip:", "1,1", "SUB clears unprotected");
      }
      check(cup(0, 0) + "\t+", "Name:+    Zip:xyz", "1,7", "tab goes to the next field");
      check(cup(0, 6) + "\t+", "Name:     Zip:+yz", "1,16", "tab from a field goes to the next one");
      // Out of protect mode the labels are text like any other.
      check("\033'" + cup(0, 1) + "Bob", "NBob:     Zip:xyz", "1,5", "protect mode off");
    }
  }
}

TEST(AsciiTerminal, ProtectModeKeepsLinesWhereTheyAre) {
  Term t(P::Wyse60);
  t.Feed("\033)Label\033(\r\nline 2\033&\033=\x20\x20\033E\033R");
  EXPECT_EQ(t.Screen(2), "Label\nline 2\n");
}

// ---- Answers, modes and lines the grid does not show

TEST(AsciiTerminal, AnswersTheHost) {
  struct Ask {
    P personality;
    std::string input;
    std::string answer;
  };
  const Ask asks[] = {
      {P::Wyse50, "\033 ", "50\r"},
      {P::Wyse60, "\033 ", "60\r"},
      {P::Wyse60, "\033=\x22\x29\033?", "\x22\x29\r"},
      {P::Wyse50, "\033=\x37\x6f\033/", "0\x37\x6f\r"},
      {P::Wyse60, "\x05", "Loomway"},
      {P::Wyse60, "\033c<", "Loomway"},
      {P::Viewpoint, "\x05", "Loomway"},
      {P::Wyse60, "\033c;evil\x19\033c<", "Loomway"}, // a host cannot set the answerback
  };
  for (const Ask &a : asks) {
    for (const Cut cut : kCuts) {
      Term t(a.personality);
      FeedCut(t, a.input, cut);
      EXPECT_EQ(t.term.Sent, a.answer) << Name(a.personality) << " " << CutName(cut);
    }
  }
}

TEST(AsciiTerminal, ModesStatusLineAndLabels) {
  Term t(P::Wyse60);
  t.Feed("\033`0\033FReady\r\033z0Help\r\033z7Exit\r\033A11done");
  EXPECT_FALSE(t.Ascii().CursorVisible());
  EXPECT_FALSE(t.Buffer().CursorVisible()); // so the control draws no caret
  EXPECT_EQ(t.Ascii().StatusLine(), "Ready");
  EXPECT_EQ(t.Ascii().Label(1), "Help");
  EXPECT_EQ(t.Ascii().Label(8), "Exit");
  EXPECT_FALSE(t.Ascii().LabelsShown());
  EXPECT_EQ(t.Screen(1), "done\n");
  t.Feed("\033`1\033A10\033`;");
  EXPECT_TRUE(t.Ascii().CursorVisible());
  EXPECT_TRUE(t.Buffer().CursorVisible());
  EXPECT_TRUE(t.Ascii().LabelsShown());
  EXPECT_EQ(t.term.View().Columns(), 132);
  t.Feed("\033`:");
  EXPECT_EQ(t.term.View().Columns(), 80);
}

TEST(AsciiTerminal, UnendedTextArgumentGivesUp) {
  Term t(P::Wyse50);
  t.Feed("\033F" + std::string(550, 'x'));
  EXPECT_EQ(t.Ascii().StatusLine(), "");
  // What came after the give-up is shown.
  EXPECT_EQ(t.Screen(1), std::string(550 - 512, 'x') + "\n");
}

// Random streams rich in the terminals' own codes leave the same screen, attributes, cursor and
// answers whether they come whole or a byte at a time, and never reach outside the screen.
TEST(AsciiTerminal, RandomStreamsDoNotDependOnTheirCuts) {
  constexpr std::string_view kAlphabet =
      "\x1b\x1b\x1b\x1b=a-GH`AcdFzZ&'()*+,:;?/ TtYyEQRWIqrj{0123RC@P"
      "\x01\x02\x03\x05\x06\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x12\x14\x15\x18"
      "\x1a\x1e\x1f\x7f\x80\xb3\xc4xyz ";
  std::mt19937 random(11);
  for (const P personality : {P::Wyse50, P::Wyse60, P::Viewpoint}) {
    for (int run = 0; run < 15; ++run) {
      std::string stream(1200, ' ');
      for (char &c : stream) {
        c = kAlphabet[std::uniform_int_distribution<std::size_t>(0, kAlphabet.size() - 1)(random)];
      }
      Term whole(personality);
      Term bytes(personality);
      whole.Feed(stream);
      bytes.emu.ProcessBlockByteByByte(reinterpret_cast<const std::uint8_t *>(stream.data()), stream.size());
      const TIpTerminalBuffer &b = whole.Buffer();
      ASSERT_GE(b.CursorRow(), 1);
      ASSERT_LE(b.CursorRow(), b.RowCount());
      ASSERT_LE(b.CursorCol(), b.ColCount());
      ASSERT_EQ(DumpRows(whole.Buffer(), 1, 24, true), DumpRows(bytes.Buffer(), 1, 24, true))
          << Name(personality) << " run " << run;
      ASSERT_EQ(DumpAttrs(whole.Buffer(), 1, 24), DumpAttrs(bytes.Buffer(), 1, 24)) << Name(personality);
      ASSERT_EQ(whole.Cursor(), bytes.Cursor()) << Name(personality) << " run " << run;
      ASSERT_EQ(whole.term.Sent, bytes.term.Sent) << Name(personality) << " run " << run;
    }
  }
}

TEST(AsciiTerminal, VT100PersonalityIsUnchanged) {
  Term t(P::Vt100);
  EXPECT_EQ(t.emu.AsciiTerminal(), nullptr);
  EXPECT_EQ(t.emu.TelnetTermType, "vt100");
  t.Feed("\033[2;3Hx");
  EXPECT_EQ(t.Cursor(), "2,4");
  // Back from a Wyse, the wrap at the last column waits again for the next character.
  SetUpProgramEmulator(t.emu, P::Wyse60);
  EXPECT_EQ(t.emu.TelnetTermType, "wy60");
  t.Feed("x");
  SetUpProgramEmulator(t.emu, P::Vt100);
  t.Feed("\033[1;80Hy");
  EXPECT_EQ(t.Cursor(), "1,80");
}

// ---- Host printing

TEST(AsciiTerminal, HostPrintingInTheTerminalsOwnCodes) {
  struct Print {
    P personality;
    const char *name;
    std::string stream;
    std::string screen;
    std::vector<std::string> jobs;
  };
  const Print prints[] = {
      {P::Wyse60,
       "transparent",
       "A\033d#REPORT\r\n\033G4\x14"
       "B",
       "AB\n\n\n\n",
       {"REPORT\r\n\033G4"}},
      {P::Wyse50,
       "transparent",
       "A\x18REPORT\x14"
       "B",
       "AB\n\n\n\n",
       {"REPORT"}},
      {P::Viewpoint, "transparent", "A\0333REPORT\0334B", "AB\n\n\n\n", {"REPORT"}},
      {P::Wyse60, "auto print", "\x12ONE\r\nTWO\r\n\x14THREE", "ONE\nTWO\nTHREE\n\n", {"ONE\r\nTWO\r\n"}},
      // VT and FF move the cursor on these terminals: no line is printed by them.
      {P::Wyse50, "auto print only on LF", "\x12ONE\x0b\x0c\n\x14", "ONE\n\n\n\n", {"ONE\r\n"}},
      {P::Wyse60, "print screen", "TOP\033P", "TOP\n\n\n\n", {"TOP\r\n\r\n\r\n\r\n"}},
      {P::Wyse50, "no ESC d on the Wyse 50", "\033d#x", "#x\n\n\n\n", {}},
  };
  for (const Print &p : prints) {
    for (const Cut cut : kCuts) {
      Term t(p.personality, 4);
      TPrinterPort &port = t.term.View().Printer();
      port.SetEnabled(true);
      std::vector<std::string> jobs;
      port.OnJob = [&](std::string job) { jobs.push_back(std::move(job)); };
      port.OnScreenJob = port.OnJob;
      std::mt19937 random(3);
      for (std::size_t at = 0; at < p.stream.size();) {
        const std::size_t n = cut == Cut::Whole   ? p.stream.size()
                              : cut == Cut::Bytes ? 1
                                                  : std::uniform_int_distribution<std::size_t>(1, 4)(random);
        const std::string_view block = std::string_view(p.stream).substr(at, n);
        t.term.Receive(reinterpret_cast<const std::uint8_t *>(block.data()), block.size());
        at += n;
      }
      port.EndJob(t.emu);
      EXPECT_EQ(t.Screen(4), p.screen) << Name(p.personality) << ": " << p.name << ", " << CutName(cut);
      EXPECT_EQ(jobs, p.jobs) << Name(p.personality) << ": " << p.name << ", " << CutName(cut);
    }
  }
}

// ---- Keys

TEST(AsciiTerminal, KeysSendWhatTheKeyboardSends) {
  struct Key {
    std::uint16_t key;
    TShiftState shift;
    const char *wyse;
    const char *viewpoint;
  };
  // From the entries' kcuu1, kcud1, kcub1, kcuf1, khome, kHOM, kbs, kich1, kil1, kdch1, kdl1,
  // kpp, knp, cbt and kf1-kf16; the Viewpoint's from vp60 and vp90.
  const Key keys[] = {
      {0x26, 0, "\x0b", "\x1a"},
      {0x28, 0, "\n", "\n"},
      {0x25, 0, "\b", "\x15"},
      {0x27, 0, "\x0c", "\x06"},
      {0x24, 0, "\x1e", "\x01"},
      {0x24, ssShift, "\033{", "\x01"},
      {0x08, 0, "\b", "\b"},
      {0x09, ssShift, "\033I", "\t"},
      {0x2D, 0, "\033Q", ""},
      {0x2D, ssShift, "\033E", ""},
      {0x2E, 0, "\033W", ""},
      {0x2E, ssShift, "\033R", ""},
      {0x21, 0, "\033J", ""},
      {0x22, 0, "\033K", ""},
      {0x70, 0, "\x01@\r",
       "\x02"
       "1\r"},
      {0x79, 0, "\x01I\r", "\x02:\r"},
      {0x7F, 0, "\x01O\r", "\x02@\r"},
      {0x70, ssShift, "\x01`\r", "\x02!\r"},
      {0x7F, ssShift, "\x01o\r", "\x02\x30\r"},
      {0x41, 0, "", ""}, // a letter goes as the typed character
      {0x26, ssCtrl, "", ""},
  };
  for (const P personality : {P::Wyse50, P::Wyse60, P::Viewpoint}) {
    Term t(personality);
    for (const Key &k : keys) {
      std::uint16_t key = k.key;
      t.emu.KeyDown(key, k.shift);
      const std::string expected = personality == P::Viewpoint ? k.viewpoint : k.wyse;
      EXPECT_EQ(t.emu.HookedKeyBytes, expected)
          << Name(personality) << " key " << k.key << " shift " << int{k.shift};
    }
  }
}

} // namespace
