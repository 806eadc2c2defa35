// The session with the real telnet client against a host that sends and never reads: the
// window thread (this thread) never waits on the host, input beyond the queue is refused with
// a word in the status bar, and Stop returns at once.
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/session.h"
#include "bridge/bridge_fixture.h"
#include "platform/loopback_server.h"
#include "platform/telnet_client.h"
#include "support/private_home.h"

namespace loomway::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMiB = 1 << 20;
const std::string kRefused = "Input refused: too much waits for the host.";

class StalledHostSession : public ::testing::Test {
protected:
  StalledHostSession() {
    Session.ExeFolder = Root.Path();
    WriteFile(Root / "Stalled.lwy", "HOST=127.0.0.1\r\nPORT=" + std::to_string(Server.Port()) + "\r\n");
    Session.ChooseProfile("Stalled");
    Session.GoOrStop();
    Server.Accept();
  }
  ~StalledHostSession() override {
    Server.CloseClient();
    if (Host.joinable())
      Host.join();
  }
  // Stop, timed on the window thread.
  Clock::duration Stop() {
    const auto start = Clock::now();
    Session.GoOrStop();
    return Clock::now() - start;
  }

  LoopbackServer Server{1, 4096};
  std::string Flood; // what the host thread sends; lives until it is joined
  std::thread Host;
  TempFolder Root;
  PrivateHome UserFolders{Root.Path()};
  FakeView View;
  TEventLoop Loop;
  FakeClock FakeTime;
  TLoomwaySession Session{View, Loop, std::make_unique<TIdTelnet>(), FakeTime};
};

TEST_F(StalledHostSession, ALargePasteIsQueuedOrRefusedButNeverWaitedFor) {
  Session.PasteText(std::string(16 * kMiB, 'a')); // more than the queue ever holds
  EXPECT_EQ(View.Status[2], kRefused);
  Session.PasteText(std::string(7 * kMiB, 'b'));
  EXPECT_EQ(View.Status[2], "Connected.");
  // The socket buffers take at most 4 MiB of it (loopback's most), the host nothing.
  Session.PasteText(std::string(6 * kMiB, 'c'));
  EXPECT_EQ(View.Status[2], kRefused);
  Session.KeyPress('x'); // a key still fits: only what does not is refused
  EXPECT_EQ(View.Status[2], "Connected.");
  EXPECT_LT(Stop(), std::chrono::seconds(1));
  EXPECT_EQ(View.Status[2], "NOT connected.");
}

TEST_F(StalledHostSession, AnOptionFloodNeitherBlocksTypingNorStop) {
  Session.PasteText(std::string(8 * kMiB - 64 * 1024, 'p')); // the flood's answers fill the rest
  EXPECT_EQ(View.Status[2], "Connected.");
  for (int i = 0; i < 3000000; ++i) // with the socket buffers' few MiB, more answers than fit
    Flood.append("\xFF\xFD\x1F");
  Host = std::thread([&] { Server.Send(Flood); });
  // The reader's answers fill the queue; typing meanwhile returns at once, refused once full.
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (View.Status[2] != kRefused && Clock::now() < deadline) {
    Session.KeyPress('k');
    Loop.RunUntil([] { return false; }, std::chrono::milliseconds(10));
  }
  EXPECT_EQ(View.Status[2], kRefused);
  EXPECT_LT(Stop(), std::chrono::seconds(1));
  EXPECT_FALSE(Session.Connection().Connected());
}

} // namespace
} // namespace loomway::testing
