// Go and Stop, the connection events, the receive path, the key path, the timer and capture.
#include <thread>

#include "platform/secret_store.h"
#include "platform/tcp_connect.h"
#include "terminal/headless_terminal.h"
#include "terminal/screen_dump.h"
#include "terminal/vt100_emulator_ex.h"

#include "session_fixture.h"

namespace loomway::testing {
namespace {

namespace fs = std::filesystem;

TEST_F(SessionTest, GoConnectsSendsTheOnConnectTextAndStopDisconnects) {
  WriteFile(Data + "stale.cmd", "old request");
  Connect("HOST=d3host\r\nPORT=2323\r\nONCONNECT=hello<13>\r\nPINPORT=2;x\r\n");
  EXPECT_FALSE(fs::exists(Data + "stale.cmd"));
  EXPECT_EQ(Link.Host, "d3host");
  EXPECT_EQ(Link.Port, 2323);
  EXPECT_EQ(Link.TimeoutMs, 10000);
  EXPECT_EQ(Link.Sent, "hello\r");
  EXPECT_EQ(Session.AutoLogin().PinPortPending, 2);
  EXPECT_EQ(View.GoCaption, "&Stop");
  EXPECT_EQ(View.Status[2], "Connected.");
  EXPECT_TRUE(View.TerminalEnabled);
  EXPECT_FALSE(View.ConnectToCombo);
  EXPECT_EQ(View.TitleSyncs, 1);
  EXPECT_EQ(View.EmulatorPageShown, 1);

  Receive({"x"});
  Session.Bridge().EditorSessionActive = true;
  Session.GoOrStop();
  EXPECT_FALSE(Link.IsConnected);
  EXPECT_EQ(View.Status[2], "NOT connected.");
  EXPECT_EQ(View.GoCaption, "&Go");
  EXPECT_EQ(Shown(), "xDisconnected.\r\n");
  EXPECT_FALSE(View.TerminalEnabled);
  EXPECT_TRUE(View.ConnectToCombo);
  EXPECT_EQ(View.Lamp, kLampFace);
  EXPECT_FALSE(Session.Bridge().EditorSessionActive);
}

TEST_F(SessionTest, GoSetsTheProfilesTerminalAndTellsTheConnectionItsType) {
  Connect("HOST=d3host\r\n");
  EXPECT_EQ(Session.Emulator().Personality(), TTerminalPersonality::Vt100);
  EXPECT_EQ(Link.TerminalType, "VT100");
  Session.GoOrStop();
  Connect("HOST=d3host\r\nTERMINAL=vt220\r\n");
  EXPECT_EQ(Session.Emulator().Personality(), TTerminalPersonality::Vt220);
  EXPECT_EQ(Link.TerminalType, "VT220");
  Session.GoOrStop();
  Connect("HOST=d3host\r\nTERMINAL=wy60\r\nTERMTYPE=wy60-43\r\n");
  EXPECT_EQ(Session.Emulator().Personality(), TTerminalPersonality::Wyse60);
  EXPECT_EQ(Link.TerminalType, "wy60-43");
}

TEST_F(SessionTest, GoWithoutAProfileOrHostDoesNothingVisible) {
  Session.GoOrStop();
  EXPECT_EQ(View.EmulatorPageShown, 0);
  Connect("PORT=23\r\n");
  EXPECT_EQ(Link.Host, "");
  EXPECT_EQ(View.GoCaption, "&Go");
}

TEST_F(SessionTest, FailedConnectLeavesGo) {
  UseProfile("HOST=d3host\r\n");
  struct Refusing : FakeConnection {};
  Link.OnConnected = [] { throw std::runtime_error("Connection refused."); };
  EXPECT_THROW(Session.GoOrStop(), std::runtime_error);
  EXPECT_EQ(View.GoCaption, "&Go");
}

TEST_F(SessionTest, ChoicesAndClicksDuringTheConnectLeaveItsProfile) {
  WriteFile(Root / "Other.lwy", "HOST=elsewhere\r\nONCONNECT=other<13>\r\n");
  UseProfile("HOST=d3host\r\nONCONNECT=mine<13>\r\n");
  View.OnProcessMessages = [this] {
    Session.ChooseProfile("Other");
    Session.GoOrStop();
  };
  Session.GoOrStop();
  EXPECT_EQ(Link.Host, "d3host");
  EXPECT_EQ(Link.Sent, "mine\r");
  EXPECT_EQ(Session.DataFolder(), Data);
  EXPECT_EQ(Session.CurrentProfile->Title, "Other");
  // The choice counts from the next Go on.
  View.OnProcessMessages = nullptr;
  Session.GoOrStop();
  Link.Sent.clear();
  Session.GoOrStop();
  EXPECT_EQ(Link.Host, "elsewhere");
  EXPECT_EQ(Link.Sent, "other\r");
}

TEST_F(SessionTest, EndingTheWaitsCancelsTheConnectWithoutAnError) {
  UseProfile("HOST=d3host\r\n");
  View.OnProcessMessages = [this] { Session.EndWaits(); };
  EXPECT_NO_THROW(Session.GoOrStop());
  EXPECT_FALSE(Link.IsConnected);
  EXPECT_EQ(View.GoCaption, "&Go");
  // Nothing starts any more.
  Session.GoOrStop();
  Session.Tick();
  EXPECT_FALSE(Link.IsConnected);
}

TEST_F(SessionTest, HostCloseIsHandledAfterTheChunksBeforeIt) {
  Connect();
  Session.Bridge().EditorSessionActive = true;
  Session.Bridge().UploadActive = true;
  Session.Bridge().UploadQueue.push_back("line");
  Session.Bridge().PendingRequest = Forwarded("req1", "copy", "WinVellixData ITEM (o)");
  View.Shrunk = true;
  Link.Receive("bye");
  Link.HostCloses();
  EXPECT_EQ(View.Status[2], "Connected."); // nothing runs before the window thread does
  Loop.ProcessPending();
  EXPECT_EQ(Shown(), "bye");
  EXPECT_EQ(View.Status[2], "Disconnected.");
  EXPECT_EQ(View.GoCaption, "&Go");
  EXPECT_FALSE(Session.Bridge().UploadActive);
  EXPECT_TRUE(Session.Bridge().UploadQueue.empty());
  EXPECT_EQ(ReadFile(Data + "req1.resp"), "[201] Error in Data Transfer.\r\n"); // the copy failed
  EXPECT_FALSE(View.Shrunk);
  EXPECT_FALSE(View.EditorButton);
  EXPECT_TRUE(Session.Bridge().EditorSessionActive); // kept until Go or Stop
}

TEST_F(SessionTest, ChunksShowTheirSizeAndBlinkTheLamp) {
  Connect();
  Receive({"abc",
           "\x9F"
           "open frame",
           "more"});
  EXPECT_EQ(View.ChunkLabel, "4");
  EXPECT_EQ(View.LampHistory, (std::vector<std::uint32_t>{kLampGreen, kLampSilver, kLampGreen}));
  EXPECT_EQ(Shown(), "abc");
}

// The same stream cut anywhere gives the same files and the same terminal text.
TEST_F(SessionTest, StreamCutAtAnyPointGivesTheSameResult) {
  const std::string stream = "login ok\x9B\r\n" + HostFrame("6.9", "q1", {"ITEM.1", "a", "b\r\nc"}) + "mid" +
                             HostFrame("6.8", "q2", {"x"}) + HostFrame("7.1", "q3", {"resp", "", "end"}) +
                             "tail";
  auto run = [&](const std::vector<std::string> &chunks) {
    fs::remove_all(Data);
    fs::create_directories(Data);
    ClearShown();
    Receive(chunks);
    return std::make_pair(FolderContent(Data), Shown());
  };
  Connect();
  const auto whole = run({stream});
  EXPECT_EQ(whole.second, "login ok\x9B\r\nmidtail");
  EXPECT_EQ(whole.first, (std::map<std::string, std::string>{{"ITEM.1", "a\r\nb\r\nc\r\n"},
                                                             {"q1.resp", "[805] 1 item copied\r\n"},
                                                             {"q3.resp", "resp\r\n\r\nend\r\n"}}));
  for (std::size_t cut = 1; cut < stream.size(); ++cut)
    EXPECT_EQ(run({stream.substr(0, cut), stream.substr(cut)}), whole) << "cut at " << cut;
  std::vector<std::string> bytes;
  for (char c : stream)
    bytes.emplace_back(1, c);
  EXPECT_EQ(run(bytes), whole);
}

// Under a UTF-8 profile the bridge reads the stream as the terminal does: characters holding the
// frame start byte reach the screen whole, also cut between chunks, and a frame among them is cut
// out as ever, its characters holding the frame end byte kept whole.
TEST_F(SessionTest, AUtf8HostsCharactersReachTheScreenWholeAroundAFrame) {
  Connect("HOST=d3host\r\nCHARSET=UTF8\r\n");
  TIpVT100EmulatorEx &emulator = Session.Emulator();
  emulator.Buffer().SetCursorPosition(1, 1);
  Receive({"Gr\xC3\xBC\xC3",
           "\x9F"
           "e " +
               HostFrame("7.1", "q1", {"\xD0\x9B\xC4\x9B"}) + "\xF0",
           "\x9F\x98\x80!"});
  EXPECT_EQ(DumpRows(emulator.Buffer(), 1, 1, true), "Gr\xC3\xBC\xC3\x9F"
                                                     "e \xF0\x9F\x98\x80!\n");
  EXPECT_EQ(ReadFile(Data + "q1.resp"), "\xD0\x9B\xC4\x9B\r\n"); // "Лě", whose bytes hold frame ends
}

TEST_F(SessionTest, ProbeWaitsWhileChunksKeepFlowing) {
  Connect("HOST=d3host\r\nVELLIXCHECK=y\r\n");
  Receive({HostFrame("6.8", "a", {})});
  View.OnProcessMessages = [this] { Loop.ProcessPending(); };
  WriteFile(Data + "r1.cmd", Request("read", "X"));

  // The host answers the probe through the reader; only a chunk holding "OK" whole counts.
  std::vector<std::string> answer = {"O", "K\r\n"};
  Link.OnSent = [&](std::string_view bytes) {
    if (bytes.starts_with("Vellix.command"))
      for (const std::string &chunk : answer)
        Link.Receive(chunk);
  };
  Session.Tick();
  EXPECT_EQ(ReadFile(Data + "r1.resp"), "[201] ERROR: Not in Vellix.command.\r\n");
  EXPECT_EQ(Shown(), "OK\r\n");

  answer = {"Vellix.command\r\nOK\r\n"};
  WriteFile(Data + "r2.cmd", Request("read", "X"));
  Link.Sent.clear();
  Session.Tick();
  EXPECT_EQ(Link.Sent, "Vellix.command\r\n\r\n" + Forwarded("r2", "read", "X"));
  EXPECT_EQ(View.Status[1], "Checking connection...");
}

TEST_F(SessionTest, TimerSkipsItsWorkWhileAPollWaits) {
  Connect("HOST=d3host\r\nVELLIXCHECK=y\r\n");
  Receive({HostFrame("6.8", "a", {})});
  WriteFile(Data + "r1.cmd", Request("read", "X"));
  int probes = 0;
  Link.OnSent = [&](std::string_view bytes) { probes += bytes.starts_with("Vellix.command"); };
  View.OnProcessMessages = [this] { Session.Tick(); };
  Session.Tick();
  EXPECT_EQ(probes, 1);
}

TEST_F(SessionTest, TimerFollowsTheSessionAndRunsTheWatchdog) {
  Connect();
  Session.Tick();
  EXPECT_FALSE(View.EditorButton);
  EXPECT_FALSE(View.ConnectToCombo);
  Receive({HostFrame("6.8", "a", {})});
  Session.Bridge().UploadActive = true;
  Session.Bridge().LastUploadActivity = Clock.Now();
  WriteFile(Data + "r1.cmd", Request("read", "X"));
  Session.Tick();
  EXPECT_TRUE(View.EditorButton);
  EXPECT_EQ(Link.Sent, ""); // no poll during an upload
  Clock.Time += std::chrono::seconds(21);
  Session.Tick();
  EXPECT_FALSE(Session.Bridge().UploadActive);
  EXPECT_EQ(Link.Sent, Forwarded("r1", "read", "X"));
}

TEST_F(SessionTest, BoundKeysGoToTheHostAndUnboundOnesAsCharacters) {
  Connect();
  Session.KeyMapTable.At(112, ShiftStateIndex(ssShift)) = "\x1bOP\xff";
  int key = 112;
  Session.KeyDown(key, ssShift);
  EXPECT_EQ(key, 0);
  EXPECT_TRUE(Session.Emulator().KeyHandled);
  Session.KeyPress('p');
  EXPECT_EQ(Link.Sent, "\x1bOP\xff"); // the client doubles 0xFF on the wire, nobody before it

  Session.Emulator().KeyHandled = false; // the emulator clears the mark for a key it sees
  key = 112;
  Session.KeyDown(key, 0);
  EXPECT_EQ(key, 112);
  Session.KeyPress('\r');
  EXPECT_EQ(Link.Sent, "\x1bOP\xff\r\n");

  Session.GoOrStop();
  Link.Sent.clear();
  key = 112;
  Session.KeyDown(key, ssShift);
  Session.KeyPress('a');
  EXPECT_EQ(key, 112);
  EXPECT_EQ(Link.Sent, "");
}

TEST_F(SessionTest, InputTheHostCannotTakeIsRefusedWithAWordInTheStatusBar) {
  Connect();
  Session.KeyMapTable.At(112, 0) = "\x1bOP";
  Link.Room = 3;
  Session.PasteText("abcd");
  EXPECT_EQ(Link.Sent, "");
  EXPECT_EQ(View.Status[2], "Input refused: too much waits for the host.");
  int key = 112;
  Session.KeyDown(key, 0);
  EXPECT_EQ(key, 0); // consumed, not handed to the emulator in its place
  Session.KeyPress('\r');
  EXPECT_EQ(Link.Sent, "\x1bOP");
  Link.Room = 1;
  Session.Emulator().KeyHandled = false;
  Session.KeyPress('x');
  EXPECT_EQ(Link.Sent, "\x1bOP");
  // Room again: input goes out and the status bar says so.
  Link.Room = 100;
  Session.PasteText("line\r\n");
  EXPECT_EQ(Link.Sent, "\x1bOPline\r");
  EXPECT_EQ(View.Status[2], "Connected.");
}

TEST_F(SessionTest, AConnectionCutOffForAHostThatStoppedReadingSaysWhy) {
  Connect();
  Link.Reason = "The host took no data for 30 s, so the connection was closed.";
  Link.HostCloses();
  Loop.ProcessPending();
  EXPECT_EQ(View.Status[2], "Disconnected.");
  EXPECT_EQ(View.Messages, std::vector<std::string>{Link.Reason});
}

TEST_F(SessionTest, APhraseSealedUnderALostKeyIsReportedOncePerProfile) {
  SetSecretKeyFile(Root / "new.key"); // made after the phrase was sealed under another key
  Connect("HOST=d3host\r\nPINPORT=2;enc1:c2VhbGVkLXVuZGVyLWFub3RoZXIta2V5LXRoYXQtaXMtZ29uZQ\r\n");
  ASSERT_EQ(View.Messages.size(), 1u);
  EXPECT_NE(View.Messages[0].find("\"Prod\""), std::string::npos) << View.Messages[0];
  Session.GoOrStop(); // Stop
  Session.GoOrStop(); // Go again: said already
  EXPECT_EQ(View.Messages.size(), 1u);
  SetSecretKeyFile({});
}

TEST_F(SessionTest, KeyBoundToNulAloneSendsOneNul) {
  Connect();
  LoadKeyMapText(Session.KeyMapTable, "KEYMAP_EX-F5=#$000\r\nKEYMAP_EX-F6=a#$000\r\n");
  for (int key : {116, 117})
    Session.KeyDown(key, 0);
  EXPECT_EQ(Link.Sent, std::string("\0a\0", 3));
}

TEST_F(SessionTest, PhraseThatCannotBeUnsealedIsExplainedAfterThePrompt) {
  SetSecretKeyFile(Root / "no-such.key");
  Connect("HOST=d3host\r\nPINPORT=2;enc1:c2VhbGVkIGVsc2V3aGVyZQ\r\n");
  Receive({"12:34:56 ENTER PIN>>"});
  SetSecretKeyFile({});
  EXPECT_EQ(Link.Sent, "");
  EXPECT_EQ(Shown(), "12:34:56 ENTER PIN>>" + std::string(kUnreadablePhraseNotice));
}

TEST_F(SessionTest, NoDataFolderAmongTheProgramsOwnFiles) {
  // A data folder that is a link to the program's folder, or to a folder that holds it.
  fs::remove_all(Data);
  for (const fs::path &target : {fs::path(Root.Path()), fs::path(Root / "..")}) {
    fs::create_directory_symlink(target, Root / "Prod");
    UseProfile("HOST=d3host\r\n");
    EXPECT_EQ(Session.DataFolder(), "") << target;
    fs::remove(Root / "Prod");
  }
  // Titles that name no folder of their own ("." is the program's folder itself).
  for (const std::string title : {".", "", "..", " . "}) {
    WriteFile(Root / (title + ".lwy"), "HOST=d3host\r\n");
    Session.ChooseProfile(title);
    EXPECT_EQ(Session.DataFolder(), "") << '"' << title << '"';
  }
  // Connected under such a title, the host's frames write nothing anywhere.
  Session.GoOrStop();
  const auto before = FolderContent(Root.Path());
  Receive({HostFrame("6.9", "q1", {"Vellix.exe", "#!/bin/sh"}) +
           HostFrame("6.9", "q2", {"Other.lwy", "HOST=x"}) + HostFrame("7.1", "q3", {"y"})});
  EXPECT_EQ(FolderContent(Root.Path()), before);
}

TEST_F(SessionTest, ChunkArrivingWhileAnotherIsHandledWaitsItsTurn) {
  Connect("HOST=d3host\r\nCONNECTMETHOD=1\r\nlogin:=guest<13>\r\n");
  // The auto-login answer goes out in the middle of the first chunk; the host replies at once
  // and the window handles its events before the first chunk has reached the terminal.
  Link.OnSent = [&](std::string_view) {
    Link.Receive("Password:");
    Loop.ProcessPending();
  };
  Receive({"login:"});
  EXPECT_EQ(Shown(), "login:Password:");
  EXPECT_EQ(View.ChunkLabel, "9");
}

TEST_F(SessionTest, ChunksFromAnotherThreadArriveInOrder) {
  Connect();
  std::string expected;
  for (int i = 0; i < 300; ++i)
    expected += std::to_string(i) + ",";
  std::thread reader([this] {
    for (int i = 0; i < 300; ++i)
      Link.Receive(std::to_string(i) + ",");
  });
  EXPECT_TRUE(Loop.RunUntil([&] { return Shown().size() == expected.size(); }, std::chrono::seconds(20)));
  reader.join();
  EXPECT_EQ(Shown(), expected);
  EXPECT_EQ(Session.ChunkCounter, 300 - 2 * 101);
}

struct CaptureCase {
  std::string name;
  bool exists;
  TCaptureAnswer answer;
  bool on;
  std::string content; // of the file after "new" is received
  std::size_t messages;
};

TEST_F(SessionTest, CaptureFileChoices) {
  const CaptureCase cases[] = {
      {"new", false, TCaptureAnswer::Yes, true, "new", 0},
      {"overwrite", true, TCaptureAnswer::Yes, true, "new", 0},
      {"append", true, TCaptureAnswer::No, true, "old:new", 1},
      {"cancel", true, TCaptureAnswer::Cancel, false, "old:", 0},
  };
  Connect();
  for (const CaptureCase &c : cases) {
    const std::string file = Root / (c.name + ".txt");
    if (c.exists)
      WriteFile(file, "old:");
    View.CaptureName = file;
    View.CaptureAnswer = c.answer;
    View.Messages.clear();
    Session.ToggleCapture();
    EXPECT_EQ(Session.CaptureOn, c.on) << c.name;
    EXPECT_EQ(View.CaptureChecked, c.on) << c.name;
    Receive({"n" + HostFrame("6.8", "a", {}) + "ew"});
    EXPECT_EQ(ReadFile(file), c.content) << c.name;
    EXPECT_EQ(View.Messages.size(), c.messages) << c.name;
    if (Session.CaptureOn)
      Session.ToggleCapture();
    EXPECT_FALSE(Session.CaptureOn);
  }
  EXPECT_EQ(View.Messages.size(), 0u);
}

TEST_F(SessionTest, CaptureDialogCancelledOrFileUnwritable) {
  View.CaptureName.reset();
  Session.ToggleCapture();
  EXPECT_FALSE(Session.CaptureOn);
  EXPECT_FALSE(View.CaptureChecked);

  View.CaptureName = Root / "no-such-folder/capture.txt";
  Session.ToggleCapture();
  EXPECT_FALSE(Session.CaptureOn);
  ASSERT_EQ(View.Messages.size(), 1u);
  EXPECT_EQ(View.Messages[0], "File Capture Error :No such file or directory");
}

TEST_F(SessionTest, FrameLeftOpenByALostConnectionIsDroppedOnTheNextConnect) {
  Connect();
  Receive({"a\x9F"
           "half a frame"});
  Link.HostCloses();
  Loop.ProcessPending();
  Session.GoOrStop();
  Receive({"fresh\x9B"
           "text"});
  EXPECT_EQ(Shown(), "afresh\x9B"
                     "text");
}

TEST_F(SessionTest, AnSshProfileConnectsOverSshAndRemembersATypedPasswordWhenAsked) {
  SetSecretKeyFile(Root / "secret.key");
  UseProfile("HOST=d3host\r\nPORT=22\r\nPROTOCOL=ssh\r\nSSHUSER=pick\r\nSSHKEYFILE=/k/id\r\nlogin:=x\r\n");
  Session.TerminalSizeChanged(80, 25);
  Session.GoOrStop();
  EXPECT_EQ(Link.Protocol, TProtocol::Ssh);
  EXPECT_EQ(Link.Login.User, "pick");
  EXPECT_EQ(Link.Login.KeyFile, "/k/id");
  EXPECT_EQ(Link.Login.Password, "");
  EXPECT_TRUE(Link.Login.CanRemember);
  EXPECT_EQ(Link.Columns, 80);
  // The login hands back a typed password with "remember" ticked: it is sealed into the file,
  // and the next Go offers it.
  Link.Login.OnPasswordChoice("s3cret", true);
  const std::string file = ReadFile(Root / "Prod.lwy");
  EXPECT_NE(file.find("SSHPASSWORD=enc1:"), std::string::npos);
  EXPECT_EQ(file.find("s3cret"), std::string::npos);
  EXPECT_NE(file.find("login:=x"), std::string::npos); // the rest of the file as it was
  Session.GoOrStop();
  Session.GoOrStop();
  EXPECT_EQ(Link.Login.Password, "s3cret");
  // Not ticked: the password remembered before goes.
  Link.Login.OnPasswordChoice("other", false);
  EXPECT_EQ(ReadFile(Root / "Prod.lwy").find("SSHPASSWORD"), std::string::npos);
  // The emulator's switch to 132 columns reaches the connection.
  Session.TerminalSizeChanged(132, 25);
  EXPECT_EQ(Link.Columns, 132);
  EXPECT_TRUE(View.Messages.empty());
  SetSecretKeyFile({});
}

// A Go whose protocol the connection in hand does not speak gets a new one, wired as the first
// was: its events reach the session, the bridge and the auto-login write to it, and it is told
// the terminal's size. A connection that speaks the protocol is kept.
TEST_F(SessionTest, AGoGetsAConnectionThatSpeaksItsProfilesProtocol) {
  Link.Speaking = {TProtocol::Telnet};
  std::vector<std::pair<TProtocol, FakeConnection *>> made;
  Session.NewConnection = [&made](TProtocol protocol) {
    auto link = std::make_unique<FakeConnection>();
    link->Speaking = {protocol};
    made.emplace_back(protocol, link.get());
    return link;
  };
  Session.TerminalSizeChanged(100, 30);
  Connect("HOST=d3host\r\nPROTOCOL=ssh\r\nONCONNECT=hello<13>\r\n");
  ASSERT_EQ(made.size(), 1u);
  FakeConnection &ssh = *made[0].second;
  EXPECT_EQ(made[0].first, TProtocol::Ssh);
  EXPECT_EQ(&Session.Connection(), &ssh);
  EXPECT_EQ(ssh.Host, "d3host");
  EXPECT_EQ(ssh.Protocol, TProtocol::Ssh);
  EXPECT_EQ(ssh.Columns, 100);
  EXPECT_EQ(ssh.Rows, 30);
  EXPECT_EQ(ssh.Sent, "hello\r");
  EXPECT_EQ(View.GoCaption, "&Stop");
  ssh.Receive("over ssh");
  Loop.ProcessPending();
  EXPECT_EQ(Shown(), "over ssh");
  Session.AutoLogin().SendScriptText("a");
  Session.Bridge().UploadQueue = {"line"};
  Session.Bridge().SendUploadBatch();
  EXPECT_EQ(ssh.Sent, "hello\raline\r\n\x01.\x02\r\n");

  Session.GoOrStop(); // Stop, then Go again on the same protocol
  Session.GoOrStop();
  EXPECT_EQ(made.size(), 1u);
  Session.GoOrStop();
  UseProfile("HOST=d3host\r\n");
  Session.GoOrStop();
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[1].first, TProtocol::Telnet);
  EXPECT_EQ(made[1].second->Sent, "");
  EXPECT_EQ(View.GoCaption, "&Stop");
}

// What the connection tells of itself while it opens (a configuration line it does not follow)
// is shown on the terminal and in the status bar.
TEST_F(SessionTest, TheConnectionsNoticesAreShownOnTheTerminalAndInTheStatusBar) {
  const std::string note = "~/.ssh/config line 2: LocalForward is not supported; connecting without it.";
  Link.OnConnectCalled = [&] { Link.OnNotice(note); };
  Connect("HOST=d3host\r\nPROTOCOL=ssh\r\n");
  EXPECT_EQ(Shown(), note + "\r\n");
  EXPECT_EQ(View.Status[1], note);
  EXPECT_EQ(View.GoCaption, "&Stop");
}

TEST_F(SessionTest, AConnectCancelledInALoginQuestionLeavesGoAndSaysNothing) {
  UseProfile("HOST=d3host\r\nPROTOCOL=ssh\r\n");
  Link.OnConnectCalled = [] { throw TConnectCancelled(); };
  EXPECT_NO_THROW(Session.GoOrStop());
  EXPECT_EQ(View.GoCaption, "&Go");
  EXPECT_TRUE(View.Messages.empty());
}

} // namespace
} // namespace loomway::testing
