// The SSH login's decisions without a server: ~/.ssh/config, known_hosts, the fingerprint text,
// what a key file holds and the order of the ways in.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/ssh_auth.h"
#include "platform/ssh_config.h"
#include "platform/ssh_known_hosts.h"
#include "support/sshd_process.h"

namespace loomway::testing {
namespace {

TEST(SshPatterns, MatchAsOpenSshGlobsDo) {
  EXPECT_TRUE(MatchSshPattern("pick.example.com", "*.example.com"));
  EXPECT_TRUE(MatchSshPattern("PICK1", "pick?"));
  EXPECT_TRUE(MatchSshPattern("a", "*"));
  EXPECT_FALSE(MatchSshPattern("pick10", "pick?"));
  EXPECT_FALSE(MatchSshPattern("example.com", "*.example.com"));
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

TEST(SshConfig, AConfigurationThatCannotBeReadIsAnError) {
  const TempFolder home;
  ::mkdir((home / "config").c_str(), 0700);
  EXPECT_THROW(ReadSshConfig("h", {home / "config"}, {}), std::runtime_error);
}

class KnownHostsTest : public ::testing::Test {
protected:
  KnownHostsTest() {
    ed = KeyOf(MakeKeyFile(home / "ed"));
    other = KeyOf(MakeKeyFile(home / "other"));
    ecdsa = KeyOf(MakeKeyFile(home / "ecdsa", {}, SSH_KEYTYPE_ECDSA_P256));
  }
  struct TKey {
    std::string Type, Text, Blob;
  };
  static TKey KeyOf(const std::string &line) {
    TKey key{line.substr(0, line.find(' ')), line.substr(line.find(' ') + 1), {}};
    Base64Decode(key.Text, key.Blob);
    return key;
  }
  TempFolder home;
  TKey ed, other, ecdsa;
};

TEST_F(KnownHostsTest, JudgesAKeyForTheHostsName) {
  WriteTextFile(home / "known_hosts", "# mine\n"
                                      "db1,db2 " +
                                          ed.Type + " " + ed.Text +
                                          "\n"
                                          "[db3]:2222 " +
                                          ecdsa.Type + " " + ecdsa.Text +
                                          " comment\n"
                                          "*.lan,!bad.lan " +
                                          ed.Type + " " + other.Text +
                                          "\n"
                                          "@cert-authority * " +
                                          ed.Type + " " + other.Text +
                                          "\n"
                                          "@revoked * " +
                                          ed.Type + " " + other.Text + "\nbroken line\n");
  const TKnownHosts known = TKnownHosts::Read({home / "known_hosts", home / "missing"});
  struct Case {
    std::string name;
    const TKey &key;
    THostKeyStatus status;
    int line;
  };
  const Case cases[] = {
      {"db2", ed, THostKeyStatus::Known, 0},
      {"db1", other, THostKeyStatus::Revoked, 6},
      {"db1", KeyOf(MakeKeyFile(home / "third")), THostKeyStatus::Changed, 2},
      {"db9", ed, THostKeyStatus::Unknown, 0},
      {"[db3]:2222", ed, THostKeyStatus::OtherTypeKnown, 0},
      {"db3", ecdsa, THostKeyStatus::Unknown, 0}, // port 22 is another name
      {"bad.lan", ed, THostKeyStatus::Unknown, 0},
      {"good.lan", ed, THostKeyStatus::Changed, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const THostKeyCheck check = known.Check(c.name, c.key.Type, c.key.Blob);
    EXPECT_EQ(check.Status, c.status);
    EXPECT_EQ(check.Line, c.line);
    if (c.line != 0) {
      EXPECT_EQ(check.File, home / "known_hosts");
    }
  }
  EXPECT_EQ(known.KnownTypes("[db3]:2222"), (std::vector<std::string>{ecdsa.Type}));
}

TEST_F(KnownHostsTest, RemembersLinesPlainOrHashedThatItFindsAgain) {
  const std::string file = home / ".ssh/known_hosts"; // its folder is made too
  AddKnownHost(file, KnownHostsLine("[pick]:2222", ed.Type, ed.Blob, false));
  AddKnownHost(file, KnownHostsLine("hashed.example", ed.Type, ed.Blob, true));
  const std::string text = ReadTextFile(file);
  EXPECT_TRUE(text.starts_with("[pick]:2222 " + ed.Type + " " + ed.Text + "\n|1|")) << text;
  EXPECT_EQ(text.find("hashed.example"), std::string::npos);
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const TKnownHosts known = TKnownHosts::Read({file});
  EXPECT_EQ(known.Check("[pick]:2222", ed.Type, ed.Blob).Status, THostKeyStatus::Known);
  EXPECT_EQ(known.Check("hashed.example", ed.Type, ed.Blob).Status, THostKeyStatus::Known);
  EXPECT_EQ(known.Check("hashed.example2", ed.Type, ed.Blob).Status, THostKeyStatus::Unknown);
  // A last line without its line end stays a line of its own.
  WriteTextFile(home / "kh", "db1 " + ed.Type + " " + ed.Text);
  AddKnownHost(home / "kh", KnownHostsLine("db2", ed.Type, ed.Blob, false));
  EXPECT_EQ(TKnownHosts::Read({home / "kh"}).Check("db1", ed.Type, ed.Blob).Status, THostKeyStatus::Known);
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
