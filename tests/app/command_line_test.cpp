#include "app/command_line.h"
#include "app/version.h"
#include "keymap/key_notation.h"
#include "session_fixture.h"

#include <gtest/gtest.h>

namespace loomway::testing {
namespace {

TCommandLine Line(std::vector<std::string> arguments, bool help = false, bool version = false,
                  std::string error = {}, std::string settingsOf = {}) {
  TCommandLine line;
  line.SettingsOf = std::move(settingsOf);
  line.Arguments = std::move(arguments);
  line.Help = help;
  line.Version = version;
  line.Error = std::move(error);
  return line;
}

TEST(CommandLine, DecidesWhatTheWindowIsAskedToDo) {
  const TempFolder home;
  WriteFile(home / "Prod.lwy", "HOST=d3\r\n");
  WriteFile(home / "Test%3A2.lwy", "HOST=d3\r\n"); // title "Test:2"
  struct Case {
    const char *name;
    TCommandLine line;
    TStartAction action;
    std::string detail; // the profile, the URL's short form, a piece of the message, or the output
  };
  const std::string version = std::string("loomway ") + kLoomwayVersion + "\n";
  const Case cases[] = {
      {"no argument opens the window alone", {}, TStartAction::OpenWindow, ""},
      {"help", Line({}, true), TStartAction::ShowHelp, ""},
      {"help wins over an argument", Line({"Prod"}, true), TStartAction::ShowHelp, ""},
      {"version", Line({}, false, true), TStartAction::ShowVersion, version},
      {"an unknown option", Line({}, false, false, "Unknown option 'bogus'."), TStartAction::Refuse,
       "Unknown option 'bogus'."},
      {"a profile that exists", Line({"Prod"}), TStartAction::ConnectProfile, "Prod"},
      {"a title with an encoded character", Line({"Test:2"}), TStartAction::ConnectProfile, "Test:2"},
      {"a profile that does not exist", Line({"Nope"}), TStartAction::Refuse,
       "no profile named \"Nope\" in " + home.Path()},
      {"titles match in full and in case", Line({"prod"}), TStartAction::Refuse, "\"prod\""},
      {"an empty argument", Line({""}), TStartAction::Refuse, "no profile named \"\""},
      {"a telnet URL", Line({"telnet://pick.example.com"}), TStartAction::ConnectUrl,
       "telnet://pick.example.com"},
      {"a telnet URL with a port", Line({"TELNET://10.0.0.5:2323/"}), TStartAction::ConnectUrl,
       "telnet://10.0.0.5:2323"},
      {"an ssh URL", Line({"ssh://me@host:2222"}), TStartAction::ConnectUrl, "ssh://me@host:2222"},
      {"a bad URL", Line({"telnet://host:99999"}), TStartAction::Refuse, "port"},
      {"two arguments", Line({"Prod", "telnet://host"}), TStartAction::Refuse, "not 2 arguments"},
      {"a URL with a profile's settings", Line({"telnet://host"}, false, false, {}, "Prod"),
       TStartAction::ConnectUrl, "telnet://host"},
      {"settings of a profile that does not exist", Line({"telnet://host"}, false, false, {}, "Nope"),
       TStartAction::Refuse, "no profile named \"Nope\""},
      {"settings without a URL", Line({}, false, false, {}, "Prod"), TStartAction::Refuse, "needs a"},
      {"settings with a profile", Line({"Prod"}, false, false, {}, "Prod"), TStartAction::Refuse,
       "goes with a URL"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int asked = 0;
    const TStartDecision decision = DecideStart(c.line, [&] {
      ++asked;
      return home.Path();
    });
    EXPECT_EQ(decision.Action, c.action);
    switch (c.action) {
    case TStartAction::ConnectProfile: EXPECT_EQ(decision.Profile, c.detail); break;
    case TStartAction::ConnectUrl:
      EXPECT_EQ(HostUrlText(decision.Url), c.detail);
      EXPECT_EQ(decision.SettingsOf, c.line.SettingsOf);
      break;
    case TStartAction::ShowVersion: EXPECT_EQ(decision.Output, c.detail); break;
    case TStartAction::Refuse:
      EXPECT_TRUE(decision.Error.starts_with("loomway: ")) << decision.Error;
      EXPECT_NE(decision.Error.find(c.detail), std::string::npos) << decision.Error;
      EXPECT_TRUE(decision.Error.ends_with("\n"));
      break;
    default: break;
    }
    // The folder is looked at (and so made) only for a profile's name.
    const bool namesProfile = !c.line.Help && !c.line.Version && c.line.Error.empty() &&
                              c.line.Arguments.size() == 1 &&
                              (LooksLikeUrl(c.line.Arguments[0]) != c.line.SettingsOf.empty());
    EXPECT_EQ(asked, namesProfile ? 1 : 0);
  }
}

TEST(CommandLine, ParsesHostUrls) {
  struct Case {
    const char *text;
    const char *scheme, *user, *host;
    int port;
    const char *error; // a piece of the reason; nullptr when the URL is good
  };
  const Case cases[] = {
      {"telnet://host", "telnet", "", "host", 23, nullptr},
      {"telnet://host:", "telnet", "", "host", 23, nullptr},
      {"telnet://h-1.example_x.com:65535/", "telnet", "", "h-1.example_x.com", 65535, nullptr},
      {"telnet://[::1]:2323", "telnet", "", "::1", 2323, nullptr},
      {"telnet://[fe80::1]", "telnet", "", "fe80::1", 23, nullptr},
      {"ssh://host", "ssh", "", "host", 22, nullptr},
      {"ssh://me%5Cdom@host:2222", "ssh", "me\\dom", "host", 2222, nullptr},
      // Every character the URL reads as a separator or an escape, decoded in a user name.
      {"ssh://a%3Ab@h", "ssh", "a:b", "h", 22, nullptr},
      {"ssh://a%3Bb@h", "ssh", "a;b", "h", 22, nullptr},
      {"ssh://a%2Fb@h", "ssh", "a/b", "h", 22, nullptr},
      {"ssh://a%25b@h", "ssh", "a%b", "h", 22, nullptr},
      {"ssh://a%3Fb@h", "ssh", "a?b", "h", 22, nullptr},
      {"ssh://a%23b@h", "ssh", "a#b", "h", 22, nullptr},
      {"ssh://a%40b@h", "ssh", "a@b", "h", 22, nullptr},
      {"ssh://a%5B%5D%20b@h", "ssh", "a[] b", "h", 22, nullptr},
      {"ssh://j%C3%B6rg@h", "ssh", "j\xC3\xB6rg", "h", 22, nullptr},
      {"telnet://", "", "", "", 0, "no host"},
      {"telnet://:23", "", "", "", 0, "no host"},
      {"telnet://host:0", "", "", "", 0, "port"},
      {"telnet://host:65536", "", "", "", 0, "port"},
      {"telnet://host:23x", "", "", "", 0, "port"},
      {"telnet://host:99999999999999999999", "", "", "", 0, "port"},
      {"telnet://host/path", "", "", "", 0, "path"},
      {"telnet://host?x=1", "", "", "", 0, "query"},
      {"telnet://user@host", "", "", "", 0, "no user"},
      {"ssh://me:secret@host", "", "", "", 0, "password"},
      {"ssh://@host", "", "", "", 0, "user name"},
      {"ssh://me%0a@host", "", "", "", 0, "user name"},
      {"ssh://me%4@host", "", "", "", 0, "user name"},
      {"telnet://ho st", "", "", "", 0, "host name"},
      {"telnet://host;rm -rf", "", "", "", 0, "host name"},
      {"telnet://[::1", "", "", "", 0, "IPv6"},
      {"telnet://[g::1]", "", "", "", 0, "IPv6"},
      {"telnet://[::1]x", "", "", "", 0, "port"},
      {"http://host", "", "", "", 0, "telnet://"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    const std::optional<THostUrl> url = ParseHostUrl(c.text, error);
    if (c.error != nullptr) {
      EXPECT_FALSE(url);
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      continue;
    }
    ASSERT_TRUE(url) << error;
    EXPECT_EQ(url->Scheme, c.scheme);
    EXPECT_EQ(url->User, c.user);
    EXPECT_EQ(url->Host, c.host);
    EXPECT_EQ(url->Port, c.port);
    // The short form reads back as the same connection.
    const std::optional<THostUrl> again = ParseHostUrl(HostUrlText(*url), error);
    ASSERT_TRUE(again) << HostUrlText(*url) << ": " << error;
    EXPECT_EQ(again->Scheme, url->Scheme);
    EXPECT_EQ(again->User, url->User);
    EXPECT_EQ(again->Host, url->Host);
    EXPECT_EQ(again->Port, url->Port);
  }
  EXPECT_FALSE(LooksLikeUrl("Prod"));
  EXPECT_FALSE(LooksLikeUrl("://host"));
  EXPECT_FALSE(LooksLikeUrl("my profile: a://b"));
  EXPECT_TRUE(LooksLikeUrl("svn+ssh://host"));
}

// A URL's session speaks as a new profile would, in the locale's character set.
class UrlSessionTest : public SessionTest {
protected:
  void SetUp() override {
    SessionTest::SetUp();
    for (const char *name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      if (const char *value = std::getenv(name))
        saved_.emplace_back(name, value);
      unsetenv(name);
    }
    setenv("LANG", "de_DE.UTF-8", 1);
  }
  void TearDown() override {
    for (const char *name : {"LC_ALL", "LC_CTYPE", "LANG"})
      unsetenv(name);
    for (const auto &[name, value] : saved_)
      setenv(name.c_str(), value.c_str(), 1);
    SessionTest::TearDown();
  }

private:
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(UrlSessionTest, TheLocaleNamesTheCharacterSet) {
  struct Case {
    const char *all, *ctype, *lang;
    THostCharSet expected;
  } const cases[] = {
      {"", "", "de_DE.UTF-8", THostCharSet::Utf8},        {"", "", "en_US.utf8", THostCharSet::Utf8},
      {"", "", "de_DE.ISO-8859-1", THostCharSet::Latin1}, {"C", "", "en_US.UTF-8", THostCharSet::Latin1},
      {"", "C.UTF-8", "C", THostCharSet::Utf8},           {"", "", "", THostCharSet::Latin1},
  };
  for (const Case &c : cases) {
    setenv("LC_ALL", c.all, 1);
    setenv("LC_CTYPE", c.ctype, 1);
    setenv("LANG", c.lang, 1);
    EXPECT_EQ(LocaleCharSet(), c.expected) << c.all << "|" << c.ctype << "|" << c.lang;
  }
}

TEST_F(UrlSessionTest, AUrlConnectsWithAProfileOfItsOwnThatIsNeverSaved) {
  // A profile file that happens to carry the URL's title is not read.
  WriteFile(Root / "telnet%3A%2F%2Fd3host%3A2323.lwy", "HOST=elsewhere\r\nONCONNECT=oops\r\n");
  UseProfile("HOST=prod\r\nKEYMAP_EX-F5=#$027[15~\r\n");
  ASSERT_FALSE(KeyMapToText(Session.KeyMapTable).empty());
  std::string error;
  UseUrlProfile(Session, *ParseHostUrl("telnet://d3host:2323", error));
  EXPECT_EQ(Session.CurrentProfile->Title, "telnet://d3host:2323");
  EXPECT_EQ(Session.CurrentProfile->Lines,
            (std::vector<std::string>{"HOST=d3host", "PORT=2323", "VT100KEYS=y", "CHARSET=UTF8"}));
  EXPECT_EQ(KeyMapToText(Session.KeyMapTable), "");
  Session.GoOrStop();
  EXPECT_EQ(Link.Host, "d3host");
  EXPECT_EQ(Link.Port, 2323);
  EXPECT_EQ(Link.Sent, "");
  EXPECT_EQ(ReadFile(Root / "telnet%3A%2F%2Fd3host%3A2323.lwy"), "HOST=elsewhere\r\nONCONNECT=oops\r\n");
}

TEST_F(UrlSessionTest, AUrlWithAProfilesSettingsTakesNothingOfWhereOrHowItLogsIn) {
  WriteFile(Root / "Prod.lwy", "HOST=prod\r\nPORT=99\r\nCONNECTMETHOD=1\r\nONCONNECT=LOGTO PROD\r\n"
                               "PINPORT=1;\r\nPROTOCOL=ssh\r\nSSHUSER=produser\r\nSSHKEYFILE=/k/id\r\n"
                               "SSHPASSWORD=sealed\r\nVT100KEYS=N\r\nCHARSET=LATIN1\r\nPRINTTO=folder\r\n"
                               "PRINTFOLDER=/srv/p\r\nKEYMAP_EX-F5=#$027[15~\r\nlogin:=produser<13>\r\n"
                               "Password:=secret<13>\r\n");
  std::string error;
  UseUrlProfile(Session, *ParseHostUrl("telnet://d3host:2323", error), "Prod");
  EXPECT_EQ(Session.CurrentProfile->Lines,
            (std::vector<std::string>{"PORT=2323", "HOST=d3host", "PRINTTO=folder", "PRINTFOLDER=/srv/p",
                                      "VT100KEYS=N", "CHARSET=LATIN1", "KEYMAP_EX-F5=#$027[15~"}));
  EXPECT_NE(KeyMapToText(Session.KeyMapTable), "");
  Session.GoOrStop();
  EXPECT_EQ(Link.Host, "d3host");
  EXPECT_EQ(Link.Protocol, TProtocol::Telnet);
  Receive({"login: ", "Password: "});
  EXPECT_EQ(Link.Sent, "");

  UseUrlProfile(Session, *ParseHostUrl("ssh://me@d3host", error), "Prod");
  EXPECT_EQ(Session.CurrentProfile->GetSshUser(), "me");
  EXPECT_EQ(Session.CurrentProfile->GetSshKeyFile(), "/k/id");
  EXPECT_FALSE(Session.CurrentProfile->HasSshPassword());
}

TEST_F(UrlSessionTest, AnSshUrlConnectsOverSshAsItsUserAndRemembersNothing) {
  std::string error;
  UseUrlProfile(Session, *ParseHostUrl("ssh://me@d3host", error));
  EXPECT_EQ(Session.CurrentProfile->Lines,
            (std::vector<std::string>{"HOST=d3host", "PORT=22", "VT100KEYS=y", "CHARSET=UTF8", "PROTOCOL=ssh",
                                      "SSHUSER=me"}));
  Session.GoOrStop();
  EXPECT_EQ(Link.Protocol, TProtocol::Ssh);
  EXPECT_EQ(Link.Login.User, "me");
  EXPECT_FALSE(Link.Login.CanRemember); // no file to keep a password in
  EXPECT_EQ(Link.Port, 22);
}

} // namespace
} // namespace loomway::testing
