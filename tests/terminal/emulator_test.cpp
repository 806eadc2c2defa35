/*
 * Tests of the emulators as seen through HeadlessTerminal: how emulators link to and unlink from a
 * terminal view, what the TTY emulator writes and sends, how the VT100 emulator translates keys,
 * and how colour tables are read from and written as text. Each test builds a terminal and an
 * emulator. It then feeds bytes through ProcessBlock or Feed, or presses keys with KeyDown and
 * KeyPress. Finally it compares what the terminal recorded (Sent, Beeps, NumLockToggles) or what
 * DumpRows reads back from the buffer.
 */
#include "emulator_fixture.h"

#include "terminal/tty_emulator.h"

#include <gtest/gtest.h>

#include <memory>

using namespace loomway;
using loomway::test::Vt;

namespace {

// A view holds at most one emulator. Linking a second takes the view from the first, leaving its
// Terminal null, and destroying the linked emulator leaves the view with none.
TEST(EmulatorLinks, OneTerminalOneEmulator) {
  HeadlessTerminal term;
  TIpTTYEmulator first;
  first.SetTerminal(&term.View());
  EXPECT_EQ(term.View().Emulator(), &first);
  first.SetTerminal(&term.View()); // already linked: nothing happens
  EXPECT_EQ(term.View().Emulator(), &first);
  {
    TIpVT100Emulator second;
    second.SetTerminal(&term.View());
    EXPECT_EQ(term.View().Emulator(), &second);
    EXPECT_EQ(first.Terminal(), nullptr);
    EXPECT_EQ(second.Terminal(), &term.View());
  }
  EXPECT_EQ(term.View().Emulator(), nullptr); // freeing the emulator unlinks it
  first.SetTerminal(&term.View());
  EXPECT_EQ(first.Terminal(), &term.View());
}

// UseAsFallbackFor gives the fallback a Terminal without touching the view's link, so destroying
// the fallback must not unlink the attached emulator.
TEST(EmulatorLinks, FallbackEmulatorStaysOutOfTheLinks) {
  HeadlessTerminal term;
  TIpVT100Emulator attached;
  attached.SetTerminal(&term.View());
  {
    TIpTTYEmulator fallback;
    fallback.UseAsFallbackFor(&term.View());
    EXPECT_EQ(fallback.Terminal(), &term.View());
  }
  EXPECT_EQ(term.View().Emulator(), &attached); // freeing the fallback leaves the link alone
  EXPECT_EQ(attached.Terminal(), &term.View());
}

// Rows and stored rows set while the TTY emulator is linked reach the VT100 buffer when it takes
// over. An emulator whose terminal is destroyed is left with a null Terminal.
TEST(EmulatorLinks, AttachingHandsOverTheDimensions) {
  HeadlessTerminal term;
  TIpTTYEmulator tty;
  tty.SetTerminal(&term.View());
  term.SetScrollbackRows(1000);
  term.SetRows(25);
  TIpVT100Emulator vt;
  vt.SetTerminal(&term.View());
  EXPECT_EQ(vt.Buffer().SVRowCount(), 1000);
  EXPECT_EQ(vt.Buffer().RowCount(), 25);
  EXPECT_EQ(vt.Buffer().ColCount(), 80);
  auto gone = std::make_unique<HeadlessTerminal>();
  vt.SetTerminal(&gone->View());
  gone.reset();
  EXPECT_EQ(vt.Terminal(), nullptr);
}

TEST(TTY, WritesPrintablesAndFiveControls) {
  HeadlessTerminal term;
  TIpTTYEmulator tty;
  tty.SetTerminal(&term.View());
  // Traced from the expected dump: ESC is dropped but "[1m" stays as text, BEL beeps once, and
  // 0x01, VT and FF write nothing. 0x80 and 0xFF are kept as bytes, CR LF starts row 2, TAB moves
  // to column 9, and BS lets y overwrite x there.
  const std::string in = "a\033[1mb\x07\x01\x0b\x0c"
                         "c\x80\xff\r\n\tx\by";
  tty.ProcessBlock(reinterpret_cast<const std::uint8_t *>(in.data()), in.size());
  EXPECT_EQ(DumpRows(tty.Buffer(), 1, 2, true), "a[1mbc\x80\xff\n        y\n");
  EXPECT_EQ(term.Beeps, 1);
  EXPECT_EQ(tty.TelnetTermType, "dumb");
}

// With half duplex, the backspace key goes out as DEL, and that byte is echoed onto the screen as
// a character.
TEST(TTY, BackspaceTypedSendsDelAndEchoesIt) {
  HeadlessTerminal term;
  term.LinkHost();
  term.View().SetHalfDuplex(true);
  TIpTTYEmulator tty;
  tty.SetTerminal(&term.View());
  std::uint8_t key = 8;
  tty.KeyPress(key);
  key = 'k';
  tty.KeyPress(key);
  EXPECT_EQ(term.Sent, "\x7f"
                       "k");
  EXPECT_EQ(DumpRows(tty.Buffer(), 1, 1, true), "\x7f"
                                                "k\n");
}

// keyAfter is what KeyDown leaves in key: 0 once the emulator took the key, or the code unchanged
// when nothing is bound to it.
struct KeyCase {
  const char *name;
  std::string setup; // received before the key
  std::uint16_t key;
  TShiftState shift;
  std::string sent;
  std::uint16_t keyAfter;
};

// Setup bytes set modes before the key: ESC[?1h for application cursor keys, ESC[?2l for VT52, ESC
// = and ESC > for the keypad mode, and ESC[?8l to turn off auto-repeat.
const KeyCase kKeyCases[] = {
    {"up", "", 0x26, 0, "\033[A", 0},
    {"up, application cursor keys", "\033[?1h", 0x26, 0, "\033OA", 0},
    {"up, VT52", "\033[?2l", 0x26, 0, "\033A", 0},
    {"left", "", 0x25, 0, "\033[D", 0},
    {"keypad 5", "", 0x65, 0, "5", 0},
    {"keypad 5, application keypad", "\033=", 0x65, 0, "\033Ou", 0},
    {"keypad 5, VT52 application keypad", "\033[?2l\033=", 0x65, 0, "\033?u", 0},
    {"keypad 5, back to numeric", "\033=\033>", 0x65, 0, "5", 0},
    {"backspace", "", 0x08, 0, "\x7f", 0},
    {"shift+backspace", "", 0x08, ssShift, "\x08", 0},
    {"ctrl+space", "", 0x20, ssCtrl, std::string(1, '\0'), 0},
    {"F11", "", 0x7A, 0, "\x08", 0},
    {"F12", "", 0x7B, 0, "\n", 0},
    {"F1 is PF1", "", 0x70, 0, "\033OP", 0},
    {"ctrl+keypad decimal", "", 0x6E, ssCtrl, ",", 0},
    {"ctrl+alt+shift+up has no binding", "", 0x26, ssCtrl | ssAlt | ssShift, "", 0x26},
    {"a letter has a name but no binding", "", 0x41, 0, "", 0x41},
    {"an unknown key", "", 0x07, 0, "", 0x07},
    {"a repeat is translated", "", 0x26 | kKeyRepeatBit, 0, "\033[A", 0},
    {"a repeat without auto-repeat is swallowed", "\033[?8l", 0x41 | kKeyRepeatBit, 0, "", 0},
    // The keys the map leaves out, as terminals of today send them.
    {"F5", "", 0x74, 0, "\033[15~", 0},
    {"F10", "", 0x79, 0, "\033[21~", 0},
    {"home", "", 0x24, 0, "\033[1~", 0},
    {"end", "", 0x23, 0, "\033[4~", 0},
    {"insert", "", 0x2D, 0, "\033[2~", 0},
    {"delete", "", 0x2E, 0, "\033[3~", 0},
    {"page up", "", 0x21, 0, "\033[5~", 0},
    {"page down, application keypad", "\033=", 0x22, 0, "\033[6~", 0},
    {"F13 has none", "", 0x7C, 0, "", 0x7C},
};

// Each case gets a fresh Vt, so modes set by one case's setup never reach the next. With
// HandleHookedKeys off, the emulator sends over the host link itself.
TEST(VT100Keys, TranslationTable) {
  for (const KeyCase &c : kKeyCases) {
    Vt vt;
    vt.emu.HandleHookedKeys = false;
    vt.term.LinkHost();
    vt.Feed(c.setup);
    std::uint16_t key = c.key;
    vt.emu.KeyDown(key, c.shift);
    EXPECT_EQ(vt.term.Sent, c.sent) << c.name;
    EXPECT_EQ(key, c.keyAfter) << c.name;
  }
}

TEST(VT100Keys, NumLockIsPF1AndKeepsTheToggle) {
  Vt vt;
  vt.term.LinkHost();
  std::uint16_t key = 0x90;
  vt.emu.HandleHookedKeys = false;
  // Num Lock goes out as PF1, and the terminal is expected to record exactly one toggle.
  vt.emu.KeyDown(key, 0);
  EXPECT_EQ(vt.term.Sent, "\033OP");
  EXPECT_EQ(vt.term.NumLockToggles, 1);
}

// The main window sends every key itself: the translation is kept for it (a binding of the
// profile may win), typed characters are only echoed, and only answers use the host link.
TEST(VT100Keys, HookedKeysGoOnToTheMainWindowWithTheirTranslation) {
  Vt vt; // HandleHookedKeys as the main window sets it
  vt.term.LinkHost();
  vt.Feed("\033[?1h");
  std::uint16_t key = 0x26;
  vt.emu.KeyDown(key, 0);
  EXPECT_EQ(key, 0x26);
  EXPECT_EQ(vt.emu.HookedKeyBytes, "\033OA");
  EXPECT_FALSE(vt.emu.KeyHandled);
  key = 0x78; // F9, beyond the map
  vt.emu.KeyDown(key, 0);
  EXPECT_EQ(key, 0x78);
  EXPECT_EQ(vt.emu.HookedKeyBytes, "\033[20~");
  key = 0x41; // a letter: nothing of its own, so nothing kept from the last key
  vt.emu.KeyDown(key, 0);
  EXPECT_EQ(vt.emu.HookedKeyBytes, "");
  std::uint8_t ch = 'a';
  vt.emu.KeyPress(ch);
  // While keys are hooked, a typed character reaches neither the host link nor the screen here.
  EXPECT_EQ(vt.term.Sent, "");
  vt.Feed("\033[6n\005");
  // The cursor report for ESC[6n and the answer to ENQ (0x05) still go over the host link.
  EXPECT_EQ(vt.term.Sent, "\033[1;1RLoomway");
}

TEST(VT100Keys, TypedCharactersAndLocalEcho) {
  Vt vt;
  vt.emu.HandleHookedKeys = false;
  vt.term.LinkHost();
  vt.term.View().SetHalfDuplex(true);
  std::uint8_t ch = 'x';
  vt.emu.KeyPress(ch);
  ch = '\r';
  // ESC[20h makes a typed CR go out as CR LF. That is why the echo ends on row 3: x on row 1, CR
  // LF to row 2, nothing for up, and LF to row 3.
  vt.Feed("\033[20h");
  vt.emu.KeyPress(ch);
  std::uint16_t key = 0x26; // nothing after an ESC is echoed
  vt.emu.KeyDown(key, 0);
  key = 0x7B; // F12 sends and echoes LF
  vt.emu.KeyDown(key, 0);
  EXPECT_EQ(vt.term.Sent, "x\r\n\033[A\n");
  EXPECT_EQ(vt.Screen(3), "x\n\n\n");
  EXPECT_EQ(vt.Cursor(), "3,1");
}

struct ColorTextCase {
  std::string text;
  std::string readBack;
};

TEST(VT100Ex, ColorTablesAsText) {
  const std::string defaults = "Black=$0; Red=$80; Green=$8000; Yellow=$8080; Blue=$800000; Magenta=$800080; "
                               "Cyan=$808000; White=$C0C0C0; ";
  const ColorTextCase cases[] = {
      {"red=$ff", "Black=$0; Red=$FF; Green=$8000;"},
      {"Red = 128 ;", "Black=$0; Red=$80; Green=$8000;"},
      {"Red=0x80", "Black=$0; Red=$50; Green=$8000;"},
      {"Red=-5;Green=$FF00", "Black=$0; Red=$5; Green=$FF00;"},
      {"Black=$1\rRed=$2\r", "Black=$1; Red=$2; Green=$8000;"},
      {"Red;Green=$1", "Black=$0; Red=$80; Green=$1;"},
      {"Scarlet=$FF", "Black=$0; Red=$80; Green=$8000;"},
      {"", "Black=$0; Red=$80; Green=$8000;"},
  };
  // Each emulator starts from other values and then the defaults, so a read-back shows what the
  // case text changed. Names ignore case and spaces. "0x80" reads back as $50, which is decimal
  // 80. A minus sign is dropped, CR separates entries, and a name without a value keeps its
  // colour.
  for (const ColorTextCase &c : cases) {
    TIpVT100EmulatorEx emu;
    emu.SetForeColorsStr("Red=$1;Green=$2"); // "Scarlet" and "" reset, others keep these
    emu.SetForeColorsStr(defaults);
    emu.SetForeColorsStr(c.text);
    EXPECT_EQ(emu.ForeColorsStr().substr(0, c.readBack.size()), c.readBack) << c.text;
  }
  TIpVT100EmulatorEx emu;
  EXPECT_EQ(emu.BoldColorsStr(), "Black=$808080; Red=$8080FF; Green=$80FF80; Yellow=$80FFFF; Blue=$FF8080; "
                                 "Magenta=$FF80FF; Cyan=$FFFF80; White=$FFFFFF; ");
  // Text with no entry leaves the bold table as it was, so Red keeps its default $8080FF.
  emu.SetBoldColorsStr("nothing");
  EXPECT_EQ(emu.BoldColors[1], 0x8080FFu);
}

} // namespace
