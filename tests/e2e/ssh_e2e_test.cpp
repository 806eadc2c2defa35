// The session over SSH, end to end: a real sshd on 127.0.0.1 whose forced command is the demo
// host on its standard input and output. The receive path (frames, uploads, auto-login for the
// database's own logon, capture) runs on SSH chunks as on telnet ones.
#include "e2e_fixture.h"

#include "fakes/fake_ssh_prompts.h"
#include "platform/ssh_client.h"
#include "support/sshd_log.h"
#include "support/sshd_process.h"

namespace loomway::testing {
namespace {

namespace fs = std::filesystem;

// SSH variant of the fixture: the base gets an SSH client wired to Prompts, and the constructor
// points every SSH lookup that would reach the real user's setup at the temporary Home instead.
class SshE2eTest : public E2eTest {
protected:
  SshE2eTest() : E2eTest(NewHostClient(TProtocol::Ssh, &Prompts)) {
    ::mkdir((Home / ".ssh").c_str(), 0700);
    TSshEnvironment &env = Ssh().Environment;
    env.Home = Home.Path().substr(0, Home.Path().size() - 1);
    env.LocalUser = "root";
    env.SshFolder = Home / ".ssh";
    // With no agent socket and a missing system config, only the files placed under Home take part
    // in the login.
    env.AgentSocket.clear();
    env.SystemConfig = Home / "no-system-config";
    env.SystemKnownHosts.clear();
  }
  // CannotRun returns an empty string when sshd can be started here; any other text is the reason
  // the test is skipped.
  void SetUp() override {
    if (const std::string why = SshdProcess::CannotRun(); !why.empty())
      GTEST_SKIP() << why;
  }
  void TearDown() override { ShowSshdLogOnFailure(Server.get()); }

  // This cast holds because the constructor always hands the base an SSH client.
  TSshClient &Ssh() { return static_cast<TSshClient &>(Session.Connection()); }

  // Starts sshd running the demo host with these flags for every login, trusts its key, and
  // connects with an SSH profile of these lines (host, port, protocol, user and key added).
  void ConnectSsh(const std::vector<std::string> &hostFlags, const std::string &profile,
                  bool trusted = true) {
    // Flags are joined with single spaces and no quoting, so a flag containing a space would split
    // into two words for the forced command.
    std::string command = std::string(LOOMWAY_BINARY_DIR) + "/tools/demo-host/loomway-demo-host --stdio";
    for (const std::string &flag : hostFlags)
      command += " " + flag;
    SshdProcess::Options options;
    options.ForceCommand = command;
    Server = std::make_unique<SshdProcess>(options);
    Server->Authorize(MakeKeyFile(Home / "id_demo"));
    // With trusted false, known_hosts is left unwritten, so the client must put the host-key
    // question to Prompts.
    if (trusted)
      WriteTextFile(Home / ".ssh/known_hosts", Server->KnownHostsLine() + "\n");
    WriteFile(Root / "Demo.lwy", "HOST=127.0.0.1\r\nPORT=" + std::to_string(Server->Port()) +
                                     "\r\nPROTOCOL=ssh\r\nSSHUSER=root\r\nSSHKEYFILE=" + (Home / "id_demo") +
                                     "\r\n" + profile);
    Session.ChooseProfile("Demo");
    Session.GoOrStop();
  }

  TempFolder Home;
  FakeSshPrompts Prompts;
  std::unique_ptr<SshdProcess> Server;
};

// The telnet tests' NumberedLines lives in another file's unnamed namespace, so this copy does not
// clash with it.
std::string NumberedLines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i)
    text += "item line " + std::to_string(i) + "\r\n";
  return text;
}

TEST_F(SshE2eTest, TheDatabaseLogonAfterTheSshLoginRunsOnAutoLogin) {
  ConnectSsh({"--pinport", "1", "--pin-time", "12:34:56"},
             "CONNECTMETHOD=1\r\nPINPORT=1;\r\nlogin:=demo<13>\r\nPassword:=demo<13>\r\n");
  ASSERT_EQ(View.Status[2], "Connected.");
  ASSERT_TRUE(WaitForText("Welcome, demo.")) << Shown();
  EXPECT_NE(Shown().find("PIN accepted."), std::string::npos);
  Type("WHO\r");
  EXPECT_TRUE(WaitForText("1 demo vt100\r\n")) << Shown();
  // kLampFace is the colour FakeView starts with; the lamp having left it shows the SSH chunks
  // changed the lamp as telnet chunks do.
  EXPECT_NE(View.Lamp, kLampFace);
  EXPECT_FALSE(View.ChunkLabel.empty());
}

TEST_F(SshE2eTest, AnItemFrameIsWrittenAndAnUploadOf120LinesConfirmed) {
  ConnectSsh({"--no-login", "--frame-pieces", "4"}, "");
  StartEditorVerb();
  WriteFile(Data + "r1.cmd", Request("read", "MARKS"));
  ASSERT_TRUE(WaitForFile("r1.resp"));
  EXPECT_EQ(ReadFile(Data + "r1.resp"), "[805] 1 item copied\r\n");
  // 8-bit bytes, 0xFF among them, arrive unchanged: no telnet rules on this path.
  const std::string marks = ReadFile(Data + "MARKS");
  EXPECT_NE(marks.find('\xFF'), std::string::npos);
  // Over telnet a 0xFF byte travels doubled; here no pair may appear, because nothing on the SSH
  // path escapes it.
  EXPECT_EQ(marks.find("\xFF\xFF"), std::string::npos);

  // That makes 120 lines, the last one three 0xFF bytes, so the byte count the host checks depends
  // on each 0xFF being sent once.
  WriteFile(Data + "UP1", NumberedLines(119) + std::string(3, '\xFF') + "\r\n");
  WriteFile(Data + "c1.cmd", Request("copy", "WinVellixData UP1 (o) TO UP1"));
  ASSERT_TRUE(WaitForFile("c1.resp", 20));
  EXPECT_EQ(ReadFile(Data + "c1.resp"), "[805] 1 item copied\r\n");
  fs::remove(Data + "UP1");
  WriteFile(Data + "c2.cmd", Request("read", "UP1"));
  ASSERT_TRUE(WaitForFile("c2.resp"));
  EXPECT_EQ(ReadFile(Data + "UP1"), NumberedLines(119) + std::string(3, '\xFF') + "\r\n");
}

TEST_F(SshE2eTest, TheServerClosingInTheMiddleOfAFrame) {
  ConnectSsh({"--no-login", "--close-in-frame"}, "");
  StartEditorVerb();
  WriteFile(Data + "f1.cmd", Request("read", "BIG"));
  ASSERT_TRUE(PollUntil([&] { return View.Status[2] == "Disconnected."; }));
  EXPECT_EQ(View.GoCaption, "&Go");
  // The frame is left open after the close, and neither the item file nor a response is written
  // for the unfinished read.
  EXPECT_TRUE(Session.Bridge().InFrame);
  EXPECT_FALSE(fs::exists(Data + "BIG"));
  EXPECT_FALSE(fs::exists(Data + "f1.resp"));
}

TEST_F(SshE2eTest, AnUnknownHostIsAskedAboutAndRememberedInKnownHosts) {
  Prompts.HostKeyAnswer = THostKeyAnswer::ConnectAndRemember;
  ConnectSsh({"--no-login"}, "", false);
  // A key absent from known_hosts leads to exactly one question, whose text carries the key's
  // fingerprint.
  ASSERT_EQ(Prompts.HostKeyQuestions.size(), 1u);
  EXPECT_NE(Prompts.HostKeyQuestions[0].find("ED25519 key fingerprint is SHA256:"), std::string::npos);
  ASSERT_TRUE(WaitForText("Welcome"));
  // This first GoOrStop disconnects; the second at the next call reconnects, and the count of
  // questions must still be one.
  Session.GoOrStop();
  EXPECT_NE(ReadTextFile(Home / ".ssh/known_hosts").find(Server->HostKeyLine), std::string::npos);
  // Known now: nothing is asked the next time.
  Session.GoOrStop();
  EXPECT_EQ(Prompts.HostKeyQuestions.size(), 1u);
  EXPECT_TRUE(WaitForText("Welcome"));
}

TEST_F(SshE2eTest, CancellingTheHostKeyQuestionLeavesGoAndSaysNothing) {
  Prompts.HostKeyAnswer = THostKeyAnswer::Cancel;
  ConnectSsh({"--no-login"}, "ONCONNECT=ECHO hello<13>\r\n", false);
  // A cancelled question returns the caption to Go with no message box and no connection.
  EXPECT_EQ(Prompts.HostKeyQuestions.size(), 1u);
  EXPECT_EQ(View.GoCaption, "&Go");
  EXPECT_TRUE(View.Messages.empty());
  EXPECT_FALSE(Session.Connection().Connected());
}

} // namespace
} // namespace loomway::testing
