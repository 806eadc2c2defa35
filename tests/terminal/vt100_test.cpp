/*
 * Drives the emulator through a test fixture (a Vt with a headless terminal) and checks three
 * kinds of result. First, what the screen shows, where the cursor is and what rendition each cell
 * has. Second, the answers the emulator sends to the host. Third, the modes and line attributes it
 * keeps. Many tests are tables where each case runs on its own fresh terminal. The stream tests go
 * further: they feed the same bytes whole, in chunks and one byte at a time through the parser's
 * ProcessChar, and require the same screen each way. The hostile and random tests feed extreme and
 * random input, resizing between chunks, and require the cursor to stay inside the stored rows.
 */
#include "emulator_fixture.h"

#include <gtest/gtest.h>

#include <random>

using namespace loomway;
using loomway::test::CharSetCase;
using loomway::test::kLatin1;
using loomway::test::kPc;
using loomway::test::kUtf8;
using loomway::test::Vt;

namespace {

// One table case: the bytes to feed, the expected text of the first rows and the cursor as
// "row,col", 1-based.
struct ScreenCase {
  const char *name;
  std::string input;
  std::string screen; // the first rows, trailing blanks left out
  std::string cursor;
};

// Each case starts on a fresh 80 x 25 screen.
const ScreenCase kScreenCases[] = {
    {"text and line ends", "ab\r\ncd\n\ref", "ab\ncd\nef\n", "3,3"},
    {"cursor position clamps", "\033[3;5Hx\033[0;0Hy\033[99;99Hz", "y\n\n    x\n", "25,80"},
    {"relative moves take 0 as 1", "\033[5;5H\033[0A\033[2Dx\033[3Cy", "\n\n\n  x   y\n", "4,8"},
    {"erase to end of line and screen", "abcdef\r\ngh\033[1;3H\033[K", "ab\ngh\n", "1,3"},
    {"erase from start of line", "abcdef\033[1;3H\033[1K", "   def\n", "1,3"},
    {"erase below", "ab\r\ncd\r\nef\033[2;2H\033[J", "ab\nc\n", "2,2"},
    {"insert and delete characters", "abcdef\033[1;2H\033[2@\033[1;6H\033[P", "a  bcef\n", "1,6"},
    {"delete nothing with 0", "abc\033[1;1H\033[0P", "abc\n", "1,1"},
    {"erase characters", "abcdef\033[1;2H\033[3X", "a   ef\n", "1,2"},
    {"insert and delete lines", "1\r\n2\r\n3\033[2;1H\033[L\033[3;1H\033[2M", "1\n\n", "3,1"},
    {"tabs", "\tx\033[1;20H\033H\r\t\t\ty", "        x          y\n", "1,21"},
    {"tab stops cleared", "\033[1;9H\033[g\r\tx\033[3g\r\ty",
     std::string(16, ' ') + "x" + std::string(62, ' ') + "y\n", "1,80"},
    {"insert mode", "abc\r\033[4hXY\033[4lZ", "XYZbc\n", "1,4"},
    {"new line mode", "\033[20hab\ncd", "ab\ncd\n", "2,3"},
    {"next line and index", "ab\033Ecd\033Dx", "ab\ncd\n  x\n", "3,4"},
    {"reverse index at the top scrolls down", "ab\033[1;1H\033Mx", "x\nab\n", "1,2"},
    {"save and restore cursor", "\033[3;4H\0337\033[1;1Hx\0338y", "x\n\n   y\n", "3,5"},
    {"alignment pattern", "\033#8",
     std::string(3, 'E') + std::string(77, 'E') + "\n" + std::string(80, 'E') + "\n", "1,1"},
    {"form feed erases the screen", "ab\x0c", "\n", "1,3"},
    {"upper bytes become line drawing", "\xc4\xb3\xda\xe0\x9b!", "qxl!\n", "1,5"},
    {"line-drawing set and shifts", "\033(0q\033(Bq\033)0\x0eq\x0fq", "qqqq\n", "1,5"},
    {"wrap waits for the next character", std::string(80, 'a') + "b", std::string(80, 'a') + "\nb\n", "2,2"},
    {"no wrap mode overwrites the last column", "\033[?7l" + std::string(81, 'a') + "b",
     std::string(79, 'a') + "b\n", "1,80"},
    {"scroll region", "\033[2;3r\033[3;1H1\n2\n3", "\n 2\n  3\n", "3,4"},
    {"reversed scroll region is ordered", "\033[3;2r\033[3;1H1\n2\n3", "\n 2\n  3\n", "3,4"},
    {"origin mode addresses the region", "\033[3;5r\033[?6h\033[1;1Hx\033[?6l\033[1;1Hy", "y\n\nx\n", "1,2"},
    {"VT52 mode", "\033[?2l\033Y#%x\033Ay\033<\033[1;1Hz", "z\n\n      y\n     x\n", "1,2"},
    {"ignored commands", "\033[?1;7h\033[5i\033[2;1y\033[1q\0331ab", "ab\n", "1,3"},
    // Every cursor movement drops a wrap that waits after the last column.
    {"cursor back drops a pending wrap", "\033[1;80HX\033[DY", std::string(78, ' ') + "YX\n", "1,80"},
    {"cursor forward drops a pending wrap", "\033[1;80HX\033[CY", std::string(79, ' ') + "Y\n", "1,80"},
    {"cursor down drops a pending wrap", "\033[1;80HX\033[BY",
     std::string(79, ' ') + "X\n" + std::string(79, ' ') + "Y\n", "2,80"},
    {"cursor up drops a pending wrap", "\033[2;80HX\033[AY",
     std::string(79, ' ') + "Y\n" + std::string(79, ' ') + "X\n", "1,80"},
    {"index drops a pending wrap", "\033[1;80HX\033DY",
     std::string(79, ' ') + "X\n" + std::string(79, ' ') + "Y\n", "2,80"},
    {"reverse index drops a pending wrap", "\033[2;80HX\033MY",
     std::string(79, ' ') + "Y\n" + std::string(79, ' ') + "X\n", "1,80"},
    {"next line drops a pending wrap", "\033[1;80HX\033EY", std::string(79, ' ') + "X\nY\n", "2,2"},
    // Restoring with nothing saved goes home; a saved cursor is absolute and brings back the
    // addressing mode it was saved in.
    {"restore before any save goes home", "\033[5;5Hab\0338x", "x\n\n\n\n    ab\n", "1,2"},
    {"saved cursor survives an origin mode change", "\033[5;7r\033[?6h\033[2;1H\0337\033[?6l\0338X",
     "\n\n\n\n\nX\n", "2,2"},
};

// Each case gets its own Vt, so modes, tab stops or a scroll region set by one case never reach
// the next.
TEST(VT100, ScreenTable) {
  for (const ScreenCase &c : kScreenCases) {
    Vt vt;
    vt.Feed(c.input);
    // The number of rows compared is the number of line ends in the expected text. For example,
    // "ab\ncd\nef\n" checks rows 1 to 3, so rows below those are not compared.
    const int rows = static_cast<int>(std::count(c.screen.begin(), c.screen.end(), '\n'));
    EXPECT_EQ(vt.Screen(rows), c.screen) << c.name;
    EXPECT_EQ(vt.Cursor(), c.cursor) << c.name;
  }
}

// U+FFFD, the replacement character, which the expected screens show in place of each malformed
// byte or cut sequence.
#define FFFD "\xef\xbf\xbd"
#define ZHONG "\xe4\xb8\xad" // U+4E2D, two cells
#define GUO "\xe5\x9b\xbd"   // U+56FD, two cells

// Each case starts on a fresh 80 x 25 screen.
const CharSetCase kCharSetCases[] = {
    {"upper bytes as PC line drawing", kPc, "\xc3\xa9" ZHONG "!", "tk!\n", "1,4"},
    {"upper bytes as Latin-1", kLatin1, "\xc3\xa9\xa3!", "\xc3\xa9\xa3!\n", "1,5"},
    {"UTF-8: Latin, CJK and box drawing", kUtf8, "\xc3\xa9\xc2\xa3|" ZHONG "|\xe2\x94\x8c\xe2\x94\x80|",
     "\xc3\xa9\xc2\xa3|" ZHONG "|\xe2\x94\x8c\xe2\x94\x80|\n", "1,10"},
    {"UTF-8: four-byte characters", kUtf8, "\xf0\x9f\x98\x80\xf0\x90\x8d\x88.",
     "\xf0\x9f\x98\x80\xf0\x90\x8d\x88.\n", "1,5"},
    {"UTF-8: DEC line drawing still applies", kUtf8, "\x1b(0lqk\x1b(B" ZHONG, "lqk" ZHONG "\n", "1,6"},
    {"UTF-8: stray continuation and bad lead bytes", kUtf8,
     "a\x80\xbf\xc0\xc1\xf5\xff"
     "b",
     "a" FFFD FFFD FFFD FFFD FFFD FFFD "b\n", "1,9"},
    {"UTF-8: overlong forms", kUtf8, "\xc0\xaf|\xe0\x80\xaf|\xf0\x80\x80\xaf",
     FFFD FFFD "|" FFFD FFFD FFFD "|" FFFD FFFD FFFD FFFD "\n", "1,12"},
    {"UTF-8: a surrogate and beyond U+10FFFF", kUtf8, "\xed\xa0\x80|\xf4\x90\x80\x80",
     FFFD FFFD FFFD "|" FFFD FFFD FFFD FFFD "\n", "1,9"},
    {"UTF-8: cut short by text, a control and a sequence", kUtf8, "\xe4\xb8x\xe4\r\n\xc3\x1b[Cy",
     FFFD "x" FFFD "\n" FFFD " y\n", "2,4"},
    {"UTF-8: C1 controls and DEL show nothing", kUtf8,
     "a\xc2\x85\x7f"
     "b",
     "ab\n", "1,3"},
    {"UTF-8: a wide character at the last column wraps", kUtf8, std::string(79, '.') + ZHONG "b",
     std::string(79, '.') + "\n" ZHONG "b\n", "2,4"},
    {"UTF-8: one in the last two columns waits to wrap", kUtf8, std::string(78, '.') + ZHONG "b",
     std::string(78, '.') + ZHONG "\nb\n", "2,2"},
    {"UTF-8: without wrap it takes the last cell alone", kUtf8, "\x1b[?7l" + std::string(79, '.') + ZHONG,
     std::string(79, '.') + ZHONG "\n", "1,80"},
    {"UTF-8: overwriting the second half clears the first", kUtf8, ZHONG GUO "\x1b[1;2Hx", " x" GUO "\n",
     "1,3"},
    {"UTF-8: overwriting the first half clears the second", kUtf8, ZHONG GUO "\x1b[1;3H\xc3\xa9",
     ZHONG "\xc3\xa9\n", "1,4"},
    {"UTF-8: a wide character over two halves", kUtf8, ZHONG GUO "\x1b[1;2H\xe6\x97\xa5", " \xe6\x97\xa5\n",
     "1,4"},
    {"UTF-8: inserting pushes both halves", kUtf8, ZHONG "b\r\x1b[4h" GUO, GUO ZHONG "b\n", "1,3"},
};

// ExpectScreen applies the case's host character set to the fresh Vt before feeding, as the kUtf8
// cases need.
TEST(VT100, BytesInEachCharacterSet) {
  for (const CharSetCase &c : kCharSetCases) {
    Vt vt;
    ExpectScreen(vt, c);
  }
}

// The stream mixes two-, three- and four-byte characters, a lead byte cut off by a control, a wide
// character pushed to the next row, a surrogate, and a lone lead byte at the very end.
TEST(VT100, Utf8TextIsTheSameHoweverTheStreamIsCut) {
  const std::string stream = "\xc3\xa9" ZHONG "\xf0\x9f\x98\x80\xe4\xb8\r\n" + std::string(79, 'x') +
                             GUO "\x1b[1;2Hz\xe2\x94\x80\xed\xa0\x80\xc3";
  Vt whole;
  whole.emu.HostCharSet = kUtf8;
  whole.Feed(stream);
  EXPECT_EQ(whole.Screen(3),
            "\xc3\xa9z\xe2\x94\x80" FFFD FFFD FFFD "\n" + std::string(79, 'x') + "\n" GUO "\n");
  // Small chunks split multi-byte characters across Feed calls, so the decoder must carry the
  // unfinished bytes from one block to the next and give the same cells as one whole block.
  for (std::size_t chunk : {1u, 2u, 3u, 5u}) {
    Vt cut;
    cut.emu.HostCharSet = kUtf8;
    // The last chunk may be shorter; substr stops at the end of the string.
    for (std::size_t i = 0; i < stream.size(); i += chunk) {
      cut.Feed(std::string_view(stream).substr(i, chunk));
    }
    EXPECT_EQ(cut.Screen(25), whole.Screen(25)) << chunk;
    EXPECT_EQ(cut.Cursor(), whole.Cursor()) << chunk;
  }
  // A third path: every byte goes through ProcessChar alone, and the screen must match the block
  // path.
  Vt reference;
  reference.emu.HostCharSet = kUtf8;
  reference.emu.ProcessBlockByteByByte(reinterpret_cast<const std::uint8_t *>(stream.data()), stream.size());
  EXPECT_EQ(reference.Screen(25), whole.Screen(25));
}

// The same check without UTF-8, spanning colours, a scroll region, a 100-byte line that wraps,
// VT52 addressing, line drawing, character deletion, double width and an upper byte. The cursor
// and attributes must match too, not only the text.
TEST(VT100, SameScreenHoweverTheStreamIsCut) {
  const std::string stream = "\033[1;31mred\033[m\r\n\033[2;5r\033[5;1H" + std::string(100, 'x') +
                             "\033[?2l\033Y*+v\033<\033(0lqk\033(B\033[3;3H\033[2P\033#6wide\r\n\xc4\xb3";
  Vt whole;
  whole.Feed(stream);
  // A chunk of 1024 covers the whole stream, so that pass is a single block just as in whole.
  for (std::size_t chunk : {1u, 2u, 7u, 1024u}) {
    Vt cut;
    for (std::size_t i = 0; i < stream.size(); i += chunk) {
      cut.Feed(std::string_view(stream).substr(i, chunk));
    }
    EXPECT_EQ(cut.Screen(25), whole.Screen(25)) << chunk;
    EXPECT_EQ(cut.Attrs(25), whole.Attrs(25)) << chunk;
    EXPECT_EQ(cut.Cursor(), whole.Cursor()) << chunk;
  }
  Vt reference; // every byte through the parser's ProcessChar
  reference.emu.ProcessBlockByteByByte(reinterpret_cast<const std::uint8_t *>(stream.data()), stream.size());
  EXPECT_EQ(reference.Screen(25), whole.Screen(25));
  EXPECT_EQ(reference.Attrs(25), whole.Attrs(25));
  EXPECT_EQ(reference.Cursor(), whole.Cursor());
}

// Erasing the screen moves the 25 screen rows into the scrollback. "top" goes from row 1 to row
// -24, and "bottom" from row 25 to row 0. The cursor stays where "bottom" left it, at column 7.
TEST(VT100, EraseScreenGoesToScrollback) {
  Vt vt;
  vt.Feed("top\033[25;1Hbottom\033[2J");
  EXPECT_EQ(vt.Screen(25), std::string(25, '\n'));
  EXPECT_EQ(DumpRows(vt.Buffer(), -24, -24, true), "top\n");
  EXPECT_EQ(DumpRows(vt.Buffer(), 0, 0, true), "bottom\n");
  EXPECT_EQ(vt.Cursor(), "25,7");
}

// Each query is run twice. With the host linked, the exact answer must appear in Sent. Unlinked,
// nothing is sent, and the first three rows stay blank, so no answer leaks onto the screen.
TEST(VT100, AnswersGoThroughTheHostLinkOnly) {
  struct Reply {
    std::string query;
    std::string answer;
  };
  const Reply replies[] = {
      {"\033[5n", "\033[0n"},
      {"\033[3;7H\033[6n", "\033[3;7R"},
      {"\033[c", "\033[?1;0c"},
      {"\033[0c", "\033[?1;0c"},
      {"\033Z", "\033[?1;0c"},
      {"\x05", "Loomway"},
      {"\033[x", "\033[2;1;1;120;120;1;0x"},
      {"\033[1x", "\033[3;1;1;120;120;1;0x"},
      {"\033[0x", "\033[2;1;1;120;120;1;0x"},
      {"\033[?2l\033Z", "\033/Z"},
      {"\033[7n\033[1c", ""},
  };
  // The last query pair expects no answer even with the host linked.
  for (const Reply &r : replies) {
    Vt linked;
    linked.term.LinkHost();
    linked.Feed(r.query);
    // PrintToString shows the escape bytes of the query in a readable form when a case fails.
    EXPECT_EQ(linked.term.Sent, r.answer) << testing::PrintToString(r.query);
    Vt unlinked;
    unlinked.Feed(r.query);
    EXPECT_EQ(unlinked.term.Sent, "");
    EXPECT_EQ(unlinked.Screen(3), "\n\n\n");
  }
}

// In the expected map, each letter stands for one distinct rendition and "." for the default one.
// Cells written before any code, and after a reset code, show ".".
TEST(VT100, GraphicRenditionAndBoldColors) {
  Vt vt;
  vt.Feed("a\033[1;31mb\033[31;1mc\033[22md\033[mE\033[32m\033[1mf\033[0;4;5;7;8mg\033[24;25;27;28mh"
          "\033[44mi\033[39;49;90mj\033[m");
  // Bold red in either order, the bold colour kept after 22, the defaults after SGR 0, the bold
  // colour of the last foreground code for 1 alone; 39 and 49 bring the default colours back
  // and 90 is bright black, shown in the bold colour of black.
  EXPECT_EQ(vt.Attrs(1), ".AAB.CD.EF" + std::string(70, '.') + "\n" +
                             "A = bold fg=Red+ bg=Black cs=0\n"
                             "B = fg=Red+ bg=Black cs=0\n"
                             "C = bold fg=Green+ bg=Black cs=0\n"
                             "D = underline blink reverse invisible fg=White bg=Black cs=0\n"
                             "E = fg=White bg=Blue cs=0\n"
                             "F = fg=Black+ bg=Black cs=0\n");
  // After the closing SGR 0, the current colour and character attributes are the defaults again,
  // not only those of the cells already written.
  EXPECT_EQ(vt.Buffer().ForeColor(), vt.Buffer().DefForeColor());
  EXPECT_EQ(vt.Buffer().CharAttrs(), 0);
}

// 256-colour and RGB selectors take their arguments with them and show the nearest of the eight
// colours; the bright codes and palette entries 8-15 show in the bold colours.
TEST(VT100, ModernColorSelectors) {
  // The letters a to m each follow one group of codes. Cells i, j and k show the default
  // rendition: a selector missing its arguments, or one of an unknown kind, sets nothing. Cell l
  // shows that a code after a complete selector still applies (bold here). Cell m shows that an
  // index of 300 changes no colour, while the underline code after it still applies.
  Vt vt;
  vt.Feed("\033[38;5;1ma\033[48;5;4mb\033[m\033[38;5;9mc\033[m\033[38;5;196md\033[m"
          "\033[38;2;0;0;250;48;2;250;250;250me\033[m\033[91;101mf\033[39mg\033[49mh\033[m"
          "\033[38;5mi\033[38;7mj\033[m\033[38;2;1;2mk\033[m\033[38;5;5;1ml\033[m\033[48;5;300;4mm\033[m");
  EXPECT_EQ(vt.Attrs(1), "ABCADEF....GH" + std::string(67, '.') + "\n" +
                             "A = fg=Red bg=Black cs=0\n"
                             "B = fg=Red bg=Blue cs=0\n"
                             "C = fg=Red+ bg=Black cs=0\n"
                             "D = fg=Blue bg=White cs=0\n"
                             "E = fg=Red+ bg=Red+ cs=0\n"
                             "F = fg=White bg=Red+ cs=0\n"
                             "G = bold fg=Magenta+ bg=Black cs=0\n"
                             "H = underline fg=White bg=Black cs=0\n");
}

// Restoring a cursor that was never saved gives the default rendition, so that what follows
// stays visible.
TEST(VT100, RestoreBeforeAnySaveKeepsTextVisible) {
  // The red and blue set first are dropped by the restore, so "x" lands at 1,1 in the default
  // rendition.
  Vt vt;
  vt.Feed("\033[1;31;44m\033[5;5H\0338x");
  EXPECT_EQ(vt.Screen(1), "x\n");
  EXPECT_EQ(vt.Attrs(1), std::string(80, '.') + "\n");
}

} // namespace

namespace {

// Checks where each mode lands (the view, the emulator's Modes or the buffer) and which state a
// full reset (ESC c) leaves alone.
TEST(VT100, ModesAndTheirMirrors) {
  Vt vt;
  TIpTerminalBuffer &b = vt.Buffer();
  vt.Feed("\033[?3h");
  EXPECT_EQ(vt.term.View().Columns(), 132);
  EXPECT_TRUE(vt.emu.Modes().Columns132);
  // A window 80 columns wide with the 132-column screen makes the origin column movable, so the
  // next check can see whether it is reset.
  vt.term.SetWindow(80, 0);
  vt.term.View().SetOriginCol(5); // a repeated switch must not reset the view again
  vt.Feed("\033[?3h");
  EXPECT_EQ(vt.term.View().OriginCol(), 5);
  vt.Feed("\033[?5h");
  EXPECT_TRUE(vt.emu.FullRepaint());
  // LEDs 1 and 4 give 0x9, bits 0 and 3. Origin mode shows here as UseAbsAddress becoming false.
  vt.Feed("\033[?1h\033=\033[?7l\033[4h\033[20h\033[?6h\033[?8l\033[?4h\033[?9h\033[1;4q");
  EXPECT_TRUE(vt.emu.Modes().CursorKeysApp);
  EXPECT_TRUE(vt.emu.Modes().KeypadApp);
  EXPECT_FALSE(b.UseAutoWrap());
  EXPECT_TRUE(b.UseInsertMode());
  EXPECT_TRUE(b.UseNewLineMode());
  EXPECT_FALSE(b.UseAbsAddress());
  EXPECT_FALSE(vt.emu.Modes().AutoRepeat);
  EXPECT_EQ(vt.emu.LEDs(), 0x9u);
  // The double-width attribute is set on the cursor's row (row 1) just before the reset, so the
  // later check can see that it outlasts the reset.
  vt.Feed("\033#6\033c");
  // A full reset: modes back, 80 columns, but line attributes, LEDs and VT52 stay.
  EXPECT_EQ(vt.term.View().Columns(), 80);
  EXPECT_FALSE(vt.emu.Modes().Columns132);
  EXPECT_FALSE(vt.emu.Parser().VT52());
  EXPECT_FALSE(vt.emu.Modes().CursorKeysApp);
  EXPECT_FALSE(vt.emu.Modes().KeypadApp);
  EXPECT_TRUE(b.UseAutoWrap());
  EXPECT_FALSE(b.UseInsertMode());
  EXPECT_FALSE(b.UseNewLineMode());
  EXPECT_TRUE(b.UseAbsAddress());
  EXPECT_TRUE(vt.emu.Modes().AutoRepeat);
  EXPECT_EQ(vt.emu.LEDs(), 0x9u);
  EXPECT_FALSE(vt.emu.Modes().ReverseScreen);
  EXPECT_EQ(vt.emu.LineAttrs().Attr(1), kLineDoubleWidth);
  // In VT52 mode ESC c resets nothing; the parser stays in VT52 until ESC <.
  vt.Feed("\033[?2l\033[?3h\033c");
  EXPECT_TRUE(vt.emu.Parser().VT52());
  vt.Feed("\033<");
  EXPECT_FALSE(vt.emu.Parser().VT52());
}

// The buffer's modes are held there alone: after the buffer is reset on its own, setting them
// again takes effect.
TEST(VT100, BufferModesFollowABufferReset) {
  Vt vt;
  TIpTerminalBuffer &b = vt.Buffer();
  vt.Feed("\033[?6h\033[4h\033[20h\033[?7l");
  // The buffer is reset directly, outside the emulator. The same sequences fed again must still
  // reach the buffer and set its modes.
  b.Reset();
  vt.Feed("\033[?6h\033[4h\033[20h\033[?7l");
  EXPECT_FALSE(b.UseAbsAddress());
  EXPECT_TRUE(b.UseInsertMode());
  EXPECT_TRUE(b.UseNewLineMode());
  EXPECT_FALSE(b.UseAutoWrap());
}

// LineAttrs is indexed by row. After the one scroll at the bottom, the attribute set on row 1 is
// found at index 0.
TEST(VT100, LineAttributesFollowTheirRows) {
  Vt vt;
  vt.Feed("\033#3top\r\n\033#4bottom\r\n\033#6wide\033#5\033[25;1H\n");
  // Line 3 went back to single width; one line feed at the bottom moved everything up.
  EXPECT_EQ(vt.emu.LineAttrs().Attr(0), kLineDoubleHeightTop);
  EXPECT_EQ(vt.emu.LineAttrs().Attr(1), kLineDoubleHeightBottom);
  EXPECT_EQ(vt.emu.LineAttrs().Attr(2), kLineNormal);
  // Changing the line attribute of row 3 repaints just that row: one strip from y = 2 * 16 = 32 to
  // 48, 640 pixels wide.
  vt.term.Invalidations = 0;
  vt.Feed("\033[3;1H\033#6");
  EXPECT_EQ(vt.term.Invalidations, 1);
  EXPECT_EQ(vt.term.LastInvalidated, (CanvasRect{0, 32, 640, 48}));
  // In origin mode the attribute still goes to the cursor's own row.
  vt.Feed("\033[5;9r\033[?6h\033[2;1H\033#6\033[?6l\033[r");
  // The region is rows 5 to 9, so row 2 in origin mode is absolute row 6. The attribute goes
  // there, and row 2 keeps its normal width.
  EXPECT_EQ(vt.emu.LineAttrs().Attr(6), kLineDoubleWidth);
  EXPECT_EQ(vt.emu.LineAttrs().Attr(2), kLineNormal);
}

// The expected map gives cs=1 for the "A" set, cs=2 for line drawing and cs=3 for the "1" set; "."
// is cs=0. Cells a and f show cs=0; b and c show line drawing while shifted out; d shows the "A"
// set after SI; e shows G1 as the "1" set.
TEST(VT100, CharacterSetSelection) {
  Vt vt;
  // SO with G1 unset writes set 0; G1 as line drawing then applies while shifted out; G0 set
  // while shifted out waits for SI.
  vt.Feed("\x0e"
          "a\033)0b\033(Ac\x0f"
          "d\033(B\033)1\x0e"
          "e\x0f"
          "f");
  EXPECT_EQ(vt.Attrs(1), ".AABC." + std::string(74, '.') + "\n" +
                             "A = fg=White bg=Black cs=2\n"
                             "B = fg=White bg=Black cs=1\n"
                             "C = fg=White bg=Black cs=3\n");
}

} // namespace

namespace {

// The bounds are read from the buffer at the moment of the check, so they follow any resize of
// rows, columns or stored rows.
void ExpectCursorInStore(Vt &vt, const std::string &what) {
  TIpTerminalBuffer &b = vt.Buffer();
  EXPECT_GE(b.CursorCol(), 1) << what;
  EXPECT_LE(b.CursorCol(), b.ColCount()) << what;
  EXPECT_LE(b.CursorRow(), b.RowCount()) << what;
  // The cursor may sit in any stored row, not only on the screen. With 25 rows in 1000 stored
  // rows, the lowest allowed row is -974.
  EXPECT_GT(b.CursorRow(), b.RowCount() - b.SVRowCount()) << what;
}

// Each stream pushes counts, regions, modes or addresses to extremes. Passing means the cursor
// stays inside the store and no exception or hang occurs.
TEST(VT100, HostileStreamsStayInsideTheStore) {
  // A single sequence with 5000 parameters, each 9, reused as the argument list of SGR, cursor
  // position and LED commands.
  std::string manyParams = "\033[";
  for (int i = 0; i < 5000; ++i) {
    manyParams += "9;";
  }
  // 2147483647 is the largest 32-bit int, so counting that many columns or characters must not
  // overflow.
  const std::string streams[] = {
      "\033[999999999;999999999Hx\033[999999999;999999999f",
      manyParams + "m" + manyParams + "H" + manyParams + "q",
      "\033[99;200r\033[0;0rx\n\n\033M\033M\033[30;1r\033[25;26r\033[0;99999999r\n\n",
      "\033[999999999A\033[999999999B\033[999999999C\033[999999999D\033[999999999E",
      "\033[5;5H\033[999999999@\033[999999999P\033[999999999L\033[999999999M\033[999999999X\033[2147483647X",
      "\033[?6h\033[20;10r\033[999;999Hx\033[6n\0337\033[?6l\0338y",
      "\033[?2l\033Y\xff\xffx\033Y  \033Y\x1f\x1f\033<\033[?2l\033<",
      "\033[?3h\033[1;132Hx\033[?3l\033[?3h\033[?3l" + std::string(300, 'y'),
      "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\x0b\x0b\x0b\x0b\x0b\x0b\x0b\x0b\x0b\x0b\x0b\x0b\x0b\x0b\x0b\x0b"
      "\x0b\x0b\x0b\x0b\x0b\x0b\x0b\x0b\x0b\x0b",
      "\033#3\033#4\033#6" + std::string(200, '\n') + "\033[2J\033[1J\033[0J",
  };
  // The host is linked so that queries in the streams, such as the cursor report, also run their
  // answer path.
  for (const std::string &s : streams) {
    Vt vt;
    vt.term.LinkHost();
    vt.Feed(s);
    ExpectCursorInStore(vt, testing::PrintToString(s).substr(0, 60));
  }
}

// Random bytes biased towards control functions, cut into random chunks, with the terminal
// resized and the view moved between chunks, and painted after each: nothing may crash, hang,
// read outside the store or leave the cursor outside it.
// Under UTF-8 the upper bytes make whole, wide, cut and malformed characters.
void RandomStreamsWithResizes(THostCharSet charSet) {
  // A fixed seed makes every run draw the same streams and actions, so a failing round can be
  // repeated.
  std::mt19937 rng(20261214);
  // Characters that appear several times in the alphabet are drawn more often. Escape, "[" and ";"
  // appear repeatedly, so complete control sequences form often.
  const std::string alphabet =
      std::string("\033\033\033[[[[;;;;0123456789?#()=><HfABCDJKLMPX@mhlrsu78DEMZcnqxy\r\n\t\b\x0e\x0f"
                  "\x05\x18 ab\xc4\xb3\x9b\xff") +
      (charSet == THostCharSet::Utf8 ? "\xe4\xb8\xad\xad\xf0\x9f\x98\x80\x7f\xe2\x94\x80\xc3\xa9" : "");
  Vt vt(25, 200);
  vt.term.LinkHost();
  // The reference gets the same buffer resizes (cases 0 to 2) but none of the view moves (cases 3
  // to 6). Its buffer must still match exactly, so the buffer's contents may not depend on the
  // origin, the window or the frozen scrollback.
  Vt reference(25, 200); // the same bytes one at a time through the parser's ProcessChar
  vt.emu.HostCharSet = charSet;
  reference.emu.HostCharSet = charSet;
  std::string chunk;
  for (int round = 0; round < 250; ++round) {
    chunk.clear();
    // A chunk can be 0 to 699 bytes long; an empty chunk is allowed and must change nothing.
    const int len = static_cast<int>(rng() % 700);
    for (int i = 0; i < len; ++i) {
      chunk += alphabet[rng() % alphabet.size()];
    }
    vt.Feed(chunk);
    reference.emu.ProcessBlockByteByByte(reinterpret_cast<const std::uint8_t *>(chunk.data()), chunk.size());
    ExpectCursorInStore(vt, "round " + std::to_string(round));
    TIpTerminalBuffer &b = vt.Buffer();
    // The oldest stored row; for example, 25 rows in 200 stored rows gives -174. The rows are
    // compared from there to the screen's last row.
    const int oldest = b.RowCount() - b.SVRowCount() + 1;
    ASSERT_EQ(DumpRows(b, oldest, b.RowCount(), false),
              DumpRows(reference.Buffer(), oldest, b.RowCount(), false))
        << round;
    ASSERT_EQ(DumpAttrs(b, oldest, b.RowCount()), DumpAttrs(reference.Buffer(), oldest, b.RowCount()))
        << round;
    ASSERT_EQ(vt.Cursor(), reference.Cursor()) << round;
    // Values 0 to 6 pick one change and 7 to 15 do nothing, so about 7 rounds in 16 resize or move
    // something.
    switch (rng() % 16) {
    case 0: {
      const int columns = rng() % 2 == 0 ? 132 : 80;
      vt.term.View().SetColumns(columns);
      reference.term.View().SetColumns(columns);
      break;
    }
    case 1: {
      // Two to 61 screen rows, set on both terminals so their buffers keep the same shape.
      const int rows = 2 + static_cast<int>(rng() % 60);
      vt.term.SetRows(rows);
      reference.term.SetRows(rows);
      break;
    }
    case 2: {
      // Sixty to 359 stored rows, always at least as many as the largest screen height drawn
      // above.
      const int rows = 60 + static_cast<int>(rng() % 300);
      vt.term.SetScrollbackRows(rows);
      reference.term.SetScrollbackRows(rows);
      break;
    }
    case 3: vt.term.View().SetOriginRow(1 - static_cast<int>(rng() % 50)); break;
    case 4: vt.term.View().SetOriginCol(1 + static_cast<int>(rng() % 60)); break;
    // A window 0 to 99 columns wide and 0 rows high; zero widths are included.
    case 5: vt.term.SetWindow(static_cast<int>(rng() % 100), 0); break;
    case 6: vt.term.View().SetFreezeScrollBack(!vt.term.View().FreezeScrollBack()); break;
    default: break;
    }
    // Painting reads the buffer wherever the view and the line attributes point.
    vt.emu.LazyPaint();
    vt.term.ClipToClient();
    vt.emu.Paint();
    vt.emu.BlinkPaint(round % 2 == 0);
    // Answers sent during the round are dropped, so Sent does not grow over 250 rounds.
    vt.term.Sent.clear();
  }
}

// Upper bytes here go through the PC line-drawing set; no multi-byte characters are added to the
// alphabet.
TEST(VT100, RandomStreamsWithResizes) {
  RandomStreamsWithResizes(THostCharSet::PcLineDrawing);
}

// UTF-8 adds multi-byte characters to the alphabet. Random cuts then give whole, wide, split and
// malformed characters.
TEST(VT100, RandomUtf8StreamsWithResizes) {
  RandomStreamsWithResizes(THostCharSet::Utf8);
}

} // namespace
