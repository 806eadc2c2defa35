// Connecting, the on-connect text, auto-login pairs, PinPort answers and disconnects.
#include "e2e_fixture.h"

namespace loomway::testing {
namespace {

TEST_F(E2eTest, OnConnectTextRunsACommand) {
  Connect({"--no-login"}, "ONCONNECT=ECHO first words<13>\r\n");
  EXPECT_EQ(View.Status[2], "Connected.");
  EXPECT_EQ(View.GoCaption, "&Stop");
  EXPECT_TRUE(WaitForText("first words\r\n"));
  Session.Button1Click();
  EXPECT_EQ(View.Status[2], "NOT connected.");
  EXPECT_EQ(View.TerminalText.substr(View.TerminalText.size() - 15), "Disconnected.\r\n");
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
    View.TerminalText.clear();
    Connect(c.flags, c.profile);
    EXPECT_TRUE(WaitForText("PIN accepted.")) << c.profile << View.TerminalText;
    Session.Button1Click();
  }
}

TEST_F(E2eTest, HostClosingTheConnection) {
  Connect({"--no-login"}, "");
  Type("OFF\r");
  EXPECT_TRUE(WaitFor([&] { return View.Status[2] == "Disconnected."; }));
  EXPECT_EQ(View.GoCaption, "&Go");
  Session.Timer1Timer();
  EXPECT_TRUE(View.ConnectToCombo);
}

} // namespace
} // namespace loomway::testing
