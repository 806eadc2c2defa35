/*
 * Checks the emulator under the VT220 personality, most cases also against the VT100 default: a
 * table of byte streams with the screen and cursor each must leave, character set designations and
 * shifts, cursor visibility, device replies, cut streams, and the bytes function keys send. Each
 * check builds a fresh Vt220 or Vt fixture, feeds bytes through Feed or KeyDown, then reads screen
 * text, attributes, cursor, sent replies or HookedKeyBytes. Where a VT100 expectation sits beside
 * a VT220 one, it shows which VT220 behaviour must stay off for the older personality.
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

// A fresh 80 x 25 screen of the VT220 for a host of the given character set.
struct Vt220 : Vt {
  // Defaults to the Latin-1 host that most table cases use; the cut-stream test passes kPc and
  // kUtf8 here.
  explicit Vt220(THostCharSet charSet = THostCharSet::Latin1) {
    UsePersonality(emu, TTerminalPersonality::Vt220);
    emu.HostCharSet = charSet;
  }
};

// Each case is a name, the host character set, the bytes fed, the expected screen text and the
// expected cursor as row,column from 1. For example, in the auto wrap case the 82 characters after
// the soft reset all stay on row 1: 79 a's remain, the b overwrites column 80, and the cursor
// stays at 1,80.
const CharSetCase kCases[] = {
    {"single shift 2 takes one character from DEC Supplemental", kLatin1, "a\033NAA",
     "a\xc3\x81"
     "A\n",
     "1,4"},
    {"its positions that differ from Latin-1", kLatin1, "\033nW]w}(\017x",
     "\xc5\x92\xc5\xb8\xc5\x93\xc3\xbf\xc2\xa4x\n", "1,7"},
    {"an empty position shows the replacement", kLatin1, "\033N$\033N ", "\xef\xbf\xbd\n", "1,3"},
    {"single shift 3 from G3 as line drawing", kLatin1, "\033+0\033Oqq", "qq\n", "1,3"},
    {"eight-bit controls", kLatin1,
     "\x9b"
     "2;3Hx\x85y\x8d\x8e"
     "A",
     "\n \xc3\x81x\ny\n", "2,3"},
    {"eight-bit CSI is text to a UTF-8 host", kUtf8,
     "\xc2\x9b"
     "2Hx",
     "2Hx\n", "1,4"},
    {"upper bytes: Latin-1 through DEC Supplemental", kLatin1, "\xe9\xa3", "\xe9\xa3\n", "1,3"},
    {"upper bytes: the PC host's line drawing stays", kPc, "\xc4\xb3", "qx\n", "1,3"},
    {"upper bytes from G1 shifted right", kPc, "\033)0\033~\xf1\xf8\033}\xc4", "qxq\n", "1,4"},
    {"strings are not shown", kLatin1,
     "a\033P1$r\033\\b\x9d"
     "0;t\x07"
     "c\033]2;t\x9c"
     "d",
     "abcd\n", "1,5"},
    {"soft reset: insert and origin mode off, the screen kept", kLatin1,
     "ab\033[4h\033[2;3r\033[?6h\033[!p\033[1;1HX\033[25;1Hz", "Xb\n", "25,2"},
    {"soft reset turns auto wrap off", kLatin1, "\033[!p" + std::string(81, 'a') + "b",
     std::string(79, 'a') + "b\n", "1,80"},
    {"soft reset brings G0 back", kLatin1, "\033nA\033[!pA",
     "\xc3\x81"
     "A\n",
     "1,3"},
    {"so does a reset", kLatin1, "\033n\033cA", "A\n", "1,2"},
};

// A new Vt220 per case, so no designation, shift or mode set by one stream carries into the next.
TEST(VT220, ScreenTable) {
  for (const CharSetCase &c : kCases) {
    Vt220 vt;
    ExpectScreen(vt, c);
  }
}

// ESC * 0 puts line drawing in G2, ESC + A sets G3, and ESC ( < puts DEC Supplemental in G0; ESC n
// then locks G2 into GL, so LeftSet reads 2.
TEST(VT220, CharacterSetsAndShifts) {
  Vt220 vt;
  vt.Feed("\033*0\033+A\033(<\033n");
  EXPECT_EQ(vt.emu.G2CharSet(), kCharSetLineDraw);
  EXPECT_EQ(vt.emu.G3CharSet(), 1);
  EXPECT_EQ(vt.emu.G0CharSet(), kCharSetDecSupplemental);
  EXPECT_EQ(vt.emu.LeftSet(), 2);
  // The q is drawn while GL holds G2; ESC | locks G3 into GR, ESC o locks G3 into GL, and the
  // buffer's current set then matches G3's value.
  vt.Feed("q\033|\033o");
  EXPECT_EQ(vt.emu.LeftSet(), 3);
  EXPECT_EQ(vt.emu.RightSet(), 3);
  EXPECT_EQ(vt.Buffer().CharSet(), 1);
  // SI puts GL back on G0.
  vt.Feed("\017");
  EXPECT_EQ(vt.emu.LeftSet(), 0);
  // The q went in line drawing.
  EXPECT_EQ(vt.Attrs(1), "A" + std::string(79, '.') + "\nA = fg=White bg=Black cs=2\n");
  // The VT100 keeps the VT220's shifts out: G2 cannot be selected, nor shifted to.
  Vt vt100;
  // The same bytes on a VT100 leave GL on G0 and G0 at 0, so the q shows as a plain q.
  vt100.Feed("\033*0\033n\033(<q");
  EXPECT_EQ(vt100.emu.LeftSet(), 0);
  EXPECT_EQ(vt100.emu.G0CharSet(), 0);
  EXPECT_EQ(vt100.Screen(1), "q\n");
}

// Only the VT220 honours CSI ? 25 l; both the soft reset CSI ! p and the full reset ESC c show the
// cursor again.
TEST(VT220, CursorShowsAndHidesForTheVt220Only) {
  Vt220 vt;
  vt.Feed("\033[?25l");
  EXPECT_FALSE(vt.Buffer().CursorVisible());
  vt.Feed("\033[!p");
  EXPECT_TRUE(vt.Buffer().CursorVisible());
  vt.Feed("\033[?25l\033c");
  EXPECT_TRUE(vt.Buffer().CursorVisible());
  Vt vt100;
  vt100.Feed("\033[?25l");
  EXPECT_TRUE(vt100.Buffer().CursorVisible());
}

// Each query goes to a fresh pair linked to the host, so any reply lands in term.Sent; an empty
// VT100 entry means that personality ignores the query.
TEST(VT220, AnswersAsAVt220) {
  struct Reply {
    std::string query;
    std::string vt220;
    std::string vt100;
  };
  const Reply replies[] = {
      {"\033[c", "\033[?62;1;2c", "\033[?1;0c"},
      {"\033Z", "\033[?62;1;2c", "\033[?1;0c"},
      {"\033[>c", "\033[>1;10;0c", ""},
      {"\033[>0c", "\033[>1;10;0c", ""},
      {"\x9b"
       "c",
       "\033[?62;1;2c", ""},
      {"\033[5n", "\033[0n", "\033[0n"},
  };
  for (const Reply &r : replies) {
    Vt220 vt;
    vt.term.LinkHost();
    vt.Feed(r.query);
    EXPECT_EQ(vt.term.Sent, r.vt220) << testing::PrintToString(r.query);
    Vt vt100;
    vt100.term.LinkHost();
    vt100.Feed(r.query);
    EXPECT_EQ(vt100.term.Sent, r.vt100) << testing::PrintToString(r.query);
  }
}

// Whole, in random cuts and byte by byte through ProcessChar, for each host character set.
TEST(VT220, SameScreenHoweverTheStreamIsCut) {
  // The stream mixes colours, designations, single and locking shifts, eight-bit controls, DCS and
  // OSC strings, a soft reset and a query, so a random cut can land inside any of them.
  const std::string stream =
      "\033[1;31mred\033[m\r\n\033*0\033NqA\033n\033(B\033nW\017\x8e"
      "A\x9b"
      "3;3Hz"
      "\033P1;2|17/31\x9c\033]0;title\x07\033)0\033~\xf1\033}\xe9\xc4\033[?25l\033[!pdone"
      "\033+<\033Oe\xc3\xa9\x9b"
      "5;1H\033[2@\033[3X\033[>c";
  // A fixed seed gives the same chunk sizes on every run, so a failure repeats.
  std::mt19937 rng(11);
  for (const THostCharSet charSet : {kLatin1, kPc, kUtf8}) {
    Vt220 whole(charSet);
    whole.Feed(stream);
    Vt220 reference(charSet);
    // The byte-by-byte path must match the whole feed before the random cuts are compared with it.
    reference.emu.ProcessBlockByteByByte(reinterpret_cast<const std::uint8_t *>(stream.data()),
                                         stream.size());
    EXPECT_EQ(reference.Screen(25), whole.Screen(25));
    EXPECT_EQ(reference.Attrs(25), whole.Attrs(25));
    EXPECT_EQ(reference.Cursor(), whole.Cursor());
    for (int round = 0; round < 20; ++round) {
      Vt220 cut(charSet);
      for (std::size_t i = 0; i < stream.size();) {
        // Chunks of 1 to 6 bytes; the final substr may ask past the end and is clamped to what
        // remains.
        const std::size_t chunk = 1 + rng() % 6;
        cut.Feed(std::string_view(stream).substr(i, chunk));
        i += chunk;
      }
      EXPECT_EQ(cut.Screen(25), whole.Screen(25)) << static_cast<int>(charSet) << " round " << round;
      EXPECT_EQ(cut.Attrs(25), whole.Attrs(25));
      EXPECT_EQ(cut.Cursor(), whole.Cursor());
    }
  }
}

// One key press: a key code, the shift state, and the bytes the VT220 and the VT100 put in
// HookedKeyBytes, where empty means the key sends nothing.
struct KeyCase {
  const char *name;
  std::uint16_t key;
  TShiftState shift;
  std::string vt220;
  std::string vt100;
};

// Codes follow the Windows virtual-key numbering, 0x70 for F1 up to 0x83 for F20; shift adds ten
// on the VT220, so shift+F3 at 0x72 sends F13's bytes.
const KeyCase kKeys[] = {
    {"F1 is PF1 on both", 0x70, 0, "\033OP", "\033OP"},
    {"F5", 0x74, 0, "\033[15~", "\033[15~"},
    {"F6", 0x75, 0, "\033[17~", "\033[17~"},
    {"F10", 0x79, 0, "\033[21~", "\033[21~"},
    {"F11 is no longer backspace", 0x7A, 0, "\033[23~", "\x08"},
    {"F12 is no longer line feed", 0x7B, 0, "\033[24~", "\n"},
    {"F13, a key some keyboards have", 0x7C, 0, "\033[25~", ""},
    {"F15 (Help)", 0x7E, 0, "\033[28~", ""},
    {"F16 (Do)", 0x7F, 0, "\033[29~", ""},
    {"F20", 0x83, 0, "\033[34~", ""},
    {"shift+F1 is F11", 0x70, ssShift, "\033[23~", ""},
    {"shift+F3 is F13", 0x72, ssShift, "\033[25~", ""},
    {"shift+F10 is F20", 0x79, ssShift, "\033[34~", "\033[21~"},
    {"ctrl+F6 is left to the map", 0x75, ssCtrl, "\033[17~", "\033[17~"},
    {"Find (Home)", 0x24, 0, "\033[1~", "\033[1~"},
    {"Insert Here", 0x2D, 0, "\033[2~", "\033[2~"},
    {"Remove (Delete)", 0x2E, 0, "\033[3~", "\033[3~"},
    {"Select (End)", 0x23, 0, "\033[4~", "\033[4~"},
    {"Prev Screen", 0x21, 0, "\033[5~", "\033[5~"},
    {"Next Screen", 0x22, 0, "\033[6~", "\033[6~"},
    {"up", 0x26, 0, "\033[A", "\033[A"},
};

// key is reloaded from the case before the VT100 call, because KeyDown is handed the variable
// itself.
TEST(VT220Keys, KeysAsEachTerminalSendsThem) {
  for (const KeyCase &c : kKeys) {
    Vt220 vt;
    std::uint16_t key = c.key;
    vt.emu.KeyDown(key, c.shift);
    EXPECT_EQ(vt.emu.HookedKeyBytes, c.vt220) << c.name;
    Vt vt100;
    key = c.key;
    vt100.emu.KeyDown(key, c.shift);
    EXPECT_EQ(vt100.emu.HookedKeyBytes, c.vt100) << c.name;
  }
  // A repeat the host turned off stays swallowed.
  Vt220 vt;
  // CSI ? 8 l turns auto-repeat off, so a code carrying kKeyRepeatBit sends nothing.
  vt.Feed("\033[?8l");
  std::uint16_t key = 0x7A | kKeyRepeatBit;
  vt.emu.KeyDown(key, 0);
  EXPECT_EQ(vt.emu.HookedKeyBytes, "");
}

} // namespace
