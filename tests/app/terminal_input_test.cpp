// What the user's keys, pastes and breaks send: bindings first, then the terminal's shortcuts,
// then (with VT100 keys on) the VT100 translation; pastes with CR line ends in the host's
// character set, fed at the connection's pace; the terminal's answers only with VT100 keys on.
#include "session_fixture.h"

namespace loomway::testing {
namespace {

constexpr int kUp = 0x26, kPageUp = 0x21, kInsert = 0x2D, kPause = 0x13, kV = 0x56, kC = 0x43;

struct KeyPathCase {
  const char *name;
  bool vt100Keys;
  bool bound;
  std::string sent;
};

TEST_F(SessionTest, ABindingWinsOverTheVt100TranslationWhichIsSentOnlyWhenOn) {
  const KeyPathCase cases[] = {
      {"off, unbound: the key goes on", false, false, ""},
      {"on, unbound: the translation", true, false, "\x1b[A"},
      {"on, bound: the binding", true, true, "up!"},
      {"off, bound: the binding", false, true, "up!"},
  };
  for (const KeyPathCase &c : cases) {
    Link.Disconnect();
    Link.Sent.clear();
    Connect(std::string("HOST=d3host\r\n") + (c.vt100Keys ? "VT100KEYS=y\r\n" : ""));
    Link.Sent.clear();
    if (c.bound)
      Session.KeyMapTable.At(kUp, 0) = "up!";
    Session.Emulator().HookedKeyBytes = "\x1b[A";
    Session.Emulator().KeyHandled = false;
    int key = kUp;
    Session.KeyDown(key, 0);
    EXPECT_EQ(Link.Sent, c.sent) << c.name;
    EXPECT_EQ(key, c.sent.empty() ? kUp : 0) << c.name;
    EXPECT_EQ(Session.Emulator().KeyHandled, !c.sent.empty()) << c.name;
  }
  // A letter has no translation: its character goes out through the key press.
  Link.Sent.clear();
  Session.Emulator().HookedKeyBytes.clear();
  Session.Emulator().KeyHandled = false;
  int key = 0x41;
  Session.Terminal().ScrollPageUp();
  ASSERT_LT(Session.Terminal().OriginRow(), 1);
  Session.KeyDown(key, 0);
  Session.KeyPress('a');
  EXPECT_EQ(Link.Sent, "a");
  EXPECT_GE(Session.Terminal().OriginRow(), 1); // back on the live screen
}

TEST_F(SessionTest, ShortcutsActUnlessTheProfileBindsTheirKeys) {
  Connect("HOST=d3host\r\nVT100KEYS=y\r\n");
  Link.Sent.clear();
  Session.Emulator().HookedKeyBytes = "\x1b[5~"; // what the translation would have sent
  const struct {
    int key;
    TShiftState shift;
    TTerminalShortcut shortcut;
  } shortcuts[] = {
      {kInsert, ssShift, TTerminalShortcut::Paste},    {kV, ssShift | ssCtrl, TTerminalShortcut::Paste},
      {kC, ssShift | ssCtrl, TTerminalShortcut::Copy}, {kPageUp, ssShift, TTerminalShortcut::PageUp},
      {0x22, ssShift, TTerminalShortcut::PageDown},    {0x24, ssShift, TTerminalShortcut::Oldest},
      {0x23, ssShift, TTerminalShortcut::Live},
  };
  for (const auto &s : shortcuts) {
    int key = s.key;
    Session.KeyDown(key, s.shift);
    EXPECT_EQ(key, 0) << s.key;
    EXPECT_EQ(TerminalShortcutOf(s.key, s.shift), s.shortcut) << s.key;
  }
  EXPECT_EQ(Link.Sent, ""); // an empty clipboard pastes nothing
  // The paste shortcuts paste the clipboard; the view's shortcuts move it.
  View.Clipboard = "pasted";
  int pasteKey = kInsert;
  Session.KeyDown(pasteKey, ssShift);
  EXPECT_EQ(Link.Sent, "pasted");
  Link.Sent.clear();
  Session.Terminal().ScrollToLive();
  const int live = Session.Terminal().OriginRow();
  int pageKey = kPageUp;
  Session.KeyDown(pageKey, ssShift);
  EXPECT_LT(Session.Terminal().OriginRow(), live);
  EXPECT_EQ(TerminalShortcutOf(kPageUp, 0), TTerminalShortcut::None);
  EXPECT_EQ(TerminalShortcutOf(kV, ssCtrl), TTerminalShortcut::None);
  EXPECT_EQ(TerminalShortcutOf(kPageUp, ssShift | ssAlt), TTerminalShortcut::None);

  // Ctrl+Break sends the break itself.
  int key = kPause;
  Session.KeyDown(key, ssCtrl);
  EXPECT_EQ(Link.Breaks, 1);
  Session.SendBreak();
  EXPECT_EQ(Link.Breaks, 2);

  // Bound, the keys are the profile's.
  Session.KeyMapTable.At(kPageUp, ShiftStateIndex(ssShift)) = "pg";
  Session.KeyMapTable.At(kPause, ShiftStateIndex(ssCtrl)) = "brk";
  const int origin = Session.Terminal().OriginRow();
  key = kPageUp;
  Session.KeyDown(key, ssShift);
  key = kPause;
  Session.KeyDown(key, ssCtrl);
  EXPECT_EQ(Link.Sent, "pgbrk");
  EXPECT_EQ(Session.Terminal().OriginRow(), origin); // the view stayed
  EXPECT_EQ(Link.Breaks, 2);

  Link.Disconnect();
  Session.SendBreak(); // nothing to send it on: no error
  EXPECT_EQ(Link.Breaks, 2);
}

struct PasteCase {
  const char *charSet; // the profile's CHARSET line, empty for none
  std::string clipboard;
  std::string sent;
};

TEST_F(SessionTest, PastedLineEndsBecomeCrAndTextTakesTheHostsCharacterSet) {
  const PasteCase cases[] = {
      {"", "a\nb\r\nc", "a\rb\rc"},
      {"", "x\r\ry\n", "x\r\ry\r"},
      {"", "caf\xC3\xA9 \xE2\x82\xAC", "caf\xE9 ?"}, // PC line drawing: Latin-1 bytes
      {"LATIN1", "caf\xC3\xA9 \xE2\x82\xAC", "caf\xE9 ?"},
      {"UTF8", "caf\xC3\xA9 \xE2\x82\xAC\n", "caf\xC3\xA9 \xE2\x82\xAC\r"},
      {"LATIN1", "bad \xC3(", "bad ?("},
      // Overlong, a surrogate, beyond U+10FFFF: a "?" a byte.
      {"LATIN1", "\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80", "?????????"},
  };
  for (const PasteCase &c : cases) {
    Link.Disconnect();
    Connect(std::string("HOST=d3host\r\n") +
            (*c.charSet ? std::string("CHARSET=") + c.charSet + "\r\n" : ""));
    Link.Sent.clear();
    Session.PasteText(c.clipboard);
    EXPECT_EQ(Link.Sent, c.sent) << c.charSet << " " << c.clipboard;
  }
}

TEST_F(SessionTest, TypedCharactersTakeTheHostsCharacterSetAndItReachesTheTerminal) {
  struct TypedCase {
    const char *charSet;
    char32_t typed;
    std::string sent;
  };
  const TypedCase cases[] = {
      {"", U'a', "a"},
      {"", U'\u00E9', "\xE9"},
      {"", U'\u4E2D', ""}, // beyond the byte range nothing goes, as before
      {"LATIN1", U'\u00E9', "\xE9"},
      {"LATIN1", U'\u4E2D', "?"},
      {"LATIN1", U'\U0001F600', "?"},
      {"UTF8", U'a', "a"},
      {"UTF8", U'\u00E9', "\xC3\xA9"},
      {"UTF8", U'\u4E2D', "\xE4\xB8\xAD"},
      {"UTF8", U'\U0001F600', "\xF0\x9F\x98\x80"},
  };
  for (const TypedCase &c : cases) {
    Link.Disconnect();
    Connect(std::string("HOST=d3host\r\nCHARSET=") + c.charSet + "\r\n");
    Link.Sent.clear();
    Session.Emulator().KeyHandled = false;
    Session.KeyPress(c.typed);
    EXPECT_EQ(Link.Sent, c.sent) << c.charSet << " U+" << std::hex << static_cast<unsigned>(c.typed);
    EXPECT_EQ(Session.Emulator().HostCharSet, *c.charSet == 'U'   ? THostCharSet::Utf8
                                              : *c.charSet == 'L' ? THostCharSet::Latin1
                                                                  : THostCharSet::PcLineDrawing);
  }
  // A byte from the key path is a character up to U+00FF.
  Link.Sent.clear();
  Session.KeyPress('\xE9');
  EXPECT_EQ(Link.Sent, "\xC3\xA9");
}

TEST_F(SessionTest, ALongPasteIsFedAsTheConnectionTakesItWithoutWaiting) {
  Connect();
  Link.Sent.clear();
  std::string text;
  for (int i = 0; i < 200; ++i)
    text += "line " + std::to_string(i) + "\n";
  Link.WaitingBytes = 4096; // the host is behind: nothing more goes for now
  Session.PasteText(text);
  EXPECT_EQ(Link.Sent, "");
  EXPECT_EQ(Session.PastePending(), text.size());
  const std::size_t lamps = View.LampHistory.size();
  Link.WaitingBytes = 0;
  ASSERT_TRUE(Loop.RunUntil([&] { return Session.PastePending() == 0; }, std::chrono::seconds(5)));
  EXPECT_EQ(Link.Sent, PasteLineEnds(text));
  EXPECT_GT(View.LampHistory.size(), lamps);

  // What waits when the connection ends is dropped.
  Link.WaitingBytes = 4096;
  Session.PasteText(text);
  Link.HostCloses();
  Loop.ProcessPending();
  EXPECT_EQ(Session.PastePending(), 0u);
  // A paste the queue cannot take with what still waits is refused as a whole.
  Connect();
  Link.Room = 1000;
  Session.PasteText(text);
  EXPECT_EQ(Session.PastePending(), 0u);
  EXPECT_EQ(View.Status[2], "Input refused: too much waits for the host.");
}

TEST_F(SessionTest, TheTerminalsAnswersGoToTheHostOnlyWithVt100Keys) {
  Connect();
  Link.Sent.clear();
  Session.TerminalAnswer("\x1b[1;1R");
  EXPECT_EQ(Link.Sent, "");
  Link.Disconnect();
  Connect("HOST=d3host\r\nVT100KEYS=y\r\n");
  Link.Sent.clear();
  Session.TerminalAnswer("\x1b[1;1R");
  EXPECT_EQ(Link.Sent, "\x1b[1;1R");
  Link.Room = 2; // a host that does not read gets no more answers
  Session.TerminalAnswer("\x1b[?1;0c");
  EXPECT_EQ(Link.Sent, "\x1b[1;1R");
}

} // namespace
} // namespace loomway::testing
