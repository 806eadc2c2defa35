/*
 * Exercises TLoomwaySetting, a profile held as a list of text lines that loads from and saves to a
 * .lwy file. It also covers the free helpers for file names, profile listing, title checks,
 * leftover temporary files and bounded reads. Each ProfileTest gets a fresh TempFolder and points
 * the secret key file inside it, so values sealed in one test never meet another test's key. Tests
 * write raw bytes with WriteFile, build a profile from folder.Path(), change Lines through
 * setters, then compare Lines, getter results or saved bytes. Calling SetActions(GetActions())
 * forces the rebuild that reorders connection keys ahead of actions and key map lines.
 */
#include "keymap/key_notation.h"
#include "platform/secret_store.h"
#include "platform/text_file.h"
#include "profiles/connections_editor.h"
#include "profiles/loomway_setting.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace loomway;
using namespace std::string_literals;
using loomway::testing::TempFolder;

namespace {

class ProfileTest : public ::testing::Test {
protected:
  ProfileTest() { SetSecretKeyFile(folder / "keys/secret.key"); }
  // Runs before the folder member is destroyed, handing an empty path to SetSecretKeyFile so the
  // key setting no longer points into this test's folder.
  ~ProfileTest() override { SetSecretKeyFile({}); }

  void WriteFile(const std::string &name, const std::string &bytes) const {
    // Binary mode keeps \r\n and NUL bytes exactly as given; the temporary stream is flushed and
    // closed at the end of this statement, before any profile reads the file.
    std::ofstream(folder / name, std::ios::binary) << bytes;
  }
  // Uses ReadFileBytes with its default size bound, so saved line ends compare byte for byte.
  std::string ReadFile(const std::string &name) const { return ReadFileBytes(folder / name); }
  // A profile whose file holds the given bytes.
  TLoomwaySetting Profile(const std::string &bytes) const {
    // Every call reuses p.lwy, so a loop of cases replaces the file each time; the profile built
    // on the next line reads it at construction.
    WriteFile("p.lwy", bytes);
    return TLoomwaySetting("p", folder.Path());
  }

  TempFolder folder;
};

} // namespace

// The first save writes connection keys in a fixed order that ignores the order the setters ran
// in, then key map lines, then actions, then PINPORT and VELLIXCHECK.
TEST_F(ProfileTest, FirstSaveWritesKeysKeyMapActionsThenNewKeys) {
  TKeyMapTable keys;
  keys.At(116, 0) = "\x1b[15~";

  // No "Dev box.lwy" exists yet, so construction yields no lines instead of an error.
  TLoomwaySetting profile("Dev box", folder.Path());
  EXPECT_TRUE(profile.Lines.empty());
  // The Connections tab's Save, step by step.
  profile.SetHost("db.example.com");
  profile.SetPort(23);
  profile.SetConnectMethod(1);
  // An empty on-connect text writes no ONCONNECT line, as the expected bytes show.
  profile.SetOnConnect("");
  profile.SetActions("login:=guest<13>\r\n");
  profile.SetKeyMapText(KeyMapToText(keys));
  // Version 1 with an empty phrase; it reads back as version 1 and phrase "".
  profile.SetPinPort("1;");
  profile.SetEditorCheck(true);
  profile.SaveToFile();

  // PORT comes before CONNECTMETHOD and HOST although the setters ran the other way, every line
  // ends in \r\n, and the empty ONCONNECT is absent.
  EXPECT_EQ(ReadFile("Dev box.lwy"), "PORT=23\r\n"
                                     "CONNECTMETHOD=1\r\n"
                                     "HOST=db.example.com\r\n"
                                     "KEYMAP_EX-F5=#$027[15#$126\r\n"
                                     "login:=guest<13>\r\n"
                                     "PINPORT=1;\r\n"
                                     "VELLIXCHECK=y\r\n");

  const TLoomwaySetting reread("Dev box", folder.Path());
  // A save followed by a load gives identical Lines, so the round trip adds and drops nothing.
  EXPECT_EQ(reread.Lines, profile.Lines);
  EXPECT_EQ(reread.GetHost(), "db.example.com");
  EXPECT_EQ(reread.GetPort(), 23);
  // CONNECTMETHOD=1 is what GetAutoLogin reports as true; 0 and 2 both read false in the cases
  // below.
  EXPECT_TRUE(reread.GetAutoLogin());
  EXPECT_EQ(reread.GetPinPortVersion(), 1);
  EXPECT_EQ(reread.GetPinPortPhrase(), "");
  EXPECT_TRUE(reread.GetEditorCheck());
  EXPECT_EQ(reread.GetActions(), "login:=guest<13>\r\n");
  TKeyMapTable back;
  LoadKeyMapText(back, reread.GetKeyMapText());
  EXPECT_EQ(back.Entries, keys.Entries);
  // The same binding with "~" written as itself, as hand-made files have it, reads alike.
  LoadKeyMapText(back, "KEYMAP_EX-F5=#$027[15~\r\n");
  EXPECT_EQ(back.Entries, keys.Entries);

  // A second save puts the keys back in their fixed order.
  TLoomwaySetting again("Dev box", folder.Path());
  // Rebuilding with its own actions moves PINPORT and VELLIXCHECK up to indices 3 and 4, right
  // after PORT, CONNECTMETHOD and HOST and before the action and key map lines.
  again.SetActions(again.GetActions());
  EXPECT_EQ(again.Lines[3], "PINPORT=1;");
  EXPECT_EQ(again.Lines[4], "VELLIXCHECK=y");
}

TEST_F(ProfileTest, GettersReadTheFirstLineOfANameInAnyCase) {
  // Lines may end in \r\n, \n or a lone \r; names match in any letter case and the first matching
  // line wins, so host=first hides HOST=second.
  const TLoomwaySetting p = Profile("host=first\r\nHOST=second\nport=2323\rcmd=a=b\r\n"
                                    "Connectmethod=1\r\nONCONNECT=x<13>\r\n");
  EXPECT_EQ(p.GetHost(), "first");
  EXPECT_EQ(p.GetPort(), 2323);
  EXPECT_TRUE(p.GetAutoLogin());
  EXPECT_EQ(p.GetOnConnect(), "x<13>");
  // A repeat of a known key after its first line counts among the actions, as HOST=second shows;
  // actions are rejoined with \r\n.
  EXPECT_EQ(p.GetActions(), "HOST=second\r\ncmd=a=b\r\n");
  // Value splits each line at its first '=', so cmd=a=b gives a=b; an absent name gives an empty
  // string.
  EXPECT_EQ(p.Value("CMD"), "a=b");
  EXPECT_EQ(p.Value("missing"), "");
}

TEST_F(ProfileTest, UnusableValuesFallBackToDefaults) {
  struct Case {
    const char *lines;
    int port, version;
    bool autoLogin, editorCheck;
  };
  // PORT accepts surrounding spaces (" 2323 ") but falls back to 23 for letters, trailing junk or
  // an eleven-digit number. PINPORT needs a readable version before any ';', so "x;" and ";" give
  // 0 while "1" alone gives 1. VELLIXCHECK is true for y and yes but false for Y and " y".
  const Case cases[] = {
      {"", 23, 0, false, false},
      {"PORT=abc\r\nCONNECTMETHOD=x\r\nPINPORT=x;\r\nVELLIXCHECK=Y\r\n", 23, 0, false, false},
      {"PORT=23x\r\nCONNECTMETHOD=2\r\nPINPORT=;\r\nVELLIXCHECK= y\r\n", 23, 0, false, false},
      {"PORT=99999999999\r\nCONNECTMETHOD=\r\nPINPORT=1\r\nVELLIXCHECK=yes\r\n", 23, 1, false, true},
      {"PORT= 2323 \r\nCONNECTMETHOD=0\r\nPINPORT=2;ab;cd\r\nVELLIXCHECK=y\r\n", 2323, 2, false, true},
  };
  // Streaming c.lines into each expectation names the failing case in the test output.
  for (const Case &c : cases) {
    const TLoomwaySetting p = Profile(c.lines);
    EXPECT_EQ(p.GetPort(), c.port) << c.lines;
    EXPECT_EQ(p.GetPinPortVersion(), c.version) << c.lines;
    EXPECT_EQ(p.GetAutoLogin(), c.autoLogin) << c.lines;
    EXPECT_EQ(p.GetEditorCheck(), c.editorCheck) << c.lines;
  }
}

TEST_F(ProfileTest, AnyBytesLoadWithoutFailing) {
  // Raw NULs, high bytes, a NUL inside a value without a final line end, a one-MiB value, bare
  // line ends and lines with empty names must all load to the defaults.
  const std::string inputs[] = {
      "\0\0\0"s,
      "\xff\xfe\xff"s,
      "PORT=\0"
      "23\r\nHOST=a\0b"s, // NUL inside values, no line end at the end
      "HOST=" + std::string(1 << 20, 'h'),
      "\r\n\r\n\n\r\r",
      "=\r\n==\r\nKEYMAP_EX-\r\n",
  };
  for (const std::string &bytes : inputs) {
    TLoomwaySetting p = Profile(bytes);
    EXPECT_EQ(p.GetPort(), 23);
    EXPECT_EQ(p.GetPinPortVersion(), 0);
    EXPECT_FALSE(p.GetAutoLogin());
    EXPECT_FALSE(p.GetEditorCheck());
    p.SetActions(p.GetActions()); // rebuilding must cope too
    // Saving such a profile must not throw either, since the title p is usable.
    p.SaveToFile();
  }
  // A one-MiB host value is neither cut short nor refused on load.
  EXPECT_EQ(Profile("HOST=" + std::string(1 << 20, 'h')).GetHost().size(), 1u << 20);
  // The NUL stays inside the value, so lines are handled as std::string data and not as C strings.
  EXPECT_EQ(Profile("HOST=a\0b"s).GetHost(), "a\0b"s);
}

// VT100KEYS reads true for y or Yes and false for N or empty; CHARSET matches latin1 or UTF8 in
// any case, and unknown or empty names give PcLineDrawing.
TEST_F(ProfileTest, Vt100KeysAndCharacterSetReadWithDefaultsAndRebuildAsConnectionKeys) {
  const struct {
    const char *lines;
    bool vt100Keys;
    THostCharSet charSet;
  } cases[] = {
      {"HOST=h\r\n", false, THostCharSet::PcLineDrawing},
      {"VT100KEYS=y\r\nCHARSET=latin1\r\n", true, THostCharSet::Latin1},
      {"VT100KEYS=Yes\r\nCHARSET=UTF8\r\n", true, THostCharSet::Utf8},
      {"VT100KEYS=N\r\nCHARSET=EBCDIC\r\n", false, THostCharSet::PcLineDrawing},
      {"VT100KEYS=\r\nCHARSET=\r\n", false, THostCharSet::PcLineDrawing},
  };
  for (const auto &c : cases) {
    const TLoomwaySetting p = Profile(c.lines);
    EXPECT_EQ(p.GetVt100Keys(), c.vt100Keys) << c.lines;
    EXPECT_EQ(p.GetCharSet(), c.charSet) << c.lines;
  }
  TLoomwaySetting p = Profile("HOST=h\r\nlogin:=x\r\n");
  p.SetVt100Keys(true);
  p.SetCharSet(THostCharSet::Latin1);
  p.SetActions(p.GetActions()); // a rebuild keeps them as connection keys, not actions
  // A rebuild always writes PORT, using 23 when the file had none, and writes the charset name in
  // upper case (LATIN1) after HOST and VT100KEYS.
  EXPECT_EQ(p.Lines,
            (std::vector<std::string>{"PORT=23", "HOST=h", "VT100KEYS=y", "CHARSET=LATIN1", "login:=x"}));
  EXPECT_EQ(p.GetActions(), "login:=x\r\n");
}

// TERMINAL names match in any letter case, but a leading space or an unknown name gives Vt100.
// When TERMTYPE is empty or refused, GetTermType falls back to an upper-case name for the
// terminal, such as WY50 or VIEWPOINT.
TEST_F(ProfileTest, TerminalAndTermTypeFallBackToTheirDefaults) {
  const struct {
    std::string lines;
    TTerminalPersonality terminal;
    std::string termType;
  } cases[] = {
      {"HOST=h\r\n", TTerminalPersonality::Vt100, "VT100"},
      {"TERMINAL=vt220\r\n", TTerminalPersonality::Vt220, "VT220"},
      {"TERMINAL=WY60\r\nTERMTYPE=wyse60\r\n", TTerminalPersonality::Wyse60, "wyse60"},
      {"TERMINAL=viewpoint\r\n", TTerminalPersonality::Viewpoint, "VIEWPOINT"},
      {"TERMINAL=wy50\r\nTERMTYPE=\r\n", TTerminalPersonality::Wyse50, "WY50"},
      // Unknown terminals are the VT100; a type no host should be told is the default one.
      {"TERMINAL=vt52\r\nTERMTYPE=xterm\r\n", TTerminalPersonality::Vt100, "xterm"},
      {"TERMINAL= vt220\r\n", TTerminalPersonality::Vt100, "VT100"},
      {"TERMINAL=vt220\r\nTERMTYPE=vt 220\r\n", TTerminalPersonality::Vt220, "VT220"},
      {"TERMINAL=vt220\r\nTERMTYPE=vt220\xff\r\n", TTerminalPersonality::Vt220, "VT220"},
      {"TERMINAL=vt220\r\nTERMTYPE=a\x1b[2J\r\n", TTerminalPersonality::Vt220, "VT220"},
      {"TERMINAL=vt220\r\nTERMTYPE=" + std::string(41, 'x') + "\r\n", TTerminalPersonality::Vt220, "VT220"},
      {"TERMINAL=vt220\r\nTERMTYPE=" + std::string(40, 'x') + "\r\n", TTerminalPersonality::Vt220,
       std::string(40, 'x')},
  };
  for (const auto &c : cases) {
    const TLoomwaySetting p = Profile(c.lines);
    EXPECT_EQ(p.GetTerminal(), c.terminal) << c.lines;
    EXPECT_EQ(p.GetTermType(), c.termType) << c.lines;
  }
  TLoomwaySetting p = Profile("HOST=h\r\nCHARSET=UTF8\r\nlogin:=x\r\n");
  p.SetTerminal(TTerminalPersonality::Wyse60);
  p.SetTermType("wy60-ak");
  // The setter refuses the same kinds of values the reader ignores, and the earlier value wy60-ak
  // stays, as the expected lines show.
  EXPECT_THROW(p.SetTermType("wy60 ak"), std::runtime_error);
  EXPECT_THROW(p.SetTermType(std::string(41, 'w')), std::runtime_error);
  p.SetActions(p.GetActions()); // newer keys come last, after the actions are taken out
  // TERMINAL is written in lower case as wy60 and follows CHARSET, ahead of the action line.
  EXPECT_EQ(p.Lines, (std::vector<std::string>{"PORT=23", "HOST=h", "CHARSET=UTF8", "TERMINAL=wy60",
                                               "TERMTYPE=wy60-ak", "login:=x"}));
  // An empty type removes the TERMTYPE line, and the getter then falls back to WY60.
  p.SetTermType("");
  EXPECT_EQ(p.GetTermType(), "WY60");
  EXPECT_EQ(p.Value("TERMTYPE"), "");
}

TEST_F(ProfileTest, LineEndsOfEveryKindAreRead) {
  // A lone \r, a lone \n and \r\n each end one line; a blank line between two endings stays as an
  // empty entry, and text without a final ending still forms a line.
  EXPECT_EQ(Profile("a=1\rb=2\nc=3\r\n\r\nd=4").Lines,
            (std::vector<std::string>{"a=1", "b=2", "c=3", "", "d=4"}));
  // Only the last line's ending is dropped: "x\n" is one line, "\n" is one empty line, "\n\r" is
  // two, and "" is none.
  EXPECT_EQ(SplitLines("x\n"), std::vector<std::string>{"x"});
  EXPECT_EQ(SplitLines("\n"), std::vector<std::string>{""});
  EXPECT_EQ(SplitLines("\n\r"), (std::vector<std::string>{"", ""}));
  EXPECT_TRUE(SplitLines("").empty());
}

TEST_F(ProfileTest, SettersReplaceInPlaceAppendOrRemove) {
  TLoomwaySetting p = Profile("x=1\r\nhost=old\r\nHOST=second\r\n");
  // SetHost rewrites the first matching line in place with the name in upper case and leaves the
  // later duplicate alone.
  p.SetHost("new");
  EXPECT_EQ(p.Lines, (std::vector<std::string>{"x=1", "HOST=new", "HOST=second"}));
  // An empty host deletes that line, so the remaining HOST=second becomes the one read.
  p.SetHost("");
  EXPECT_EQ(p.Lines, (std::vector<std::string>{"x=1", "HOST=second"}));
  p.SetConnectMethod(0); // zero is written, not removed
  p.SetPort(2323);
  // Keys that are absent are appended in call order; ONCONNECT stores each \r as <13>, and a false
  // editor check writes N.
  p.SetOnConnect("a\rb\r");
  p.SetEditorCheck(false);
  EXPECT_EQ(p.Lines, (std::vector<std::string>{"x=1", "HOST=second", "CONNECTMETHOD=0", "PORT=2323",
                                               "ONCONNECT=a<13>b<13>", "VELLIXCHECK=N"}));
  // An empty value removes the action, so x=1 disappears.
  p.SetAction("x", "");
  p.SetAction("login:", "me");
  p.SetAction("Port", "24");        // an action named like a key is that key
  EXPECT_EQ(p.GetHost(), "second"); // the second HOST line is the first one now
  EXPECT_EQ(p.GetActions(), "login:=me\r\n");
  EXPECT_EQ(p.GetPort(), 24);
}

TEST_F(ProfileTest, SetPinPortAcceptsOnlyVersionSemicolonPhrase) {
  TLoomwaySetting p = Profile("PINPORT=1;\r\n");
  // The setter wants a version of 0, 1 or 2 followed by ';'. The reader accepts "1" without a
  // semicolon, but SetPinPort refuses it, and each refused value leaves the stored 1; in place.
  for (const char *rejected : {"1", "3;", "-1;", "x;abc", ";abc"}) {
    p.SetPinPort(rejected);
    EXPECT_EQ(p.GetPinPort(), "1;") << rejected;
  }
  p.SetPinPort("0;");
  EXPECT_EQ(p.GetPinPort(), "0;");
  p.SetPinPort("2;");
  EXPECT_EQ(p.GetPinPort(), "2;");
  // An empty value removes the PINPORT line, leaving no lines at all.
  p.SetPinPort("");
  EXPECT_EQ(p.Lines, std::vector<std::string>{});
}

TEST_F(ProfileTest, PinPortPhraseIsStoredProtected) {
  TLoomwaySetting p("secure", folder.Path());
  // The phrase is the text between the first and second ';'; the trailing tail is not kept
  // anywhere, as the saved bytes show.
  p.SetPinPort("2;open sesame;tail");
  EXPECT_EQ(p.GetPinPortVersion(), 2);
  EXPECT_EQ(p.GetPinPortPhrase(), "open sesame");
  EXPECT_FALSE(p.PinPortPhraseUnreadable());
  const std::string stored = p.GetPinPort();
  // Version and ';' stay in the clear, while the phrase becomes an enc1: form with no further ';',
  // so the value still splits into version and phrase.
  EXPECT_TRUE(stored.starts_with("2;enc1:")) << stored;
  EXPECT_EQ(stored.find(";", 2), std::string::npos) << stored;
  p.SaveToFile();
  const std::string bytes = ReadFile("secure.lwy");
  EXPECT_EQ(bytes.find("open sesame"), std::string::npos);
  EXPECT_EQ(bytes.find("tail"), std::string::npos);
  // A fresh load under the same key file recovers the phrase.
  EXPECT_EQ(TLoomwaySetting("secure", folder.Path()).GetPinPortPhrase(), "open sesame");

  // Under another user's key the phrase is unreadable: empty, never garbage.
  SetSecretKeyFile(folder / "other.key");
  // ProtectSecret runs once under the new key file before the reload, so the phrase is opened with
  // a key that did not seal it.
  ProtectSecret("make the other key");
  const TLoomwaySetting elsewhere("secure", folder.Path());
  // The version is outside the sealed part, so it still reads as 2.
  EXPECT_EQ(elsewhere.GetPinPortVersion(), 2);
  EXPECT_EQ(elsewhere.GetPinPortPhrase(), "");
  EXPECT_TRUE(elsewhere.PinPortPhraseUnreadable());
}

TEST_F(ProfileTest, PlainPhraseFromAnOlderFileIsStillRead) {
  // A phrase without the enc1: prefix is taken as plain text up to the next ';' and counts as
  // readable; a PINPORT without ';' has no phrase.
  const TLoomwaySetting p = Profile("PINPORT=2;ab;cd\r\n");
  EXPECT_EQ(p.GetPinPortPhrase(), "ab");
  EXPECT_FALSE(p.PinPortPhraseUnreadable());
  EXPECT_EQ(Profile("PINPORT=1\r\n").GetPinPortPhrase(), "");
}

TEST_F(ProfileTest, ActionsAndKeyMapLinesRebuild) {
  TLoomwaySetting p =
      Profile("a=1\r\nHOST=h\r\nb=KEYMAP_EX-x\r\nKEYMAP_EX-F1=q\r\nc=3\r\nPORT=x\r\nnoequals\r\n");
  // PORT=x is a known key and not an action, even with an unusable value, while a line without '='
  // is an action.
  EXPECT_EQ(p.GetActions(), "a=1\r\nc=3\r\nnoequals\r\n");
  // The KEYMAP_EX- marker need not be in the name: b=KEYMAP_EX-x counts as key map text.
  EXPECT_EQ(p.GetKeyMapText(), "b=KEYMAP_EX-x\r\nKEYMAP_EX-F1=q\r\n");

  // Indices count actions only, from 0: a=1, c=3, noequals, so index 1 removes c=3, while 7 and -1
  // lie outside the list and change nothing.
  p.DeleteAction(1);
  p.DeleteAction(7);
  p.DeleteAction(-1);
  EXPECT_EQ(p.GetActions(), "a=1\r\nnoequals\r\n");

  // Empty grid rows vanish; a row with only an expect or only a send text stays.
  p.SetActions("x=1\r\n=\r\n\r\nonly=\r\n=orphan\r\n");
  // The rebuild writes PORT=23 in place of the unusable PORT=x, then HOST, then the actions, then
  // the key map lines.
  EXPECT_EQ(p.Lines, (std::vector<std::string>{"PORT=23", "HOST=h", "x=1", "only=", "=orphan",
                                               "b=KEYMAP_EX-x", "KEYMAP_EX-F1=q"}));
  p.SetKeyMapText("KEYMAP_EX-F2=z\r\n");
  // SetKeyMapText rebuilds too, but puts the key map before the actions: the section being set
  // goes right after the connection keys.
  EXPECT_EQ(p.Lines,
            (std::vector<std::string>{"PORT=23", "HOST=h", "KEYMAP_EX-F2=z", "x=1", "only=", "=orphan"}));
  for (const char *noActions : {"", "no equals sign\r\nat all"}) {
    // SetActions keeps only lines holding an '=', unlike the loader, which kept noequals as an
    // action; both inputs here leave no actions.
    p.SetActions(noActions);
    EXPECT_EQ(p.Lines, (std::vector<std::string>{"PORT=23", "HOST=h", "KEYMAP_EX-F2=z"}));
  }
}

TEST_F(ProfileTest, SshKeysAreConnectionKeysWrittenAfterTheOlderOnes) {
  // An older file reads as telnet; its actions stay actions.
  TLoomwaySetting p = Profile("login:=guest<13>\r\nHOST=h\r\nKEYMAP_EX-F1=q\r\n");
  // Without a PROTOCOL line the protocol reads as Telnet.
  EXPECT_EQ(p.GetProtocol(), TProtocol::Telnet);
  EXPECT_EQ(p.GetSshUser(), "");

  p.SetProtocol(TProtocol::Ssh);
  p.SetSshUser("pick");
  p.SetSshKeyFile("/home/me/.ssh/id_pick");
  p.SetSshPassword("s3cret=;x");
  // The rebuild writes PROTOCOL, SSHUSER, SSHKEYFILE and SSHPASSWORD after PORT and HOST and
  // before the action and key map lines.
  p.SetActions(p.GetActions());
  ASSERT_EQ(p.Lines.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(p.Lines.begin(), p.Lines.begin() + 5),
            (std::vector<std::string>{"PORT=23", "HOST=h", "PROTOCOL=ssh", "SSHUSER=pick",
                                      "SSHKEYFILE=/home/me/.ssh/id_pick"}));
  EXPECT_TRUE(p.Lines[5].starts_with("SSHPASSWORD=enc1:"));
  EXPECT_EQ(p.Lines[5].find("s3cret"), std::string::npos); // sealed, never in the clear
  EXPECT_EQ(p.Lines[6], "login:=guest<13>");
  EXPECT_EQ(p.Lines[7], "KEYMAP_EX-F1=q");
  EXPECT_EQ(p.GetActions(), "login:=guest<13>\r\n");
  EXPECT_EQ(p.GetPinPortPhrase(), "");
  // The '=' and ';' inside the password come back intact after sealing.
  EXPECT_EQ(p.GetSshPassword(), "s3cret=;x");
  EXPECT_EQ(p.GetProtocol(), TProtocol::Ssh);

  // Telnet and an empty password take their lines away again: the file is as before.
  p.SetProtocol(TProtocol::Telnet);
  p.SetSshUser("");
  p.SetSshKeyFile("");
  p.SetSshPassword("");
  EXPECT_EQ(p.Lines, (std::vector<std::string>{"PORT=23", "HOST=h", "login:=guest<13>", "KEYMAP_EX-F1=q"}));
  // A key file path containing a line break is refused, so it cannot add a HOST line; the host
  // stays h.
  EXPECT_THROW(p.SetSshKeyFile("a\nHOST=elsewhere"), std::runtime_error);
  EXPECT_EQ(p.GetHost(), "h");
}

TEST_F(ProfileTest, APasswordSealedUnderAnotherKeyReadsAsNone) {
  TLoomwaySetting p = Profile("HOST=h\r\nPROTOCOL=SSH\r\n");
  EXPECT_EQ(p.GetProtocol(), TProtocol::Ssh); // any letter case
  p.SetSshPassword("pw");
  // The sealed line is still present, so HasSshPassword is true, but under the other key
  // GetSshPassword gives an empty string and does not throw.
  SetSecretKeyFile(folder / "other.key");
  EXPECT_TRUE(p.HasSshPassword());
  EXPECT_EQ(p.GetSshPassword(), "");
}

TEST_F(ProfileTest, AConnectionKeyMentioningKeyMapExIsSavedOnceEveryTime) {
  // ONCONNECT is a known key, so the KEYMAP_EX- in its value does not make it key map text;
  // repeated rebuilds neither duplicate nor drop any line.
  TLoomwaySetting p = Profile("ONCONNECT=echo KEYMAP_EX-F1<13>\r\nKEYMAP_EX-F1=q\r\na=1\r\n");
  EXPECT_EQ(p.GetKeyMapText(), "KEYMAP_EX-F1=q\r\n");
  for (int save = 0; save < 3; ++save) { // the Connections tab's Save rebuilds twice
    p.SetActions(p.GetActions());
    p.SetKeyMapText(p.GetKeyMapText());
  }
  EXPECT_EQ(p.Lines, (std::vector<std::string>{"PORT=23", "ONCONNECT=echo KEYMAP_EX-F1<13>", "KEYMAP_EX-F1=q",
                                               "a=1"}));
}

TEST(ProfileFileName, EncodeAndDecode) {
  EXPECT_EQ(EncodeFileName("a/b:c"), "a%2Fb%3Ac");
  EXPECT_EQ(EncodeFileName("\\/:*?\"<>|"), "%5C%2F%3A%2A%3F%22%3C%3E%7C");
  // Percent signs, spaces and dots are left alone, so a%41 is kept and later decodes to aA, as the
  // table below shows.
  EXPECT_EQ(EncodeFileName("a%41 b.c"), "a%41 b.c");
  // Decoding accepts hex in either case (%7c) and turns %FF into a raw byte, but leaves %00, bad
  // digits, a short %4 and a lone % as written; in %%41 the first % stays and %41 becomes A.
  const std::pair<const char *, const char *> decoded[] = {
      {"a%2Fb%3Ac", "a/b:c"}, {"a%41", "aA"}, {"%7c", "|"},   {"%00", "%00"},  {"%zz", "%zz"},
      {"%4", "%4"},           {"%", "%"},     {"%%41", "%A"}, {"%FF", "\xff"}, {"", ""},
  };
  for (const auto &[name, title] : decoded)
    EXPECT_EQ(DecodeFileName(name), title) << name;
}

TEST_F(ProfileTest, ListProfilesInTitleOrderMatchingTheEndingInAnyCase) {
  // Only regular files ending in .lwy in any letter case are listed; .bak, .txt and the folder.lwy
  // directory are skipped.
  for (const char *name : {"beta.lwy", "Alpha.LWY", "a%2Fb.lwy", "gamma.lwy.bak", "notes.txt", "c%41.lwy",
                           // A title that extends another comes after it, though its file sorts first.
                           "Demo host (SSH).lwy", "Demo host.lwy",
                           // Titles that name no folder of their own are not offered.
                           ".lwy", "..lwy", "...lwy", " .lwy", ". ..lwy", "%2E.lwy"})
    WriteFile(name, "HOST=x\r\n");
  std::filesystem::create_directory(folder / "folder.lwy");
  // Titles are decoded and sorted ignoring case, so cA comes before Demo host; titles of only dots
  // and spaces, including %2E after decoding, are left out.
  EXPECT_EQ(ListProfiles(folder.Path()), "a/b\r\nAlpha\r\nbeta\r\ncA\r\nDemo host\r\nDemo host (SSH)\r\n");
  // A missing folder lists as empty text and does not throw.
  EXPECT_EQ(ListProfiles(folder / "missing/"), "");

  // Without the trailing slash the folder still joins with a separator; the empty title maps to
  // .lwy, which was written above and loads, since only saving refuses such titles.
  std::string noSlash = folder.Path();
  noSlash.pop_back();
  TLoomwaySetting empty("", noSlash);
  EXPECT_EQ(empty.FileName(), folder / ".lwy");
  EXPECT_EQ(empty.GetHost(), "x");
}

TEST_F(ProfileTest, SaveRefusesTitlesThatNameNoFolderOfTheirOwn) {
  // Titles made only of dots and spaces are unusable; both SaveToFile and the editor's Save throw,
  // the editor with the text of UnusableTitleMessage.
  for (const std::string title : {"", ".", "..", "...", " ", " . ."}) {
    EXPECT_FALSE(IsUsableTitle(title)) << '"' << title << '"';
    TLoomwaySetting p(title, folder.Path());
    p.SetHost("planted");
    EXPECT_THROW(p.SaveToFile(), std::runtime_error) << '"' << title << '"';
    TConnectionsEditor editor(folder.Path());
    editor.Fields.Host = "planted";
    try {
      editor.Save(title);
      ADD_FAILURE() << "saved \"" << title << '"';
    } catch (const std::runtime_error &error) {
      EXPECT_EQ(error.what(), UnusableTitleMessage(title));
    }
  }
  // Neither refused save left any file behind.
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
  // Any other character makes a title usable, even with leading or trailing dots and spaces.
  for (const std::string title : {".a", "a.", " x ", "...x"})
    EXPECT_TRUE(IsUsableTitle(title)) << title;
}

TEST_F(ProfileTest, FileErrorsNameTheFileAndKeepTheLines) {
  TLoomwaySetting p = Profile("HOST=kept\r\n");
  std::filesystem::create_directory(folder / "dir.lwy");
  const auto expectError = [](const auto &action, const std::string &path) {
    try {
      action();
      ADD_FAILURE() << "no error for " << path;
    } catch (const std::runtime_error &error) {
      // Every failure message contains the full path of the file involved.
      EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
    }
  };
  expectError([&] { p.LoadFromFile(folder / "dir.lwy"); }, folder / "dir.lwy");
  expectError([&] { p.LoadFromFile(folder / "missing.lwy"); }, folder / "missing.lwy");
  expectError([&] { p.SaveToFile(folder / "no/such/folder.lwy"); }, folder / "no/such/folder.lwy");
  expectError([&] { p.SaveToFile(folder / "dir.lwy"); }, folder / "dir.lwy");
  // The constructor loads the file, so it throws for the dir.lwy folder as well.
  expectError([&] { TLoomwaySetting("dir", folder.Path()); }, folder / "dir.lwy");
  // A NUL in a title would cut the path short and name another file.
  expectError([&] { TLoomwaySetting("p\0x"s, folder.Path()).SaveToFile(); }, folder / "p");
  // None of the failed loads or saves changed p's lines.
  EXPECT_EQ(p.GetHost(), "kept");
}

// Saving replaces the content whole and keeps an existing file's mode, 0640 here, while a new file
// gets 0600.
TEST_F(ProfileTest, SaveReplacesTheFileWholeAndKeepsItsPermissions) {
  WriteFile("p.lwy", "HOST=old\r\n");
  ::chmod((folder / "p.lwy").c_str(), 0640);
  TLoomwaySetting p("p", folder.Path());
  p.SetHost("new");
  p.SaveToFile();
  EXPECT_EQ(ReadFile("p.lwy"), "HOST=new\r\n");
  struct stat info {};
  ASSERT_EQ(::stat((folder / "p.lwy").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  // No temporary file is left behind.
  int files = 0;
  for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(folder.Path()))
    ++files;
  // Only p.lwy remains in the folder after the save.
  EXPECT_EQ(files, 1);

  TLoomwaySetting fresh("fresh", folder.Path());
  fresh.SetHost("h");
  fresh.SaveToFile();
  ASSERT_EQ(::stat((folder / "fresh.lwy").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The link stays a link, while its target gets the new bytes and keeps its 0640 mode.
TEST_F(ProfileTest, SavingAProfileThatIsALinkReplacesTheLinksTarget) {
  std::filesystem::create_directory(folder / "shared");
  WriteFile("shared/real.lwy", "HOST=old\r\n");
  ::chmod((folder / "shared/real.lwy").c_str(), 0640);
  std::filesystem::create_symlink("shared/real.lwy", folder / "p.lwy");
  TLoomwaySetting p("p", folder.Path());
  EXPECT_EQ(p.GetHost(), "old");
  p.SetHost("new");
  p.SaveToFile();
  EXPECT_TRUE(std::filesystem::is_symlink(folder / "p.lwy"));
  EXPECT_EQ(ReadFile("shared/real.lwy"), "HOST=new\r\n");
  struct stat info {};
  ASSERT_EQ(::stat((folder / "shared/real.lwy").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  // The target's folder holds only real.lwy afterwards.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "shared"), {}), 1);
}

TEST_F(ProfileTest, ATitleAsLongAsTheSystemAllowsCanBeSaved) {
  // 251 bytes of title plus the four-byte .lwy ending make 255 bytes; saving and reloading must
  // both succeed.
  const std::string title(255 - 4, 't'); // 255 bytes with ".lwy"
  TLoomwaySetting p(title, folder.Path());
  p.SetHost("h");
  p.SaveToFile();
  EXPECT_EQ(TLoomwaySetting(title, folder.Path()).GetHost(), "h");
}

// .loomway-save-abc123 is removed as a leftover, a file of that form held under an exclusive flock
// is kept, and .loomway-save-longer-name does not match the pattern and stays.
TEST_F(ProfileTest, TemporaryFilesOfKilledSavesAreRemovedButNotThoseOfARunningSave) {
  WriteFile("p.lwy", "HOST=h\r\n");
  WriteFile(".loomway-save-abc123", "half a profile");
  WriteFile(".loomway-save-def456", "a save still running");
  WriteFile(".loomway-save-longer-name", "not ours");
  const int running = ::open((folder / ".loomway-save-def456").c_str(), O_RDONLY);
  // The lock stands for a save still in progress; the descriptor closes only after the cleanup has
  // run.
  ASSERT_EQ(::flock(running, LOCK_EX), 0);
  RemoveLeftoverTempFiles(folder.Path());
  ::close(running);
  EXPECT_FALSE(std::filesystem::exists(folder / ".loomway-save-abc123"));
  EXPECT_TRUE(std::filesystem::exists(folder / ".loomway-save-def456"));
  EXPECT_TRUE(std::filesystem::exists(folder / ".loomway-save-longer-name"));
  EXPECT_TRUE(std::filesystem::exists(folder / "p.lwy"));
}

TEST_F(ProfileTest, AFifoADeviceOrAFolderIsRefusedWithoutWaiting) {
  ASSERT_EQ(::mkfifo((folder / "fifo.lwy").c_str(), 0600), 0); // no writer: a blocking open waits for ever
  std::filesystem::create_directory(folder / "dir.lwy");
  // A FIFO, a character device and a directory are refused with an error quoting the path;
  // /dev/zero would otherwise never reach an end.
  for (const std::string &path : {folder / "fifo.lwy", std::string("/dev/zero"), folder / "dir.lwy"}) {
    try {
      ReadFileBytes(path);
      ADD_FAILURE() << "read " << path;
    } catch (const std::runtime_error &error) {
      EXPECT_NE(std::string(error.what()).find("\"" + path + "\""), std::string::npos) << error.what();
    }
  }
  // Loading a profile goes through the same refusal, so it throws and does not block on the FIFO.
  EXPECT_THROW(TLoomwaySetting("fifo", folder.Path()), std::runtime_error);
}

TEST_F(ProfileTest, AFileLargerThanTheBoundIsRefusedNamingIt) {
  WriteFile("big.txt", std::string(2000, 'x'));
  // The bound is inclusive: 2000 bytes pass with a bound of 2000 and fail at 1999, with the error
  // naming the file.
  EXPECT_EQ(ReadFileBytes(folder / "big.txt", 2000).size(), 2000u);
  try {
    ReadFileBytes(folder / "big.txt", 1999);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error &error) {
    EXPECT_NE(std::string(error.what()).find(folder / "big.txt"), std::string::npos) << error.what();
  }
}
