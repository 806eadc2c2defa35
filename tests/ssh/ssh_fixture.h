// The SSH client against a real sshd on 127.0.0.1, with the user's OpenSSH files in a folder of
// the test's own (never the real ~/.ssh).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "fakes/fake_ssh_prompts.h"
#include "platform/ssh_client.h"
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
    Client.OnDataAvailable = [this](const std::string &chunk) {
      std::lock_guard lock(mutex_);
      received_ += chunk;
      largestChunk_ = std::max(largestChunk_, chunk.size());
      changed_.notify_all();
    };
    Client.OnDisconnected = [this] {
      std::lock_guard lock(mutex_);
      ++disconnects_;
      changed_.notify_all();
    };
  }
  ~SshClientTest() override { Client.Disconnect(); }

  void SetUp() override {
    if (const std::string why = SshdProcess::CannotRun(); !why.empty())
      GTEST_SKIP() << why;
  }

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
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(seconds), [&] { return done(received_); });
  }
  bool WaitForText(const std::string &text, int seconds = 10) {
    return WaitFor([&](const std::string &all) { return all.find(text) != std::string::npos; }, seconds);
  }
  bool WaitForClose(int seconds = 10) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(seconds), [&] { return disconnects_ > 0; });
  }
  // The sockets this process holds open: every connection's socket is closed when it ends.
  static int OpenSockets() {
    int sockets = 0;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      sockets += std::filesystem::read_symlink(entry.path(), error).string().starts_with("socket:") ? 1 : 0;
    }
    return sockets;
  }
  std::string Received() {
    std::lock_guard lock(mutex_);
    return received_;
  }
  std::size_t LargestChunk() {
    std::lock_guard lock(mutex_);
    return largestChunk_;
  }
  int Disconnects() {
    std::lock_guard lock(mutex_);
    return disconnects_;
  }

private:
  // Before the client, so they outlive its last events.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string received_;
  std::size_t largestChunk_ = 0;
  int disconnects_ = 0;

protected:
  TempFolder Home;
  std::unique_ptr<SshdProcess> Server;
  FakeSshPrompts Prompts;
  TSshClient Client;
};

} // namespace loomway::testing
