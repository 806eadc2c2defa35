// Logging in over SSH as OpenSSH users expect: the agent, key files with their passphrases,
// passwords, ~/.ssh/config, and the host key checked against known_hosts in OpenSSH's format.
#include "ssh/ssh_fixture.h"

#include "platform/ssh_known_hosts.h"
#include "platform/tcp_connect.h"

namespace loomway::testing {
namespace {

// Runs one connect with a 10 s time-out and reduces its outcome to one string: empty when Connect
// returned, the word "cancelled" for TConnectCancelled, otherwise the exception's message, so each
// test can compare a single value.
std::string ConnectError(TSshClient &client) {
  try {
    client.Connect(10000);
  } catch (const TConnectCancelled &) {
    return "cancelled";
  } catch (const std::exception &error) {
    return error.what();
  }
  return {};
}

TEST_F(SshClientTest, KeyLoginThroughAnAgent) {
  StartServer();
  AgentProcess agent;
  Server->Authorize(MakeKeyFile(Home / "agent_key"));
  ASSERT_TRUE(agent.Add(Home / "agent_key"));
  ::unlink((Home / "agent_key").c_str()); // only the agent has it now
  // The fixture cleared AgentSocket, so this agent is the only one the client can reach, and its
  // key is the only copy left.
  Client.Environment.AgentSocket = agent.Socket();
  EXPECT_EQ(ConnectError(Client), "");
  EXPECT_TRUE(Client.Connected());
  // No question of any kind: the key came from the agent and StartServer already put the host key
  // into known_hosts.
  EXPECT_EQ(Prompts.Questions(), 0);
}

TEST_F(SshClientTest, AProtectedKeyFileAsksForItsPassphraseUntilItIsRight) {
  StartServer();
  Server->Authorize(MakeKeyFile(Home / "locked", "open sesame"));
  Client.Login.KeyFile = Home / "locked";
  // The first answer is refused and the same file is asked about again; the second opens it, so
  // the file is named twice in PassphraseFiles.
  Prompts.Passphrases = {"wrong", "open sesame"};
  EXPECT_EQ(ConnectError(Client), "");
  EXPECT_EQ(Prompts.PassphraseFiles, (std::vector<std::string>{Home / "locked", Home / "locked"}));
}

TEST_F(SshClientTest, TheUsualKeysInSshFolderAreTriedAndOnlyTheAcceptedOneIsOpened) {
  StartServer();
  // id_rsa is protected and not authorized, yet its passphrase is never asked, so a key the server
  // does not accept is never opened.
  MakeKeyFile(SshFolder() + "/id_rsa", "never asked"); // the server does not know this one
  Server->Authorize(MakeKeyFile(SshFolder() + "/id_ed25519"));
  EXPECT_EQ(ConnectError(Client), "");
  EXPECT_TRUE(Prompts.PassphraseFiles.empty());
}

TEST_F(SshClientTest, AKeyFileThatCannotBeUsedIsNamedWithItsReason) {
  StartServer();
  const std::string publicLine = MakeKeyFile(Home / "locked", "right");
  Server->Authorize(publicLine);
  ::unlink((Home / "locked.pub").c_str()); // so the private half must be opened to try it
  ::mkdir((Home / "a folder").c_str(), 0700);
  // The same public line as the authorized key, written where a private key file is expected.
  WriteTextFile(Home / "public_only", publicLine + "\n");
  WriteTextFile(Home / "noise", "not a key at all\n");
  struct Case {
    std::string file;
    std::vector<std::optional<std::string>> passphrases;
    std::string reason;
  };
  // Each case gives the key file, the passphrase answers in order and the reason expected. "a",
  // "b" and "c" are all wrong, so the file ends as "the passphrase is wrong."; a std::nullopt
  // answer is a declined question.
  const Case cases[] = {
      {Home / "missing", {}, "no such file."},
      {Home / "a folder", {}, "cannot be read"},
      {Home / "public_only", {}, "holds a public key, not a private one."},
      {Home / "noise", {}, "is not a private key."},
      {Home / "locked", {"a", "b", "c"}, "the passphrase is wrong."},
      {Home / "locked", {std::nullopt}, "skipped: no passphrase was given."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    Client.Login.KeyFile = c.file;
    // The answer queue is reset each case, so nothing left over from an earlier case is used.
    Prompts.Passphrases.assign(c.passphrases.begin(), c.passphrases.end());
    const std::string error = ConnectError(Client);
    // Every case fails the whole login with publickey refused and also names the file with its
    // reason.
    EXPECT_NE(error.find("Permission denied for root@127.0.0.1 (publickey)."), std::string::npos) << error;
    EXPECT_NE(error.find("Key file \"" + c.file + "\": " + c.reason), std::string::npos) << error;
  }
}

TEST_F(SshClientTest, PasswordLoginAsksAgainAfterARefusalAndHandsBackWhatToRemember) {
  SshdProcess::Options options;
  options.PasswordLogin = true;
  StartServer(options);
  if (!Server->PasswordWorks())
    GTEST_SKIP() << "root's password can be set for sshd only in a mount namespace of its own (run as root)";
  std::string remembered;
  // CanRemember lets the prompt offer remembering; OnPasswordChoice is handed the accepted
  // password and whether the user chose to remember it.
  Client.Login.CanRemember = true;
  Client.Login.OnPasswordChoice = [&](const std::string &password, bool remember) {
    remembered = remember ? password : "(forget)";
  };
  // "wrong" is refused and the second answer logs in with remember set, so two notes are recorded
  // and the second one is the refusal.
  Prompts.Passwords = {TSecretAnswer{"wrong", false}, TSecretAnswer{SshdProcess::kPassword, true}};
  EXPECT_EQ(ConnectError(Client), "");
  EXPECT_EQ(remembered, SshdProcess::kPassword);
  ASSERT_EQ(Prompts.PasswordNotes.size(), 2u);
  EXPECT_EQ(Prompts.PasswordNotes[1], "The password was refused.");
  EXPECT_EQ(Prompts.RememberOffered, (std::vector<bool>{true, true}));
  Client.Disconnect();

  // A remembered password is tried first and asks nothing.
  Client.Login.Password = SshdProcess::kPassword;
  // The remembered password is sent without asking: PasswordNotes stays at 2.
  EXPECT_EQ(ConnectError(Client), "");
  EXPECT_EQ(Prompts.PasswordNotes.size(), 2u);
  Client.Disconnect();

  // Cancel ends the attempt quietly.
  Client.Login.Password.clear();
  // A std::nullopt answer is the user's cancel, which ConnectError reports as "cancelled".
  Prompts.Passwords = {std::nullopt};
  EXPECT_EQ(ConnectError(Client), "cancelled");
  // The secrets never reached the server's log.
  EXPECT_EQ(Server->Log().find(SshdProcess::kPassword), std::string::npos);
}

TEST_F(SshClientTest, KeyboardInteractiveWithOneHiddenQuestionIsThePassword) {
  SshdProcess::Options options;
  options.KeyboardInteractive = true;
  StartServer(options);
  if (!Server->PasswordWorks())
    GTEST_SKIP() << "root's password can be set for sshd only in a mount namespace of its own (run as root)";
  Client.Login.CanRemember = true;
  bool remembered = false;
  Client.Login.OnPasswordChoice = [&](const std::string &, bool remember) { remembered = remember; };
  // The same two answers as the password test, now given to keyboard-interactive questions, whose
  // texts land in PasswordPrompts.
  Prompts.Passwords = {TSecretAnswer{"wrong", false}, TSecretAnswer{SshdProcess::kPassword, true}};
  EXPECT_EQ(ConnectError(Client), "");
  ASSERT_EQ(Prompts.PasswordPrompts.size(), 2u);
  EXPECT_NE(Prompts.PasswordPrompts[0].find("assword"), std::string::npos); // the server's own words
  EXPECT_EQ(Prompts.PasswordNotes[1], "The password was refused.");
  EXPECT_TRUE(remembered);
}

TEST_F(SshClientTest, AServerThatClosesDuringTheLoginGivesAClearMessage) {
  SshdProcess::Options options;
  options.PasswordLogin = true;
  // With LoginGraceTime 1, sshd drops the connection 1 s into the login; the prompt below sleeps
  // 2.5 s, so "too late" comes after the close.
  options.ExtraConfig = {"LoginGraceTime 1"};
  StartServer(options);
  Prompts.DuringQuestion = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2500)); };
  Prompts.Passwords = {TSecretAnswer{"too late", false}};
  const std::string error = ConnectError(Client);
  EXPECT_NE(error.find("The host [127.0.0.1]:" + std::to_string(Server->Port()) +
                       " closed the connection during the login"),
            std::string::npos)
      << error;
  EXPECT_FALSE(Client.Connected());
}

TEST_F(SshClientTest, TheUsersSshConfigNamesHostUserPortAndKey) {
  StartServer();
  Server->Authorize(MakeKeyFile(Home / "pick_key"));
  // "Host other" does not match pickbox; "pick*" does and supplies HostName, Port, User and
  // IdentityFile, with ~ taken as the test's Home.
  WriteTextFile(SshFolder() + "/config",
                "Host other\n  User nobody\n\nHost pick*\n  HostName 127.0.0.1\n  Port " +
                    std::to_string(Server->Port()) + "\n  User root\n  IdentityFile ~/pick_key\n");
  Client.Host = "pickbox";
  Client.Port = 22; // the profile's port when nothing else was chosen: the configuration's wins
  // Login is cleared, so user and key can come only from the configuration.
  Client.Login = {};
  EXPECT_EQ(ConnectError(Client), "");
  // The account keeps the name as given (pickbox), not the HostName it resolved to.
  EXPECT_EQ(Client.Account(), "root@pickbox");
}

TEST_F(SshClientTest, AnUnknownHostIsAskedAboutOnceOrRememberedAsOpenSshDoes) {
  StartServer({}, false);
  UseAuthorizedKey();
  // HashKnownHosts yes makes the remembered line hashed, which is checked by its "|1|" start
  // below.
  WriteTextFile(SshFolder() + "/config", "HashKnownHosts yes\n");
  const std::string knownHosts = SshFolder() + "/known_hosts";

  Prompts.HostKeyAnswer = THostKeyAnswer::Cancel;
  EXPECT_EQ(ConnectError(Client), "cancelled");
  Prompts.HostKeyAnswer = THostKeyAnswer::ConnectOnce;
  EXPECT_EQ(ConnectError(Client), "");
  Client.Disconnect();
  // Cancel and ConnectOnce each asked, and neither wrote known_hosts: the file still does not
  // exist.
  EXPECT_FALSE(WaitForPath(knownHosts, 0));

  Prompts.HostKeyAnswer = THostKeyAnswer::ConnectAndRemember;
  EXPECT_EQ(ConnectError(Client), "");
  Client.Disconnect();
  // Three questions so far: the cancelled one, the one-time one and the remembered one.
  ASSERT_EQ(Prompts.HostKeyQuestions.size(), 3u);
  // The question shows the key as `ssh-keygen -l` does.
  const std::string blobText = Server->HostKeyLine.substr(Server->HostKeyLine.find(' ') + 1);
  std::string blob;
  ASSERT_TRUE(Base64Decode(blobText, blob));
  EXPECT_EQ(Prompts.HostKeyQuestions[0],
            "The authenticity of host '[127.0.0.1]:" + std::to_string(Server->Port()) +
                "' can't be established.\nED25519 key fingerprint is " + Sha256Fingerprint(blob) + ".");
  // OpenSSH itself finds the remembered (hashed) line.
  const std::string text = ReadTextFile(knownHosts);
  EXPECT_TRUE(text.starts_with("|1|")) << text;
  // ssh-keygen -F exits with 0 only when it finds a line for that name in the file.
  EXPECT_EQ(RunProgram({"/usr/bin/ssh-keygen", "-F", "[127.0.0.1]:" + std::to_string(Server->Port()), "-f",
                        knownHosts}),
            0);
  // Known now: nothing is asked.
  EXPECT_EQ(ConnectError(Client), "");
  EXPECT_EQ(Prompts.HostKeyQuestions.size(), 3u);
}

TEST_F(SshClientTest, AChangedHostKeyIsRefusedWithNothingSent) {
  StartServer({}, false);
  UseAuthorizedKey();
  const std::string knownHosts = SshFolder() + "/known_hosts";
  WriteTextFile(knownHosts, "# trusted\n[127.0.0.1]:" + std::to_string(Server->Port()) + " " +
                                MakeKeyFile(Home / "impostor") + "\n");
  // Had the client asked, this answer would let it through, so a successful connect would show the
  // refusal was skipped.
  Prompts.HostKeyAnswer = THostKeyAnswer::ConnectAndRemember; // must never be asked
  const std::string error = ConnectError(Client);
  EXPECT_NE(error.find("REMOTE HOST IDENTIFICATION HAS CHANGED"), std::string::npos) << error;
  EXPECT_NE(error.find("'[127.0.0.1]:" + std::to_string(Server->Port()) + "'"), std::string::npos) << error;
  EXPECT_NE(error.find(knownHosts + ":2"), std::string::npos) << error;
  EXPECT_EQ(Prompts.Questions(), 0);
  EXPECT_FALSE(Client.Connected());
  // The server saw the key exchange and nothing of a login.
  for (int i = 0; i < 100 && Server->Log().find("Connection closed") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::string log = Server->Log();
  EXPECT_EQ(log.find("userauth"), std::string::npos) << log;
  EXPECT_EQ(log.find("Accepted"), std::string::npos);
}

TEST_F(SshClientTest, AnUnreadableKnownHostsFileIsReportedNotTakenForEmpty) {
  StartServer({}, false);
  UseAuthorizedKey();
  ::mkdir((SshFolder() + "/known_hosts").c_str(), 0700);
  Prompts.HostKeyAnswer = THostKeyAnswer::ConnectOnce;
  const std::string error = ConnectError(Client);
  EXPECT_NE(error.find("Cannot check the host's key"), std::string::npos) << error;
  EXPECT_NE(error.find(SshFolder() + "/known_hosts"), std::string::npos) << error;
  EXPECT_EQ(Prompts.Questions(), 0);
}

} // namespace
} // namespace loomway::testing
