// The SSH client against a real sshd on 127.0.0.1, with the user's OpenSSH files in a folder of
// the test's own (never the real ~/.ssh).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "fakes/fake_ssh_prompts.h"
#include "platform/ssh_client.h"
#include "support/client_recorder.h"
#include "support/sshd_log.h"
#include "support/sshd_process.h"

namespace loomway::testing {

class SshClientTest : public ::testing::Test {
protected:
  SshClientTest() {
    ::mkdir(SshFolder().c_str(), 0700);
    TSshEnvironment &env = Client.Environment;
    env.Home = Home.Path().substr(0, Home.Path().size() - 1);
    env.LocalUser = "root";
    env.SshFolder = SshFolder();
    env.AgentSocket.clear();
    env.SystemConfig = Home / "no-system-config";
    env.SystemKnownHosts.clear();
    Client.Host = "127.0.0.1";
    Client.Login.User = "root";
    Client.Prompts = &Prompts;
    recorder_.Attach(Client);
  }
  ~SshClientTest() override { Client.Disconnect(); }

  void SetUp() override {
    if (const std::string why = SshdProcess::CannotRun(); !why.empty())
      GTEST_SKIP() << why;
  }
  void TearDown() override { ShowSshdLogOnFailure(Server.get()); }

  std::string SshFolder() const { return Home / ".ssh"; }

  // Starts sshd; its host key is trusted unless `trusted` is false. A session script, when
  // given, is what every login runs.
  SshdProcess &StartServer(SshdProcess::Options options = {}, bool trusted = true) {
    Server = std::make_unique<SshdProcess>(options);
    Client.Port = Server->Port();
    if (trusted)
      WriteTextFile(SshFolder() + "/known_hosts", Server->KnownHostsLine() + "\n");
    return *Server;
  }
  // A key the server accepts, in the profile's key file.
  void UseAuthorizedKey() {
    Server->Authorize(MakeKeyFile(Home / "login_key"));
    Client.Login.KeyFile = Home / "login_key";
  }
  // A shell script as the session's forced command.
  static SshdProcess::Options Running(const std::string &script, const TempFolder &where) {
    WriteTextFile(where / "session.sh", script, 0755);
    SshdProcess::Options options;
    options.ForceCommand = "/bin/sh " + (where / "session.sh");
    return options;
  }

  bool WaitFor(const std::function<bool(const std::string &)> &done, int seconds = 10) {
    return recorder_.WaitForBytes(done, std::chrono::seconds(seconds));
  }
  bool WaitForText(const std::string &text, int seconds = 10) {
    return recorder_.WaitForText(text, std::chrono::seconds(seconds));
  }
  bool WaitForClose(int seconds = 10) { return recorder_.WaitForClose(std::chrono::seconds(seconds)); }
  std::string Received() { return recorder_.Received(); }
  std::size_t LargestChunk() { return recorder_.LargestChunk(); }
  int Disconnects() { return recorder_.Closes(); }
  // The sockets this process holds open: every connection's socket is closed when it ends.
  static int OpenSockets() {
    int sockets = 0;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      sockets += std::filesystem::read_symlink(entry.path(), error).string().starts_with("socket:") ? 1 : 0;
    }
    return sockets;
  }

private:
  ClientRecorder recorder_; // before the client, so it outlives the client's last events

protected:
  TempFolder Home;
  std::unique_ptr<SshdProcess> Server;
  FakeSshPrompts Prompts;
  TSshClient Client;
};

} // namespace loomway::testing
