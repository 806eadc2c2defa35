// The host key judged against known_hosts as OpenSSH judges it, on a real sshd that has an
// ED25519 and an RSA key: every case is also put to the installed `ssh` on the same files, and
// both must decide alike (or, where this client is stricter on purpose, as the table says).
#include "ssh/ssh_fixture.h"

#include <cstdio>
#include <initializer_list>
#include <iostream>
#include <string_view>
#include <utility>

#include "platform/ssh_known_hosts.h"
#include "platform/tcp_connect.h"
#include "ssh/public_key.h"

namespace loomway::testing {
namespace {

constexpr const char *kSsh = "/usr/bin/ssh";

// The first decision whose words the text holds, else "?" and the text.
std::string Decision(const std::string &text,
                     std::initializer_list<std::pair<std::string_view, std::string_view>> words) {
  for (const auto &[said, decision] : words)
    if (text.find(said) != std::string::npos)
      return std::string(decision);
  return "? " + text;
}

class HostKeyTest : public SshClientTest {
protected:
  void SetUp() override {
    SshClientTest::SetUp();
    if (IsSkipped())
      return;
    SshdProcess::Options options;
    options.ExtraConfig = {"HostKey " + (Home / "host_rsa")};
    Rsa = PublicKeyOf(MakeKeyFile(Home / "host_rsa", {}, SSH_KEYTYPE_RSA));
    StartServer(options, false);
    Ed = PublicKeyOf(Server->HostKeyLine);
    OtherEd = PublicKeyOf(MakeKeyFile(Home / "other_ed"));
    OtherRsa = PublicKeyOf(MakeKeyFile(Home / "other_rsa", {}, SSH_KEYTYPE_RSA));
    OtherEcdsa = PublicKeyOf(MakeKeyFile(Home / "other_ecdsa", {}, SSH_KEYTYPE_ECDSA_P256));
    Port = std::to_string(Server->Port());
    ::mkdir((Home / "dotfiles").c_str(), 0700);
  }

  std::string PortName() const { return "[127.0.0.1]:" + Port; }

  // Puts the files in place: known_hosts (or a link to it in another folder) and the config.
  void Files(const std::string &knownHosts, const std::string &config, bool link) {
    for (const char *name : {"/known_hosts", "/config"})
      ::unlink((SshFolder() + name).c_str());
    if (link) {
      WriteTextFile(Home / "dotfiles/known_hosts", knownHosts);
      ASSERT_EQ(::symlink("../dotfiles/known_hosts", (SshFolder() + "/known_hosts").c_str()), 0);
    } else if (!knownHosts.empty()) {
      WriteTextFile(SshFolder() + "/known_hosts", knownHosts);
    }
    if (!config.empty())
      WriteTextFile(SshFolder() + "/config", config);
  }

  // What this client does with the host: "known" (on to the login, which fails: no key is
  // offered), "asks", "changed" or "revoked".
  std::string LoomwayDecides(const std::string &host, THostKeyAnswer answer = THostKeyAnswer::Cancel) {
    const std::size_t asked = Prompts.HostKeyQuestions.size();
    Prompts.HostKeyAnswer = answer;
    Client.Host = host;
    std::string error;
    try {
      Client.Connect(10000);
    } catch (const std::exception &e) {
      error = e.what();
    }
    Client.Disconnect();
    if (Prompts.HostKeyQuestions.size() > asked)
      return "asks";
    return Decision(error, {{"REMOTE HOST IDENTIFICATION HAS CHANGED", "changed"},
                            {"is marked as revoked", "revoked"},
                            {"Permission denied", "known"}});
  }

  // What the installed `ssh` does with the same files, refusing to ask and to log in.
  std::string SshDecides(const std::string &host) {
    const std::string config =
        ::access((SshFolder() + "/config").c_str(), F_OK) == 0 ? SshFolder() + "/config" : "/dev/null";
    const std::string command =
        "HOME=" + Home.Path() + " /usr/bin/timeout 30 " + kSsh + " -F " + config +
        " -o BatchMode=yes -o StrictHostKeyChecking=yes -o UserKnownHostsFile=" + SshFolder() +
        "/known_hosts -o GlobalKnownHostsFile=/dev/null -o UpdateHostKeys=no -o CheckHostIP=no"
        " -o IdentityFile=none -o IdentityAgent=none -o PubkeyAuthentication=no -o ConnectTimeout=10 -p " +
        Port + " -l root " + host + " true </dev/null 2>&1";
    std::string output;
    if (std::FILE *pipe = ::popen(command.c_str(), "r")) {
      char buffer[4096];
      while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
      ::pclose(pipe);
    }
    return Decision(output, {{"REMOTE HOST IDENTIFICATION HAS CHANGED", "changed"},
                             {"REVOKED HOST KEY", "revoked"},
                             {"host key is known for", "asks"},
                             {"Permission denied", "known"}});
  }

  TPublicKey Ed, Rsa, OtherEd, OtherRsa, OtherEcdsa;
  std::string Port;
};

TEST_F(HostKeyTest, KnownHostsAreJudgedAsSshJudgesThem) {
  const bool haveSsh = ::access(kSsh, X_OK) == 0;
  const std::string n = PortName();
  // The alias is written in mixed case: both look it up in lower case.
  const std::string alias =
      "Host pick\n  HostName 127.0.0.1\n  Port " + Port + "\n  HostKeyAlias PickBox\n  HashKnownHosts yes\n";
  struct Case {
    std::string what, knownHosts, config, host;
    bool link;
    std::string loomway, ssh;
  };
  const int sockets = OpenSockets();
  const Case cases[] = {
      {"nothing recorded", "", "", "127.0.0.1", false, "asks", "asks"},
      {"the host's key", Ed.LineFor(n), "", "127.0.0.1", false, "known", "known"},
      {"only another type recorded (ECDSA)", OtherEcdsa.LineFor(n), "", "127.0.0.1", false, "changed",
       "changed"},
      {"another key of the same type", OtherEd.LineFor(n), "", "127.0.0.1", false, "changed", "changed"},
      {"a stale RSA line before the right ED25519 one", OtherRsa.LineFor(n) + Ed.LineFor(n), "", "127.0.0.1",
       false, "known", "known"},
      {"a stale ED25519 line before the right RSA one", OtherEd.LineFor(n) + Rsa.LineFor(n), "", "127.0.0.1",
       false, "changed", "changed"},
      {"hashed line with the key", KnownHostsLine(n, Ed.Type, Ed.Blob, true) + "\n", "", "127.0.0.1", false,
       "known", "known"},
      {"hashed line with another key", KnownHostsLine(n, OtherEd.Type, OtherEd.Blob, true) + "\n", "",
       "127.0.0.1", false, "changed", "changed"},
      {"alias PickBox, hashed line for pickbox", KnownHostsLine("pickbox", Ed.Type, Ed.Blob, true) + "\n",
       alias, "pick", false, "known", "known"},
      {"alias PickBox, plain line PICKBOX", Ed.LineFor("PICKBOX"), alias, "pick", false, "known", "known"},
      {"alias PickBox, hashed pickbox with another type",
       KnownHostsLine("pickbox", OtherRsa.Type, OtherRsa.Blob, true) + "\n", alias, "pick", false, "changed",
       "changed"},
      {"no port: the plain name with the key", Ed.LineFor("127.0.0.1"), "", "127.0.0.1", false, "known",
       "known"},
      {"no port: the plain name with another key", OtherEd.LineFor("127.0.0.1"), "", "127.0.0.1", false,
       "asks", "asks"},
      {"no port: another type under the port, the key without", OtherRsa.LineFor(n) + Ed.LineFor("127.0.0.1"),
       "", "127.0.0.1", false, "changed", "changed"},
      {"known_hosts a link to the file", Ed.LineFor(n), "", "127.0.0.1", true, "known", "known"},
      {"known_hosts a link, another type recorded", OtherEcdsa.LineFor(n), "", "127.0.0.1", true, "changed",
       "changed"},
      {"@revoked * with the key", Ed.LineFor("@revoked *") + Ed.LineFor(n), "", "127.0.0.1", false, "revoked",
       "revoked"},
      // Stricter on purpose: a revoked key is refused under any name.
      {"@revoked for another name", Ed.LineFor("@revoked db9") + Ed.LineFor(n), "", "127.0.0.1", false,
       "revoked", "known"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Files(c.knownHosts, c.config, c.link);
    const std::string loomway = LoomwayDecides(c.host);
    EXPECT_EQ(loomway, c.loomway);
    const std::string ssh = haveSsh ? SshDecides(c.host) : "(no ssh)";
    if (haveSsh) {
      EXPECT_EQ(ssh, c.ssh);
    }
    std::cout << "| " << c.what << " | " << loomway << " | " << ssh << " |\n";
  }
  // However a connect ended, its socket went with it.
  EXPECT_EQ(OpenSockets(), sockets);
}

TEST_F(HostKeyTest, ARememberedKeyIsWrittenThroughALinkInLowerCaseAndSshFindsIt) {
  const std::string alias =
      "Host pick\n  HostName 127.0.0.1\n  Port " + Port + "\n  HostKeyAlias PickBox\n  HashKnownHosts yes\n";
  Files("", alias, true);
  EXPECT_EQ(LoomwayDecides("pick", THostKeyAnswer::ConnectAndRemember), "asks");
  struct stat info {};
  ASSERT_EQ(::lstat((SshFolder() + "/known_hosts").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  const std::string written = ReadTextFile(Home / "dotfiles/known_hosts");
  EXPECT_TRUE(written.starts_with("|1|")) << written;
  EXPECT_EQ(RunProgram({"/usr/bin/ssh-keygen", "-F", "pickbox", "-f", Home / "dotfiles/known_hosts"}), 0);
  EXPECT_EQ(LoomwayDecides("pick"), "known");
  if (::access(kSsh, X_OK) == 0) {
    EXPECT_EQ(SshDecides("pick"), "known");
  }
}

TEST_F(SshClientTest, ARememberedPasswordGoesOnlyToAHostWhoseKeyWasRecorded) {
  SshdProcess::Options options;
  options.PasswordLogin = true;
  StartServer(options, false);
  if (!Server->PasswordWorks())
    GTEST_SKIP() << "root's password can be set for sshd only in a mount namespace of its own (run as root)";
  Client.Login.Password = SshdProcess::kPassword;
  // A host shown for the first time: the one click lets it through, but the password is asked.
  Prompts.HostKeyAnswer = THostKeyAnswer::ConnectAndRemember;
  Prompts.Passwords = {std::nullopt};
  EXPECT_THROW(Client.Connect(10000), TConnectCancelled);
  ASSERT_EQ(Prompts.PasswordNotes.size(), 1u);
  EXPECT_NE(Prompts.PasswordNotes[0].find("remembered password is sent only to a host whose key was known"),
            std::string::npos);
  EXPECT_EQ(Server->Log().find("password for root"), std::string::npos) << Server->Log();
  // Recorded now: the remembered password logs in and nothing is asked.
  Client.Connect(10000);
  EXPECT_TRUE(Client.Connected());
  EXPECT_EQ(Prompts.PasswordNotes.size(), 1u);
  EXPECT_EQ(Prompts.HostKeyQuestions.size(), 1u);
}

TEST_F(SshClientTest, ASelfIncludingConfigurationIsRefusedAtOnceNamingTheFile) {
  StartServer();
  const std::string config = SshFolder() + "/config";
  WriteTextFile(config, "Include config\nInclude config\nInclude config\nHost *\n  User nobody\n");
  try {
    Client.Connect(10000);
    ADD_FAILURE() << "connected";
  } catch (const std::runtime_error &error) {
    EXPECT_NE(std::string(error.what()).find("\"" + config + "\" includes itself"), std::string::npos)
        << error.what();
  }
  EXPECT_EQ(Prompts.Questions(), 0);
}

// A configuration that takes minutes to read (1,000 includes of a 1 MiB file) is read aside:
// the connect keeps calling OnWaiting, where the window's close cancels it, and the time-out
// still holds.
TEST_F(SshClientTest, ASlowConfigurationLeavesTheWaitAliveAndACloseEndsIt) {
  std::string padding;
  while (padding.size() < (1u << 20))
    padding += "# a comment line that the reader has to look at\n";
  WriteTextFile(SshFolder() + "/slow.conf", padding);
  std::string config;
  for (int i = 0; i < 1000; ++i)
    config += "Include slow.conf\n";
  WriteTextFile(SshFolder() + "/config", config);
  Client.Port = FreeLoopbackPort(); // never reached
  int waits = 0;
  Client.OnWaiting = [&] {
    if (++waits == 20)
      Client.Disconnect(); // as the window's close does from inside the wait
  };
  EXPECT_THROW(Client.Connect(60000), TConnectCancelled);
  EXPECT_EQ(waits, 20);
  Client.OnWaiting = nullptr;
  try {
    Client.Connect(300);
    ADD_FAILURE() << "connected";
  } catch (const std::runtime_error &error) {
    EXPECT_NE(std::string(error.what()).find("took longer than the connect's time-out"), std::string::npos)
        << error.what();
  }
}

} // namespace
} // namespace loomway::testing
