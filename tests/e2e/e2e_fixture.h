// The session core with the real telnet client, driven on this thread as its window thread,
// against a demo host started for the test.
#pragma once

#include <gtest/gtest.h>

#include "app/session.h"
#include "bridge/bridge_fixture.h"
#include "platform/telnet_client.h"
#include "support/demo_host_process.h"
#include "support/private_home.h"
#include "support/terminal_transcript.h"

namespace loomway::testing {

// Real time that a test can move forward, for the 20-second watchdog.
class SkippableClock : public TSystemClock {
public:
  std::chrono::seconds Skipped{0};
  TimePoint Now() override { return TSystemClock::Now() + Skipped; }
};

class E2eTest : public ::testing::Test {
protected:
  explicit E2eTest(std::unique_ptr<THostConnection> link = std::make_unique<TIdTelnet>())
      : Session{View, Loop, std::move(link), Clock} {
    Session.ExeFolder = Root.Path();
    View.OnProcessMessages = [this] { Loop.ProcessPending(); };
  }
  ~E2eTest() override {
    if (Session.Connection().Connected())
      Session.GoOrStop();
  }

  // Starts the host and connects with a profile of these lines (host and port added).
  void Connect(std::vector<std::string> hostFlags, const std::string &profile) {
    Host = std::make_unique<DemoHostProcess>(std::move(hostFlags));
    WriteFile(Root / "Demo.lwy", "HOST=127.0.0.1\r\nPORT=" + std::to_string(Host->Port()) + "\r\n" + profile);
    Session.ChooseProfile("Demo");
    Session.GoOrStop();
  }
  bool WaitFor(const std::function<bool()> &done, int seconds = 10) {
    return Loop.RunUntil(done, std::chrono::seconds(seconds));
  }
  // What reached the terminal (shown or printed) since the last ClearShown, as it came.
  std::string Shown() { return Transcript.Text(); }
  void ClearShown() { Transcript.Clear(); }
  bool WaitForText(const std::string &text, int seconds = 10) {
    return WaitFor([&] { return Shown().find(text) != std::string::npos; }, seconds);
  }
  // Typed at the keyboard: each character through the key-press path.
  void Type(const std::string &text) {
    for (char c : text)
      Session.KeyPress(c);
  }
  // Waits with the 500 ms timer's work done on every round, as the window would.
  bool PollUntil(const std::function<bool()> &done, int seconds = 10) {
    return WaitFor(
        [&] {
          Session.Tick();
          return done();
        },
        seconds);
  }
  bool WaitForFile(const std::string &name, int seconds = 10) {
    return PollUntil([&] { return std::filesystem::exists(Data + name); }, seconds);
  }
  // Runs the editor verb on the host and waits for its announcement.
  void StartEditorVerb() {
    Type("Vellix.command\r");
    ASSERT_TRUE(WaitFor([&] { return Session.Bridge().EditorSessionActive; }));
    std::filesystem::create_directories(Data);
  }

  TempFolder Root;
  PrivateHome UserFolders{Root.Path()}; // before the session, which looks for its folder at once
  std::string Data = Root / "Demo/";
  std::unique_ptr<DemoHostProcess> Host;
  FakeView View;
  TEventLoop Loop;
  SkippableClock Clock;
  TLoomwaySession Session;
  TerminalTranscript Transcript{Session.Terminal(), Root / "shown.raw"};
};

} // namespace loomway::testing
