// The auto-login engine: send texts turned into bytes, expect/send pairs fired in list order,
// the PinPort prompt answered, and the kept text bounded.
#include <gtest/gtest.h>

#include "fakes/session_fakes.h"
#include "pinport/pinport.h"
#include "platform/secret_store.h"
#include "profiles/auto_login.h"
#include "support/temp_folder.h"

namespace loomway::testing {
namespace {

TEST(ScriptTextBytesTest, TokensAndTextThatOnlyLooksLikeThem) {
  const std::pair<std::string, std::string> cases[] = {
      {"guest<13>", "guest\r"},
      {"<27>[2J", "\x1b[2J"},
      {"a<b", "a<b"},
      {"<1x>", "<1x>"},
      {"<>", "<>"},
      {"5>3", "5>3"},
      {"<<13>", "\r"},
      {"abc<12", "abc"},
      {"<300>", ","},
      {"<256>", std::string(1, '\0')},
      {"<2147483648>", "<2147483648>"},
      {"<007>x", "\x07x"},
      {"", ""},
  };
  for (const auto &[text, bytes] : cases)
    EXPECT_EQ(ScriptTextBytes(text), bytes) << text;
}

class AutoLoginTest : public ::testing::Test {
protected:
  AutoLoginTest() { Link.IsConnected = true; }

  // Starts a connection of a profile with these lines, as Go and the connect events do.
  void Start(std::vector<std::string> lines) {
    Profile.Lines = std::move(lines);
    Engine.PinPortPending = Profile.GetPinPortVersion();
    Engine.AutoLoginText.clear();
    Engine.StartAutoLogin(Profile);
  }
  void Receive(const std::string &chunk) { Engine.ProcessAutoLogin(chunk, Profile); }

  TempFolder Folder;
  TLoomwaySetting Profile{"host", Folder.Path()};
  FakeConnection Link;
  TAutoLoginEngine Engine{Link};
};

TEST_F(AutoLoginTest, PairsFireInListOrderOncePerChunk) {
  Start({"CONNECTMETHOD=1", "Password:=secret<13>", "login:=guest<13>"});
  Receive("welcome\r\nlogin: ");
  EXPECT_EQ(Link.Sent, "guest\r");
  Receive("Pass");
  EXPECT_EQ(Link.Sent, "guest\r");
  Receive("word: "); // split over two chunks
  EXPECT_EQ(Link.Sent, "guest\rsecret\r");
  EXPECT_TRUE(Engine.AutoLoginList.empty());
  Receive("login: ");
  EXPECT_EQ(Link.Sent, "guest\rsecret\r"); // each pair fires once
}

TEST_F(AutoLoginTest, TextAfterAMatchIsSearchedWithTheNextChunk) {
  Start({"CONNECTMETHOD=1", "login:=guest<13>", "Password:=secret<13>"});
  Receive("login: Password: ");
  EXPECT_EQ(Link.Sent, "guest\r");
  Receive("x");
  EXPECT_EQ(Link.Sent, "guest\rsecret\r");
}

TEST_F(AutoLoginTest, MatchDropsTheTextBeforeIt) {
  Start({"CONNECTMETHOD=1", "Password:=secret<13>", "login:=guest<13>"});
  Receive("login: Password: ");
  Receive("x");
  EXPECT_EQ(Link.Sent, "secret\r");
}

TEST_F(AutoLoginTest, OddPairs) {
  // An empty send text fires and sends nothing; a blank expect fires on the first blank; a line
  // without "=" and an empty expect never fire.
  Start({"CONNECTMETHOD=1", "=never", "no equals sign", "go:=", " =<65>"});
  Receive("go: now");
  EXPECT_EQ(Link.Sent, "");
  EXPECT_EQ(Engine.AutoLoginList.size(), 3u);
  Receive(".");
  EXPECT_EQ(Link.Sent, "A");
}

TEST_F(AutoLoginTest, AutoLoginOffKeepsNothing) {
  Start({"CONNECTMETHOD=0", "login:=guest<13>"});
  Receive("login: ");
  EXPECT_EQ(Link.Sent, "");
  EXPECT_EQ(Engine.AutoLoginText, "");
}

TEST_F(AutoLoginTest, PinPromptIsAnsweredOnceFromItsTimeStamp) {
  Start({"PINPORT=1;", "CONNECTMETHOD=1", "PIN>>=never<13>"});
  Receive("12:34:56 ENTER PI");
  Receive("N>> ");
  const std::string answer = std::to_string(PinPortV1Answer("12:34:56")) + "\r\n";
  // The prompt empties the text before the pairs are tried, so "PIN>>" does not fire here.
  EXPECT_EQ(Link.Sent, answer);
  EXPECT_EQ(Engine.PinPortPending, 0);
  Receive("12:34:56 ENTER PIN>>");
  EXPECT_EQ(Link.Sent, answer + "never\r");
}

TEST_F(AutoLoginTest, PinTimeStampAtTheVeryStartAndVersionTwo) {
  Start({"PINPORT=2;phrase"});
  Receive("1:2 ENTER PIN>>");
  EXPECT_EQ(Link.Sent, PinPortV2Answer("1:2 ENTE", "phrase") + "\r\n");
}

TEST_F(AutoLoginTest, PhraseSealedForAnotherAccountIsExplainedNotAnswered) {
  // A profile copied from another user: its phrase was sealed under their key.
  SetSecretKeyFile(Folder / "theirs.key");
  TLoomwaySetting theirs("copied", Folder.Path());
  theirs.SetPinPort("2;their phrase");
  SetSecretKeyFile(Folder / "ours.key");
  Start({"PINPORT=" + theirs.GetPinPort()});
  Receive("12:34:56 ENTER PIN>>");
  SetSecretKeyFile({});
  EXPECT_EQ(Link.Sent, "");
  EXPECT_EQ(Engine.PinPortPending, 0);
  EXPECT_EQ(Engine.TakeNotice(), kUnreadablePhraseNotice);
  EXPECT_EQ(Engine.TakeNotice(), "");
}

TEST_F(AutoLoginTest, StopEndsThePairsButNotThePinAnswer) {
  Start({"PINPORT=1;", "CONNECTMETHOD=1", "login:=guest<13>"});
  Engine.StopAutoLogin();
  Receive("login: 00:00:07 ENTER PIN>>");
  EXPECT_EQ(Link.Sent, std::to_string(PinPortV1Answer("00:00:07")) + "\r\n");
}

TEST_F(AutoLoginTest, KeptTextStaysBoundedAndStillMatchesAcrossChunks) {
  const std::string expect(100, 'p');
  Start({"PINPORT=1;", "CONNECTMETHOD=1", expect + "=done"});
  const std::string noise(1000, 'x');
  for (int i = 0; i < 1000; ++i)
    Receive(noise);
  EXPECT_LE(Engine.AutoLoginText.size(), expect.size() + TAutoLoginEngine::kTrimSlack + noise.size());
  Receive(expect.substr(0, 99));
  for (int i = 0; i < 10; ++i)
    Receive(""); // empty chunks change nothing
  Receive("p");
  EXPECT_EQ(Link.Sent, "done");
  Receive(noise + "10:20:30 ENTER P");
  Receive("IN>>");
  EXPECT_EQ(Link.Sent, "done" + std::to_string(PinPortV1Answer("10:20:30")) + "\r\n");
}

TEST_F(AutoLoginTest, NothingIsSentWhileDisconnected) {
  Link.IsConnected = false;
  Start({"PINPORT=1;", "CONNECTMETHOD=1", "login:=guest<13>"});
  Engine.SendScriptText("x<13>");
  Receive("login: 00:00:07 ENTER PIN>>");
  EXPECT_EQ(Link.Sent, "");
}

} // namespace
} // namespace loomway::testing
