// Connecting, the on-connect text, auto-login pairs, PinPort answers and disconnects.
#include <arpa/inet.h>

#include "e2e_fixture.h"
#include "pinport/pinport.h"
#include "platform/loopback_server.h"

namespace loomway::testing {
namespace {

TEST_F(E2eTest, OnConnectTextRunsACommand) {
  Connect({"--no-login"}, "ONCONNECT=ECHO first words<13>\r\n");
  EXPECT_EQ(View.Status[2], "Connected.");
  EXPECT_EQ(View.GoCaption, "&Stop");
  EXPECT_TRUE(WaitForText("first words\r\n"));
  Session.GoOrStop();
  EXPECT_EQ(View.Status[2], "NOT connected.");
  EXPECT_EQ(Shown().substr(Shown().size() - 15), "Disconnected.\r\n");
}

TEST_F(E2eTest, AutoLoginAnswersTheLoginPrompts) {
  Connect({}, "CONNECTMETHOD=1\r\nlogin:=demo<13>\r\nPassword:=demo<13>\r\n");
  EXPECT_TRUE(WaitForText("Welcome, demo."));
  EXPECT_TRUE(Session.AutoLogin().AutoLoginList.empty());
}

TEST_F(E2eTest, PinPortPromptIsAnsweredForBothVersions) {
  struct Case {
    std::vector<std::string> flags;
    std::string profile;
  } cases[] = {
      {{"--no-login", "--pinport", "1"}, "PINPORT=1;\r\n"},
      {{"--no-login", "--pinport", "2", "--phrase", "shared words"}, "PINPORT=2;shared words\r\n"},
  };
  for (const Case &c : cases) {
    ClearShown();
    Connect(c.flags, c.profile);
    EXPECT_TRUE(WaitForText("PIN accepted.")) << c.profile << Shown();
    Session.GoOrStop();
  }
}

TEST_F(E2eTest, ConnectionSpeaksOnlyForTheProfileChosenAtGo) {
  // Host A's queue is full, so the connect to it waits; meanwhile B is chosen.
  LoopbackServer a(0), b;
  const int queued = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(a.Port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(queued, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  const auto profile = [](int port, const std::string &name, int pinPort) {
    return "HOST=127.0.0.1\r\nPORT=" + std::to_string(port) + "\r\nONCONNECT=hello-from-" + name +
           "<13>\r\nCONNECTMETHOD=1\r\nlogin:=" + name + "<13>\r\nPassword:=" + name +
           "secret<13>\r\nPINPORT=" + std::to_string(pinPort) + ";" + name + "phrase\r\n";
  };
  WriteFile(Root / "A.lwy", profile(a.Port(), "alice", 1));
  WriteFile(Root / "B.lwy", profile(b.Port(), "bob", 2));
  Session.ChooseProfile("A");
  bool chosen = false;
  View.OnProcessMessages = [&] {
    if (!chosen) {
      chosen = true;
      Session.ChooseProfile("B");
      a.Accept(); // the queue frees up: the connect gets through at its next try
      a.CloseClient();
    }
    Loop.ProcessPending();
  };
  Session.GoOrStop();
  ASSERT_TRUE(chosen);
  ASSERT_EQ(View.GoCaption, "&Stop");
  ::close(queued);
  a.Accept();
  // A's prompts get A's answers, each as the host sends the prompt.
  std::string sent = a.Read(std::string("hello-from-alice\r").size());
  for (const std::string prompt : {"login:", "Password:", "12:34:56 ENTER PIN>>"}) {
    a.Send(prompt);
    Loop.RunUntil([] { return false; }, std::chrono::milliseconds(300));
    sent += a.ReadFor(100);
  }
  EXPECT_EQ(sent,
            "hello-from-alice\ralice\ralicesecret\r" + std::to_string(PinPortV1Answer("12:34:56")) + "\r\n");
  EXPECT_THROW(b.Accept(100), std::runtime_error);
  // The choice still matters for what comes next: its key map now, its host at the next Go.
  EXPECT_EQ(Session.CurrentProfile->Title, "B");
  EXPECT_EQ(Session.DataFolder(), Root / "A/");
  View.OnProcessMessages = [this] { Loop.ProcessPending(); };
}

TEST_F(E2eTest, HostClosingTheConnection) {
  Connect({"--no-login"}, "");
  Type("OFF\r");
  EXPECT_TRUE(WaitFor([&] { return View.Status[2] == "Disconnected."; }));
  EXPECT_EQ(View.GoCaption, "&Go");
  Session.Tick();
  EXPECT_TRUE(View.ConnectToCombo);
}

} // namespace
} // namespace loomway::testing
