// The test sshd never runs the account's shell start-up files: a ~/.bashrc or ~/.profile that
// prints, waits or fails changes no result of an SSH test.
#include "ssh/ssh_fixture.h"

namespace loomway::testing {
namespace {

TEST_F(SshClientTest, TheAccountsStartUpFilesChangeNothing) {
  SshdProcess &server = StartServer(Running("echo \"home=$HOME\"\n", Home));
  if (!server.PasswordWorks())
    GTEST_SKIP()
        << "the account's home can be the test's own only in sshd's own mount namespace (run as root)";
  for (const char *name : {".bashrc", ".bash_profile", ".bash_login", ".profile", ".shrc"})
    WriteTextFile(server.Home() + "/" + name, "echo hostile\nsleep 30\nexit 1\n", 0644);
  UseAuthorizedKey();
  Client.Connect(10000);
  ASSERT_TRUE(WaitForClose()) << Received();
  EXPECT_EQ(Received(), "home=" + server.Home() + "\r\n");
}

} // namespace
} // namespace loomway::testing
