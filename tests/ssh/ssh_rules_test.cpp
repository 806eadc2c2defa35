// The SSH login's decisions without a server: ~/.ssh/config, known_hosts, the fingerprint text,
// what a key file holds and the order of the ways in.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/ssh_auth.h"
#include "platform/ssh_config.h"
#include "platform/ssh_known_hosts.h"
#include "ssh/public_key.h"
#include "support/sshd_process.h"

namespace loomway::testing {
namespace {

TEST(SshPatterns, MatchAsOpenSshGlobsDo) {
  EXPECT_TRUE(MatchSshPattern("pick.example.com", "*.example.com"));
  EXPECT_TRUE(MatchSshPattern("PICK1", "pick?"));
  EXPECT_TRUE(MatchSshPattern("a", "*"));
  EXPECT_FALSE(MatchSshPattern("pick10", "pick?"));
  EXPECT_FALSE(MatchSshPattern("example.com", "*.example.com"));
  // Wildcard characters in the text itself are plain characters there.
  const struct {
    const char *text, *pattern;
    bool matches;
  } cases[] = {
      {"*x", "*", true},  {"a*b", "a*", true}, {"a*b", "*b", true}, {"**", "*?", true},
      {"a?", "a?", true}, {"*", "?", true},    {"*", "a*", false},  {"a*b", "a*c", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(MatchSshPattern(c.text, c.pattern), c.matches) << c.text << " " << c.pattern;
  EXPECT_EQ(MatchSshPatternList("db1", {"db*", "!db1"}), -1);
  EXPECT_EQ(MatchSshPatternList("db2", {"db*", "!db1"}), 1);
  EXPECT_EQ(MatchSshPatternList("web", {"db*", "!db1"}), 0);
  EXPECT_EQ(MatchSshPatternList("db2", {"!db1"}), 0); // a negation alone matches nothing
}

TEST(SshConfig, ReadsBlocksInOrderFirstValueWinsAndIncludesInPlace) {
  const TempFolder home;
  WriteTextFile(home / "extra.conf", "Host pick\n  Port 2200\n  IdentityFile ~/.ssh/from_include\n");
  WriteTextFile(home / "config", "# comment\n"
                                 "Host pick !pickle\n"
                                 "  HostName=%h.example.com\n"
                                 "  User \"db admin\"\n"
                                 "Include " +
                                     (home / "*.conf") +
                                     "\n"
                                     "Host *\n"
                                     "  User nobody\n"
                                     "  Port 22\n"
                                     "  IdentityFile ~/.ssh/id_%r_%h\n"
                                     "  HashKnownHosts yes\n"
                                     "Match host pick.example.com\n"
                                     "  HostKeyAlias pickalias\n"
                                     "Match exec \"true\"\n"
                                     "  IdentitiesOnly yes\n");
  const TSshConfigContext context{"/home/me", "me"};
  const TSshHostConfig pick = ReadSshConfig("pick", {home / "config", home / "missing"}, context);
  EXPECT_EQ(pick.HostName, "pick.example.com");
  EXPECT_EQ(pick.User, "db admin");
  EXPECT_EQ(pick.Port, 2200);
  EXPECT_EQ(pick.IdentityFiles,
            (std::vector<std::string>{"/home/me/.ssh/from_include", "/home/me/.ssh/id_%r_%h"}));
  EXPECT_TRUE(pick.HashKnownHosts);
  EXPECT_EQ(pick.HostKeyAlias, "pickalias");
  EXPECT_FALSE(pick.IdentitiesOnly); // a Match this reader cannot judge is passed over
  EXPECT_EQ(ExpandSshTokens(pick.IdentityFiles[1], context, pick.HostName, pick.User, 2200, "pick"),
            "/home/me/.ssh/id_db admin_pick.example.com");

  const TSshHostConfig pickle = ReadSshConfig("pickle", {home / "config"}, context);
  EXPECT_EQ(pickle.HostName, "pickle");
  EXPECT_EQ(pickle.User, "nobody");
  EXPECT_EQ(pickle.Port, 22);
}

// Keywords that change where or how the connection goes and that are not followed are named
// with their file and line, once each and as their first value for the host settles them; a
// route keyword is marked so the connection stops.
TEST(SshConfig, NamesEveryKeywordThatIsNotFollowedWhereItWasFound) {
  const TempFolder home;
  const TSshConfigContext context{home.Path().substr(0, home.Path().size() - 1), "me"};
  const struct {
    const char *name;
    std::string text;
    std::vector<std::string> messages;
  } cases[] = {
      {"a jump host",
       "Host pick\n  ProxyJump jump.example.com\n",
       {"~/config line 2: ProxyJump is not supported; not connecting without it."}},
      {"a proxy command, in another host's block too",
       "Host other\n  LocalForward 1 x:1\nHost pick\n  ProxyCommand nc %h %p\n",
       {"~/config line 4: ProxyCommand is not supported; not connecting without it."}},
      {"forwards and algorithms, each once",
       "Host *\n  LocalForward 8080 db:80\n  LocalForward 8081 db:81\n  HostKeyAlgorithms +ssh-rsa\n"
       "  forwardagent yes\n",
       {"~/config line 2: LocalForward is not supported; connecting without it.",
        "~/config line 4: HostKeyAlgorithms is not supported; connecting without it.",
        "~/config line 5: ForwardAgent is not supported; connecting without it."}},
      {"a first none or no turns the keyword off",
       "Host pick\n  ProxyJump none\n  ForwardAgent no\nHost *\n  ProxyJump dead.example.com\n  ForwardAgent "
       "yes\n",
       {}},
      {"a Match this reader cannot judge",
       "Match exec \"true\"\n  ProxyJump x\n",
       {"~/config line 1: Match exec is not supported; connecting without it."}},
      {"what is followed, or asks for what is done anyway, is not named",
       "Host pick\n  HostName db\n  Port 2200\n  User u\n  PasswordAuthentication yes\n"
       "  StrictHostKeyChecking ask\n  ServerAliveInterval 0\n  SendEnv LANG LC_*\n",
       {}},
      {"what asks for something else is named",
       "Host pick\n  PasswordAuthentication no\n  StrictHostKeyChecking accept-new\n  RequestTTY no\n",
       {"~/config line 2: PasswordAuthentication is not supported; connecting without it.",
        "~/config line 3: StrictHostKeyChecking is not supported; connecting without it.",
        "~/config line 4: RequestTTY is not supported; connecting without it."}},
  };
  for (const auto &c : cases) {
    WriteTextFile(home / "config", c.text);
    std::vector<std::string> messages;
    for (const TSshUnfollowed &item : ReadSshConfig("pick", {home / "config"}, context).Unfollowed)
      messages.push_back(item.Message());
    EXPECT_EQ(messages, c.messages) << c.name;
  }
}

// Includes that would repeat without end, or nearly so, end the reading with an error naming
// the file, as `ssh` refuses them ("Too many recursive configuration includes").
TEST(SshConfig, IncludesThatRepeatAreRefusedAtOnce) {
  const TempFolder home;
  const auto error = [&home](const std::string &top) {
    try {
      ReadSshConfig("h", {home / top}, {});
    } catch (const std::runtime_error &e) {
      return std::string(e.what());
    }
    return std::string();
  };
  // Three includes of itself: 3^16 readings if only the depth stopped it.
  WriteTextFile(home / "self", "Include " + (home / "self") + "\nInclude self\nInclude " + (home / "self") +
                                   "\nHost h\n  User me\n");
  EXPECT_NE(error("self").find("\"" + (home / "self") + "\" includes itself"), std::string::npos)
      << error("self");
  // Through another file, and through a link to itself.
  WriteTextFile(home / "a", "Include b\n");
  WriteTextFile(home / "b", "Include a\n");
  EXPECT_NE(error("a").find("includes itself"), std::string::npos) << error("a");
  ASSERT_EQ(::symlink("c", (home / "c-link").c_str()), 0);
  WriteTextFile(home / "c", "Include c-link\n");
  EXPECT_NE(error("c").find("includes itself"), std::string::npos) << error("c");

  // Sixteen levels below the top file are read, as `ssh` reads them; a seventeenth is refused.
  for (int level = 0; level < 17; ++level)
    WriteTextFile(home / ("level" + std::to_string(level)),
                  "Include level" + std::to_string(level + 1) + "\n");
  WriteTextFile(home / "level17", "Host h\n  User deep\n");
  EXPECT_NE(error("level0").find("level17\" is included too deeply"), std::string::npos) << error("level0");
  EXPECT_EQ(ReadSshConfig("h", {home / "level1"}, {}).User, "deep");

  // The same file included again and again (not inside itself) is read, up to 1,000 files.
  WriteTextFile(home / "leaf", "Port 2200\n");
  std::string many;
  for (int i = 0; i < 999; ++i)
    many += "Include leaf\n";
  WriteTextFile(home / "many", many);
  EXPECT_EQ(ReadSshConfig("h", {home / "many"}, {}).Port, 2200);
  WriteTextFile(home / "too-many", many + "Include leaf\n");
  EXPECT_NE(error("too-many").find("1000 files at most"), std::string::npos) << error("too-many");
}

TEST(SshConfig, AConfigurationThatCannotBeReadIsAnError) {
  const TempFolder home;
  ::mkdir((home / "config").c_str(), 0700);
  EXPECT_THROW(ReadSshConfig("h", {home / "config"}, {}), std::runtime_error);
}

class KnownHostsTest : public ::testing::Test {
protected:
  KnownHostsTest() {
    ed = PublicKeyOf(MakeKeyFile(home / "ed"));
    other = PublicKeyOf(MakeKeyFile(home / "other"));
    ecdsa = PublicKeyOf(MakeKeyFile(home / "ecdsa", {}, SSH_KEYTYPE_ECDSA_P256));
  }
  TempFolder home;
  TPublicKey ed, other, ecdsa;
};

TEST_F(KnownHostsTest, JudgesAKeyForTheHostsName) {
  const TPublicKey third = PublicKeyOf(MakeKeyFile(home / "third"));
  const std::string file = home / "known_hosts";
  WriteTextFile(file, "# mine\n" + ed.LineFor("db1,db2") + "[db3]:2222 " + ecdsa.Type + " " + ecdsa.Text +
                          " comment\n" + other.LineFor("*.lan,!bad.lan") +
                          other.LineFor("@cert-authority *") + other.LineFor("@revoked *") + "broken line\n" +
                          KnownHostsLine("[Mixed.Example]:2200", ed.Type, ed.Blob, true) + "\n" +
                          ecdsa.LineFor("multi") + ed.LineFor("MULTI"));
  const TKnownHosts known = TKnownHosts::Read({file, home / "missing"});
  struct Case {
    std::string name, portless;
    const TPublicKey &key;
    THostKeyStatus status;
    std::vector<int> lines;
  };
  const Case cases[] = {
      {"db2", "", ed, THostKeyStatus::Known, {}},
      {"DB2", "", ed, THostKeyStatus::Known, {}}, // names are compared in lower case
      {"db1", "", other, THostKeyStatus::Revoked, {6}},
      {"db1", "", third, THostKeyStatus::Changed, {2}},
      {"db9", "", ed, THostKeyStatus::Unknown, {}},
      // Only a key of another type is recorded: still not this host's key.
      {"[db3]:2222", "", ed, THostKeyStatus::Changed, {3}},
      {"db3", "", ecdsa, THostKeyStatus::Unknown, {}}, // port 22 is another name
      {"bad.lan", "", ed, THostKeyStatus::Unknown, {}},
      {"good.lan", "", ed, THostKeyStatus::Changed, {4}},
      // A hashed line is found whatever case the name was typed in.
      {"[mixed.example]:2200", "", ed, THostKeyStatus::Known, {}},
      {"[MIXED.example]:2200", "", third, THostKeyStatus::Changed, {8}},
      // Every line that names the host is named, of whatever type.
      {"multi", "", third, THostKeyStatus::Changed, {9, 10}},
      // Off port 22 a host no line names is looked for without its port, for this very key only.
      {"[db1]:2200", "db1", ed, THostKeyStatus::Known, {}},
      {"[db1]:2200", "db1", third, THostKeyStatus::Unknown, {}},
      {"[db3]:2222", "db1", ed, THostKeyStatus::Changed, {3}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name + " " + c.key.Text.substr(0, 24));
    const THostKeyCheck check = known.Check(c.name, c.key.Blob, c.portless);
    EXPECT_EQ(check.Status, c.status);
    std::vector<int> lines;
    for (const TKnownHostsLine &line : check.Lines) {
      lines.push_back(line.Line);
      EXPECT_EQ(line.File, file);
    }
    EXPECT_EQ(lines, c.lines);
  }
  EXPECT_EQ(known.KnownTypes("[DB3]:2222"), (std::vector<std::string>{ecdsa.Type}));
  EXPECT_EQ(known.KnownTypes("multi"), (std::vector<std::string>{ecdsa.Type, ed.Type}));
  // The refusal names each line with its key type.
  const std::string text =
      ChangedHostKeyText("multi", third.Type, third.Blob, known.Check("multi", third.Blob));
  EXPECT_NE(text.find(file + ":9 (ECDSA)\n  " + file + ":10 (ED25519)"), std::string::npos) << text;
}

TEST_F(KnownHostsTest, RemembersLinesPlainOrHashedThatItFindsAgain) {
  const std::string file = home / ".ssh/known_hosts"; // its folder is made too
  AddKnownHost(file, KnownHostsLine("[Pick]:2222", ed.Type, ed.Blob, false));
  AddKnownHost(file, KnownHostsLine("Hashed.Example", ed.Type, ed.Blob, true));
  const std::string text = ReadTextFile(file);
  // Written in lower case, as `ssh` writes and looks up names.
  EXPECT_TRUE(text.starts_with("[pick]:2222 " + ed.Type + " " + ed.Text + "\n|1|")) << text;
  EXPECT_EQ(text.find("ashed.example"), std::string::npos);
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const TKnownHosts known = TKnownHosts::Read({file});
  EXPECT_EQ(known.Check("[pick]:2222", ed.Blob).Status, THostKeyStatus::Known);
  EXPECT_EQ(known.Check("hashed.example", ed.Blob).Status, THostKeyStatus::Known);
  EXPECT_EQ(known.Check("hashed.example2", ed.Blob).Status, THostKeyStatus::Unknown);
  // OpenSSH finds the hashed line by the lower-cased name.
  EXPECT_EQ(RunProgram({"/usr/bin/ssh-keygen", "-F", "hashed.example", "-f", file}), 0);
  // A last line without its line end stays a line of its own.
  WriteTextFile(home / "kh", "db1 " + ed.Type + " " + ed.Text);
  AddKnownHost(home / "kh", KnownHostsLine("db2", ed.Type, ed.Blob, false));
  EXPECT_EQ(TKnownHosts::Read({home / "kh"}).Check("db1", ed.Blob).Status, THostKeyStatus::Known);
}

TEST_F(KnownHostsTest, WritesThroughASymbolicLinkAsSshDoesAndOnlyToAPlainFile) {
  ::mkdir((home / "dotfiles").c_str(), 0700);
  ::mkdir((home / ".ssh").c_str(), 0700);
  WriteTextFile(home / "dotfiles/known_hosts", "db1 " + ed.Type + " " + ed.Text + "\n");
  ASSERT_EQ(::symlink("../dotfiles/known_hosts", (home / ".ssh/known_hosts").c_str()), 0);
  AddKnownHost(home / ".ssh/known_hosts", KnownHostsLine("db2", ed.Type, ed.Blob, false));
  EXPECT_EQ(ReadTextFile(home / "dotfiles/known_hosts"),
            "db1 " + ed.Type + " " + ed.Text + "\ndb2 " + ed.Type + " " + ed.Text + "\n");
  struct stat info {};
  ASSERT_EQ(::lstat((home / ".ssh/known_hosts").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode)); // still the user's link
  // A link to a file not made yet makes it, as `ssh` does.
  ASSERT_EQ(::symlink("../dotfiles/later", (home / ".ssh/known_hosts2").c_str()), 0);
  AddKnownHost(home / ".ssh/known_hosts2", KnownHostsLine("db3", ed.Type, ed.Blob, false));
  EXPECT_EQ(ReadTextFile(home / "dotfiles/later"), "db3 " + ed.Type + " " + ed.Text + "\n");
  // A FIFO there is refused at once, never waited on.
  ASSERT_EQ(::mkfifo((home / "fifo").c_str(), 0600), 0);
  try {
    AddKnownHost(home / "fifo", "db4 " + ed.Type + " " + ed.Text);
    ADD_FAILURE() << "a FIFO was written";
  } catch (const std::runtime_error &error) {
    EXPECT_NE(std::string(error.what()).find("not a plain file"), std::string::npos) << error.what();
  }
}

TEST_F(KnownHostsTest, TheFingerprintIsTheOneSshKeygenPrints) {
  std::FILE *pipe = ::popen(("/usr/bin/ssh-keygen -l -E sha256 -f " + (home / "ed.pub")).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[512] = {};
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  ::pclose(pipe);
  ASSERT_TRUE(read);
  // "256 SHA256:... test (ED25519)"
  const std::string printed = line;
  EXPECT_NE(printed.find(" " + Sha256Fingerprint(ed.Blob) + " "), std::string::npos) << printed;
  EXPECT_NE(printed.find("(" + KeyTypeLabel(ed.Type) + ")"), std::string::npos) << printed;
  EXPECT_EQ(KeyTypeLabel(ecdsa.Type), "ECDSA");
  EXPECT_EQ(KeyTypeLabel("ssh-rsa"), "RSA");
}

TEST(SshKeyFiles, TellWhatAFileHoldsFromItsText) {
  const TempFolder home;
  const std::string publicLine = MakeKeyFile(home / "plain");
  MakeKeyFile(home / "locked", "phrase");
  EXPECT_EQ(KeyFileKind(ReadTextFile(home / "plain")), TKeyFileKind::PrivateKey);
  EXPECT_EQ(KeyFileKind(ReadTextFile(home / "locked")), TKeyFileKind::EncryptedPrivateKey);
  EXPECT_EQ(KeyFileKind(publicLine + "\n"), TKeyFileKind::PublicKey);
  EXPECT_EQ(KeyFileKind("-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\n"),
            TKeyFileKind::EncryptedPrivateKey);
  EXPECT_EQ(KeyFileKind("-----BEGIN EC PRIVATE KEY-----\nMHc...\n"), TKeyFileKind::PrivateKey);
  EXPECT_EQ(KeyFileKind("-----BEGIN OPENSSH PRIVATE KEY-----\n!!!\n-----END OPENSSH PRIVATE KEY-----\n"),
            TKeyFileKind::Unknown);
  EXPECT_EQ(KeyFileKind("hello"), TKeyFileKind::Unknown);
}

TEST(SshAuthentication, TriesTheAgentThenNamedKeysThenTheUsualOnesThenAsks) {
  TAuthInputs inputs;
  inputs.AgentAvailable = true;
  inputs.ProfileKeyFile = "/k/profile";
  inputs.SshFolder = "/home/me/.ssh";
  std::vector<TAuthStep> expected = {{TAuthKind::Agent, {}, false}, {TAuthKind::KeyFile, "/k/profile", true}};
  for (const std::string &name : DefaultKeyFileNames())
    expected.push_back({TAuthKind::KeyFile, "/home/me/.ssh/" + name, false});
  expected.push_back({TAuthKind::KeyboardInteractive, {}, false});
  expected.push_back({TAuthKind::Password, {}, false});
  EXPECT_EQ(PlanAuthentication(inputs), expected);

  // Keys named in the configuration replace the usual ones; IdentitiesOnly leaves the agent out.
  inputs.ConfigKeyFiles = {"/k/config", "/k/profile"};
  inputs.IdentitiesOnly = true;
  EXPECT_EQ(PlanAuthentication(inputs), (std::vector<TAuthStep>{{TAuthKind::KeyFile, "/k/profile", true},
                                                                {TAuthKind::KeyFile, "/k/config", true},
                                                                {TAuthKind::KeyboardInteractive, {}, false},
                                                                {TAuthKind::Password, {}, false}}));
}

} // namespace
} // namespace loomway::testing
