/*
 * Tests the key notation helpers: shift-state indexes, key names and their parsing, and the stored
 * "#$" byte escape form of sequences. They also cover the display form with angle-bracket names
 * and the KEYMAP_EX text that writes and reloads a TKeyMapTable. The cases pin edge behaviour such
 * as nameless keys, out-of-range lookups, malformed escapes and lines that only partly match.
 * Round-trip checks feed the output of each helper into its inverse.
 */
#include "keymap/key_notation.h"

#include <gtest/gtest.h>

#include <string>

using namespace loomway;
using namespace std::string_literals;

// Alt adds 1, Shift adds 2 and Ctrl adds 4, so Ctrl|Alt gives 5. The loop checks that
// ShiftStateOfIndex undoes ShiftStateIndex for all kShiftStateCount indexes.
TEST(ShiftStateIndex, AltOneShiftTwoCtrlFour) {
  EXPECT_EQ(ShiftStateIndex(0), 0);
  EXPECT_EQ(ShiftStateIndex(ssAlt), 1);
  EXPECT_EQ(ShiftStateIndex(ssShift), 2);
  EXPECT_EQ(ShiftStateIndex(ssShift | ssAlt), 3);
  EXPECT_EQ(ShiftStateIndex(ssCtrl), 4);
  EXPECT_EQ(ShiftStateIndex(ssCtrl | ssAlt), 5);
  EXPECT_EQ(ShiftStateIndex(ssCtrl | ssShift), 6);
  EXPECT_EQ(ShiftStateIndex(ssCtrl | ssShift | ssAlt), 7);
  for (int i = 0; i < kShiftStateCount; ++i)
    EXPECT_EQ(ShiftStateIndex(ShiftStateOfIndex(i)), i);
}

// Prefixes always come out in Shift, Ctrl, Alt order, whatever order the flags are given in. Codes
// 48 and 96 both print "0", so keypad digits share the names of the main digits.
TEST(KeyName, NamesAndPrefixOrder) {
  const std::tuple<int, TShiftState, const char *> cases[] = {
      {8, 0, "BkSp"},
      {9, 0, "Tab"},
      {13, 0, "Enter"},
      {27, 0, "Esc"},
      {32, 0, "Space"},
      {33, 0, "PgUp"},
      {40, 0, "Down"},
      {45, 0, "Ins"},
      {46, 0, "Del"},
      {48, 0, "0"},
      {90, 0, "Z"},
      {96, 0, "0"},
      {105, 0, "9"},
      {107, 0, "Num +"},
      {112, 0, "F1"},
      {135, 0, "F24"},
      {186, 0, ";"},
      {187, 0, "="},
      {192, 0, "`"},
      {220, 0, "\\"},
      {222, 0, "'"},
      {116, ssCtrl | ssShift | ssAlt, "Shift+Ctrl+Alt+F5"},
      {116, ssAlt | ssCtrl, "Ctrl+Alt+F5"},
      {1, ssShift, ""}, // no name: no prefixes either
      {255, 0, ""},
  };
  for (const auto &[code, modifiers, name] : cases)
    EXPECT_EQ(KeyName(code, modifiers), name) << code;
}

TEST(KeyName, EveryKeyOfTheKeyPanelHasAName) {
  const int panelKeys[] = {8,  9,  13,  16,  17,  18,  20,  27,  32,  33,  34,  35,  36,  37,  38,  39,  40,
                           45, 46, 106, 107, 109, 111, 186, 187, 188, 189, 190, 191, 192, 219, 220, 221, 222};
  for (const int code : panelKeys)
    EXPECT_FALSE(KeyName(code, 0).empty()) << code;
  // Digits, letters, and every code from 96 to 135 except 108 must have a name.
  for (int code = 48; code <= 135; ++code)
    if (code <= 57 || (code >= 65 && code <= 90) ||
        (code >= 96 && code != 108)) { // 108: no key on a US board
      EXPECT_FALSE(KeyName(code, 0).empty()) << code;
    }
}

// Parsing ignores case and prefix order, reads "^" as Ctrl and tolerates a repeated prefix. A
// KeyCode of 0 means no key was found; this includes a trailing prefix with no key and a prefix
// placed after the key.
TEST(KeyFromName, PrefixesInAnyOrderAndCase) {
  const std::tuple<const char *, int, TShiftState> cases[] = {
      {"F5", 116, 0},
      {"f5", 116, 0},
      {"Shift+Ctrl+F5", 116, ssShift | ssCtrl},
      {"alt+SHIFT+ctrl+f5", 116, ssShift | ssCtrl | ssAlt},
      {"^A", 65, ssCtrl},
      {"Ctrl+Ctrl+A", 65, ssCtrl},
      {"7", 55, 0}, // the main digit, the first code of that name
      {"Num +", 107, 0},
      {"Ctrl+-", 189, ssCtrl},
      {"Shift+", 0, 0},
      {"", 0, 0},
      {"NoSuchKey", 0, 0},
      {"F5+Shift", 0, 0},
  };
  for (const auto &[name, code, modifiers] : cases) {
    const TKeyChord chord = KeyFromName(name);
    EXPECT_EQ(chord.KeyCode, code) << name;
    // Modifiers mean something only for a found key, so they are not compared when parsing failed.
    if (code != 0) {
      EXPECT_EQ(chord.Modifiers, modifiers) << name;
    }
  }
}

TEST(SequenceStoredForm, EncodeAndDecode) {
  // Control bytes, DEL, bytes above 127 and "~" become "#$" plus three decimal digits, as 0xc8
  // becomes "#$200". Other printable bytes, such as "}" and space, stay as they are.
  EXPECT_EQ(EncodeSequence("\x1b[15~"), "#$027[15#$126");
  EXPECT_EQ(EncodeSequence("~"), "#$126");
  EXPECT_EQ(EncodeSequence("}"), "}");
  EXPECT_EQ(EncodeSequence(" "), " ");
  EXPECT_EQ(EncodeSequence(std::string("\0\x1f\x7f\xc8", 4)), "#$000#$031#$127#$200");

  // Decoding takes up to three digits after "#$" and keeps the low 8 bits. A bad or cut-off escape
  // becomes "?". A text that is only "#$000" reads as "{null}", while the same escape after other
  // text gives a real NUL.
  const std::pair<std::string, std::string> decoded[] = {
      {"#$027[15~", "\x1b[15~"},
      {"#$126", "~"},
      {"#$065", "A"}, // typed text that looks like an escape reads back as the byte
      {"#$000", "{null}"},
      {"a#$000", std::string("a\0", 2)},
      {"#$1x9", "?"},
      {"ab#$", "ab?"},
      {"#$6", "\x06"},
      {"#$300", ","},      // low 8 bits of 300
      {"##$0365", "\x05"}, // the decoded "$" forms a new escape with the "#" before it
      {"#$035$065", "A"},  // and a decoded "#" with the "$" after it
      {"plain text", "plain text"},
      {"", ""},
  };
  for (const auto &[text, bytes] : decoded)
    EXPECT_EQ(DecodeSequence(text), bytes) << text;

  // Each of the 256 byte values, set between two plain letters, must survive encoding followed by
  // decoding unchanged.
  for (int byte = 0; byte < 256; ++byte) {
    const std::string bytes = {'x', static_cast<char>(byte), 'y'};
    EXPECT_EQ(DecodeSequence(EncodeSequence(bytes)), bytes) << byte;
  }
}

// A run of 200000 escapes, a million characters in all, must decode into exactly 200000 bytes.
TEST(SequenceStoredForm, LongEscapeRunsDecodeInOnePass) {
  std::string text;
  for (int i = 0; i < 200000; ++i)
    text += "#$065";
  EXPECT_EQ(DecodeSequence(text), std::string(200000, 'A'));
}

// Byte 8 shows as <DEL>, while 127 and the unnamed control bytes show their decimal value. Only
// upper-case "C+", "S+" and "A+" at the start are spelled out as words.
TEST(SequenceDisplayForm, ToDisplay) {
  const std::pair<std::string, std::string> cases[] = {
      {"\x1b[15~", "<ESC>[15~"},
      {std::string("\0\x08\x09\x0a\x0d\x7f\x01", 7), "<NULL><DEL><TAB><LF><CR><127><1>"},
      {"#$027x", "<ESC>x"},    // stored form is decoded first
      {"C+XC+Y", "Ctrl+XC+Y"}, // only the first pair is spelled out
      {"S+A+x", "Shift+Alt+x"},
      {"c+x", "c+x"},
  };
  for (const auto &[bytes, shown] : cases)
    EXPECT_EQ(SequenceToDisplay(bytes), shown) << bytes;
}

// Names and numbers in angle brackets become "#$" escapes, padded to three digits, with wider
// numbers kept whole. Unknown names vanish and word prefixes shrink to one capital letter. A
// control byte outside a name is escaped, and one inside a name is dropped.
TEST(SequenceDisplayForm, FromDisplay) {
  const std::pair<std::string, std::string> cases[] = {
      {"<ESC>[15~", "#$027[15~"},
      {"<300>", "#$300"},
      {"<1000>", "#$1000"},
      {"<7>", "#$007"},
      {"<cr>", ""}, // the six control names are upper case only
      {"<ctrl>", "C"},
      {"Ctrl+X", "C+X"},
      {"shift+alt+q", "S+A+q"},
      {"a>b", "a>b"},
      {"ab<CR", "ab"}, // an open name at the end is dropped
      {"<NULL><DEL><TAB><LF><CR>", "#$000#$008#$009#$010#$013"},
      {"<unknown>x", "x"},
      {"<99999999999>", ""},
      {"a\x01<E\x02SC>", "a#$001#$027"},
  };
  for (const auto &[typed, stored] : cases)
    EXPECT_EQ(DisplayToSequence(typed), stored) << typed;
  EXPECT_EQ(DecodeSequence(DisplayToSequence("<300>")), ",");
  // "#$1000" decodes as "#$100", the byte 100 ("d"), followed by a plain "0".
  EXPECT_EQ(DecodeSequence(DisplayToSequence("<1000>")), "d0");
  // What is shown reads back as the same bytes.
  // A typed "Ctrl+X" stands for the bytes C + X and is shown that way again.
  const std::string bytes = "\x1b[15~\r\x01 C+X";
  // The bytes include a literal "C+X", which must come back as those three bytes rather than as a
  // Ctrl chord.
  EXPECT_EQ(DecodeSequence(DisplayToSequence(SequenceToDisplay(bytes))), bytes);
}

// Lines are sorted by key code and then by state index, and each value is written in stored form.
// The "=" inside "x=y" is written as it is.
TEST(KeyMapText, WritesOneLinePerBindingInKeyAndStateOrder) {
  TKeyMapTable table;
  table.At(116, ShiftStateIndex(ssCtrl | ssShift)) = "\x1b[15~";
  table.At(116, 0) = "\x1b[15~";
  table.At(65, ShiftStateIndex(ssAlt)) = "x=y";
  EXPECT_EQ(KeyMapToText(table), "KEYMAP_EX-Alt+A=x=y\r\n"
                                 "KEYMAP_EX-F5=#$027[15#$126\r\n"
                                 "KEYMAP_EX-Shift+Ctrl+F5=#$027[15#$126\r\n");
  ClearKeyMap(table);
  EXPECT_EQ(KeyMapToText(table), "");
}

// Lookup returns "" instead of failing for codes outside 1 to 255 and states outside 0 to 7;
// At(255, 7) is the last valid slot.
TEST(KeyMapTable, LookupOfKeysFromOutsideNeverFails) {
  TKeyMapTable table;
  table.At(255, 7) = "last";
  EXPECT_EQ(table.Lookup(255, 7), "last");
  for (const auto &[code, state] : {std::pair{0, 0}, {256, 0}, {-1, 0}, {65, 8}, {65, -1}, {0x8041, 0}})
    EXPECT_EQ(table.Lookup(code, state), "") << code << " " << state;
}

// Every key that has its own name is bound in every state, except keypad digits 96 to 105, which
// reload onto the main digits. Loading must reproduce the table exactly, so the leftover binding
// in back has to be gone afterwards.
TEST(KeyMapText, RoundTripRestoresEveryNamedKeyInEveryState) {
  TKeyMapTable table;
  int bound = 0;
  for (int code = 1; code <= kKeyCodeCount; ++code)
    for (int state = 0; state < kShiftStateCount; ++state)
      if (!KeyOwnName(code).empty() && !(code >= 96 && code <= 105)) {
        table.At(code, state) = std::string("\x1b=") + static_cast<char>(code) + std::to_string(state);
        ++bound;
      }
  // Ensures that KeyOwnName names enough keys for the round trip to test something.
  ASSERT_GT(bound, 8 * 100);
  TKeyMapTable back;
  back.At(1, 0) = "left over";
  LoadKeyMapText(back, KeyMapToText(table));
  EXPECT_EQ(back.Entries, table.Entries);
}

TEST(KeyMapText, KeypadDigitsComeBackOnTheMainDigits) {
  TKeyMapTable table;
  table.At(97, ShiftStateIndex(ssCtrl)) = "k1";
  TKeyMapTable back;
  LoadKeyMapText(back, KeyMapToText(table));
  EXPECT_EQ(back.At(49, ShiftStateIndex(ssCtrl)), "k1");
  EXPECT_EQ(back.At(97, ShiftStateIndex(ssCtrl)), "");
}

// A line loads only if it has the KEYMAP_EX- prefix, a known key name and an "=". Blanks around
// the name are trimmed and a bad escape becomes "?". NUL and high bytes are kept, and the last
// line loads even though it has no line end.
TEST(KeyMapText, LinesThatAreNotOursLoadWhatTheyCan) {
  const std::string text = "KEYMAP_EX-F5=#$027[15~\r\n"
                           "garbage\n"
                           "KEYMAP_EX-=orphan\r"
                           "KEYMAP_EX-NoSuchKey=x\n"
                           "KEYMAP_EX-F6\n"
                           "\n"
                           "KEYMAP_EX-  ctrl+f7  =#$1x9\n"
                           "short=1\n"
                           "KEYMAP_EX-F8=a\0b\xff\n"
                           "KEYMAP_EX-Shift+==eq\n"
                           "KEYMAP_EX-F9="s +
                           std::string(1 << 20, 'z'); // no line end at all
  TKeyMapTable table;
  LoadKeyMapText(table, text);
  TKeyMapTable expected;
  expected.At(116, 0) = "\x1b[15~";
  expected.At(118, ShiftStateIndex(ssCtrl)) = "?";
  expected.At(119, 0) = std::string("a\0b\xff", 4);
  expected.At(187, ShiftStateIndex(ssShift)) = "eq";
  expected.At(120, 0) = std::string(1 << 20, 'z');
  EXPECT_EQ(table.Entries, expected.Entries);
}
