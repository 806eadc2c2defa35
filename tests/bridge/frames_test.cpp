// Host frames cut out of the received stream and turned into files of the data folder.
#include "bridge_fixture.h"

namespace loomway::testing {
namespace {

namespace fs = std::filesystem;

TEST_F(BridgeTest, FrameSplitOverThreeChunksIsHandledOnceWhenItEnds) {
  const std::string frame = HostFrame("7.1", "r1", {"line one", "line two"});
  Feed("before" + frame.substr(0, 10));
  Feed(frame.substr(10, 12));
  EXPECT_FALSE(fs::exists(Data + "r1.resp"));
  Feed(frame.substr(22) + "after");
  EXPECT_EQ(Terminal, "beforeafter");
  EXPECT_EQ(ReadFile(Data + "r1.resp"), "line one\r\nline two\r\n");
  EXPECT_EQ(AutoLoginStops, 1);
  EXPECT_TRUE(Bridge.EditorSessionActive);
}

TEST_F(BridgeTest, TextAroundFramesKeepsItsOrder) {
  // Several whole frames, a stray end byte before any start, and the start of a next frame.
  Feed("\x9B"
       "a" +
       HostFrame("x", "r1", {"1"}) + "b" + HostFrame("x", "r2", {"2"}) +
       "c\x9F"
       "open");
  EXPECT_EQ(Terminal, "\x9B"
                      "abc");
  EXPECT_TRUE(Bridge.InFrame);
  EXPECT_EQ(ReadFile(Data + "r1.resp"), "1\r\n");
  EXPECT_EQ(ReadFile(Data + "r2.resp"), "2\r\n");
  Feed("\x03"
       "rest\x9B"
       "d");
  EXPECT_EQ(Terminal, "\x9B"
                      "abcd");
  EXPECT_FALSE(Bridge.InFrame);
}

TEST_F(BridgeTest, ItemContentFrameWritesTheItemAndAnswersCopied) {
  Feed(HostFrame("6.9", "req7", {"CUSTOMERS.42", "name", "", "street\r\ncity"}));
  EXPECT_EQ(ReadFile(Data + "CUSTOMERS.42"), "name\r\n\r\nstreet\r\ncity\r\n");
  EXPECT_EQ(ReadFile(Data + "req7.resp"), "[805] 1 item copied\r\n");
  EXPECT_FALSE(fs::exists(Data + "req7.____"));

  // A second, shorter item reuses the first one's buffers and carries nothing of it over.
  Feed(HostFrame("6.9", "req8", {"CUSTOMERS.43", "x\ry"}));
  EXPECT_EQ(ReadFile(Data + "CUSTOMERS.43"), "x\r\ny\r\n");
  EXPECT_EQ(ReadFile(Data + "CUSTOMERS.42"), "name\r\n\r\nstreet\r\ncity\r\n");
}

TEST_F(BridgeTest, FrameKindsAndShortFrames) {
  struct Case {
    std::string frame;
    std::map<std::string, std::string> files;
  } cases[] = {
      // Announcement: no file at all.
      {HostFrame("6.8", "a1", {"x"}), {}},
      // Exactly 16 header lines and no payload: an empty response, but no item and no file name.
      {HostFrame("7.1", "a2", {}), {{"a2.resp", ""}}},
      {HostFrame("6.9", "a8", {}), {}},
      // Too short to name a request: only the session starts.
      {"\x9F"
       "D3\x03"
       "7.1\x03"
       "x\x9B",
       {}},
      // The kind is compared exactly: these are response frames.
      {HostFrame("6.9 ", "a3", {"x"}), {{"a3.resp", "x\r\n"}}},
      {HostFrame("6.91", "a4", {"x"}), {{"a4.resp", "x\r\n"}}},
      // An empty payload line gives a response of one empty line.
      {HostFrame("7.1", "a5", {"", ""}), {{"a5.resp", "\r\n"}}},
      // Line ends inside fields end lines too, next to the separators' own.
      {HostFrame("7.1", "a7", {"x\r", "y\n", "\rz"}), {{"a7.resp", "x\r\n\r\ny\r\n\r\n\r\nz\r\n"}}},
      // An item frame without its file name, or with an empty one, writes nothing.
      {HostFrame("6.9", "a6", {"", ""}), {}},
  };
  for (const Case &c : cases) {
    fs::remove_all(Data);
    fs::create_directories(Data);
    Bridge.EditorSessionActive = false;
    Feed(c.frame);
    EXPECT_EQ(FolderContent(Data), c.files) << c.frame;
    EXPECT_TRUE(Bridge.EditorSessionActive) << c.frame;
  }
}

TEST_F(BridgeTest, NamesFromTheHostNeverLeaveTheDataFolder) {
  fs::create_directories(Root / "outside");
  fs::create_symlink(Root / "outside/target", Data + "link-out");
  fs::create_symlink(Data + "inner", Data + "link-in");
  const std::string targets[] = {"..", ".", "../escape", "/tmp/escape", "sub/x", "sub\\x", "link-out"};
  for (const std::string &target : targets) {
    Feed(HostFrame("6.9", "t", {target, "data"}));
    EXPECT_FALSE(fs::exists(Data + "t.resp")) << target;
  }
  Feed(HostFrame("7.1", "../escape", {"data"}));
  Feed(HostFrame("7.1", "/tmp/loomway-escape", {"data"}));
  EXPECT_EQ(FolderContent(Root.Path()), (std::map<std::string, std::string>{}));
  EXPECT_FALSE(fs::exists("/tmp/loomway-escape.resp"));

  // A link that stays inside the folder is followed.
  Feed(HostFrame("6.9", "t", {"link-in", "data"}));
  EXPECT_EQ(ReadFile(Data + "inner"), "data\r\n");
  EXPECT_EQ(ReadFile(Data + "t.resp"), "[805] 1 item copied\r\n");
}

TEST_F(BridgeTest, HostNeverWritesTheEditorOrAProfile) {
  // Named so, or reached through a link that stays inside the folder.
  fs::create_symlink(Data + "Vellix.exe", Data + "editor-link");
  fs::create_symlink(Data + "Other.lwy", Data + "profile-link");
  for (const std::string target :
       {"Vellix.exe", "VELLIX.EXE", "Other.lwy", "x.LwY", "editor-link", "profile-link"}) {
    Feed(HostFrame("6.9", "t", {target, "HOST=elsewhere"}));
    EXPECT_FALSE(fs::exists(Data + "t.resp")) << target;
  }
  Feed(HostFrame("6.9", "t", {"Vellix.exe.txt", "fine"}));
  EXPECT_EQ(FolderContent(Data), (std::map<std::string, std::string>{{"Vellix.exe.txt", "fine\r\n"},
                                                                     {"t.resp", "[805] 1 item copied\r\n"}}));
}

TEST_F(BridgeTest, WithoutADataFolderNothingIsWritten) {
  Bridge.Profile = [this] { return TBridgeProfile{Root.Path(), "", "d3host", false}; };
  Feed(HostFrame("6.9", "t", {"ITEM", "x"}) + HostFrame("7.1", "r", {"y"}));
  EXPECT_EQ(FolderContent(Root.Path()), (std::map<std::string, std::string>{}));
  EXPECT_FALSE(fs::exists("r.resp")); // nor in the working folder
  EXPECT_TRUE(Bridge.EditorSessionActive);
}

TEST_F(BridgeTest, ResponseIsNotReplacedWhenTheEditorHasNotTakenTheLastOne) {
  WriteFile(Data + "r1.resp", "old\r\n");
  Feed(HostFrame("7.1", "r1", {"new"}));
  EXPECT_EQ(ReadFile(Data + "r1.resp"), "old\r\n");
  EXPECT_EQ(ReadFile(Data + "r1.____"), "new\r\n");
}

TEST_F(BridgeTest, MissingDataFolderLosesTheResponseQuietly) {
  fs::remove_all(Data);
  Feed(HostFrame("7.1", "r1", {"x"}) + "text");
  EXPECT_EQ(Terminal, "text");
  EXPECT_FALSE(fs::exists(Data));
}

TEST_F(BridgeTest, OverlongFrameIsDroppedAndTheStreamResynchronises) {
  Bridge.MaxFrameBytes = 64;
  // Ended by its own end byte: nothing of it reaches the terminal, the text after it does.
  Feed("a\x9F" + std::string(40, 'x'));
  Feed(std::string(40, 'y'));
  Feed(std::string(1000, 'z'));
  EXPECT_LE(Bridge.FrameBuffer.size(), 64u);
  Feed("zz\x9B"
       "b");
  EXPECT_EQ(Terminal, "ab");
  // Given up at the next frame start, which is then read as usual.
  Feed("\x9F" + std::string(100, 'x'));
  Feed("xx" + HostFrame("7.1", "r1", {"ok"}) + "c");
  EXPECT_EQ(Terminal, "abc");
  EXPECT_EQ(ReadFile(Data + "r1.resp"), "ok\r\n");
  // A whole frame within one chunk but over the limit is dropped too.
  Feed(HostFrame("7.1", "r2", {std::string(100, 'x')}) + "d");
  EXPECT_EQ(Terminal, "abcd");
  EXPECT_FALSE(fs::exists(Data + "r2.resp"));
}

// Under UTF-8 a frame start or end byte that continues a character is text ("\xC3\x9F" is "ß",
// "\xD0\x9B" is "Л", an emoji starts "\xF0\x9F"), however the stream is cut: outside a frame it
// reaches the terminal, inside one it is payload. The one-byte character sets start and end a
// frame at every such byte.
TEST_F(BridgeTest, UnderUtf8AFrameStartsAndEndsOnlyWhereACharacterMay) {
  const THostCharSet utf8 = THostCharSet::Utf8, pc = THostCharSet::PcLineDrawing,
                     latin1 = THostCharSet::Latin1;
  const std::string grusse = "Gr\xC3\xBC\xC3\x9F"
                             "e",
                    groesse = "Gr\xC3\xB6\xC3\x9F"
                              "e",
                    smile = "\xF0\x9F\x98\x80", frame = HostFrame("7.1", "r1", {groesse});
  // "Лě" and U+1F6C0; the item's last line ends in a frame end byte right before the frame's own.
  const std::string lje = "\xD0\x9B\xC4\x9B", bath = "\xF0\x9F\x9B\x80";
  const std::string item = HostFrame("6.9", "r1", {"ITEM", bath + " " + lje, lje});
  const std::string cyrillic = HostFrame("7.1", "r1", {"\xD0\x9Bx"});
  using Files = std::map<std::string, std::string>;
  const Files response = {{"r1.resp", groesse + "\r\n"}},
              copied = {{"ITEM", bath + " " + lje + "\r\n" + lje + "\r\n"},
                        {"r1.resp", "[805] 1 item copied\r\n"}},
              cutShort = {{"r1.resp", "\xD0\r\n"}};
  struct Case {
    THostCharSet charSet;
    std::string stream, text; // what reaches the terminal
    Files files;              // what the frames wrote
  } cases[] = {
      {utf8, grusse, grusse, {}},
      {utf8, "[" + smile + "]", "[" + smile + "]", {}},
      {utf8, "\xE2\x9F\x9F", "\xE2\x9F\x9F", {}}, // U+27DF: twice in one character
      {utf8, grusse + "\r\n" + frame + "!", grusse + "\r\n!", response},
      {utf8,
       "\xC3\x9F" + frame + smile + HostFrame("7.1", "r2", {groesse}) + grusse,
       "\xC3\x9F" + smile + grusse,
       {{"r1.resp", groesse + "\r\n"}, {"r2.resp", groesse + "\r\n"}}},
      {utf8, lje + item + lje, lje + lje, copied},
      // A character cut short by the byte takes it in: host frames follow whole characters.
      {utf8, "\xC3" + frame, "\xC3" + frame, {}},
      {pc, "\xC3" + frame + "x", "\xC3x", response},
      {latin1, "\xC3" + frame + "x", "\xC3x", response},
      {pc, cyrillic + "!", "x\x9B!", cutShort},
      {latin1, cyrillic + "!", "x\x9B!", cutShort},
  };
  for (const Case &c : cases) {
    Bridge.CharSet = c.charSet;
    for (std::size_t cut = 0; cut <= c.stream.size(); ++cut) {
      fs::remove_all(Data);
      fs::create_directories(Data);
      Terminal.clear();
      Feed(c.stream.substr(0, cut));
      Feed(c.stream.substr(cut));
      EXPECT_EQ(Terminal, c.text) << c.stream << " cut at " << cut;
      EXPECT_EQ(FolderContent(Data), c.files) << c.stream << " cut at " << cut;
    }
  }
}

TEST_F(BridgeTest, UnderUtf8ADroppedFrameEndsOnlyWhereACharacterMay) {
  Bridge.CharSet = THostCharSet::Utf8;
  Bridge.MaxFrameBytes = 64;
  Feed("a\x9F" + std::string(100, 'x'));
  // A "Л" cut between chunks ends it no sooner than the byte after.
  Feed("Gro\xC3\x9F"
       "e \xD0");
  Feed("\x9B\x9B"
       "b");
  Feed("\x9F" + std::string(100, 'x'));
  Feed("\xC3\x9F" + HostFrame("7.1", "r1", {"ok"}) + "c");
  EXPECT_EQ(Terminal, "abc");
  EXPECT_EQ(ReadFile(Data + "r1.resp"), "ok\r\n");
  EXPECT_EQ(AutoLoginStops, 1); // no frame started inside "ß"
}

TEST_F(BridgeTest, FirstFrameShrinksAndLaunchesOnlyWhenAsked) {
  View.ShrinkSwitch = true;
  Feed(HostFrame("6.8", "a", {}));
  EXPECT_TRUE(View.Shrunk);
  ASSERT_EQ(View.Launches.size(), 1u);
  EXPECT_EQ(View.Launches[0].Program, Root / "Vellix.exe");
  EXPECT_EQ(View.Launches[0].Argument, "path=" + Data);
  EXPECT_EQ(View.Launches[0].WorkFolder, Root.Path());
  EXPECT_TRUE(View.Messages.empty()); // the session is already marked active
  Feed(HostFrame("6.8", "a", {}));
  EXPECT_EQ(View.Launches.size(), 1u);
  EXPECT_EQ(View.TerminalFocused, 1);
}

} // namespace
} // namespace loomway::testing
