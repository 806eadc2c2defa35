// Item uploads: the header's counts, line pieces, batches paced by the host, the end marker,
// the host's verdict and the watchdog.
#include "bridge_fixture.h"

namespace loomway::testing {
namespace {

namespace fs = std::filesystem;

std::string Lines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i)
    text += "line " + std::to_string(i) + "\r\n";
  return text;
}

// The header line of an upload of Lines(count).
std::string Header(int count) {
  return std::to_string(count) + " " + std::to_string(Lines(count).size() - 2 * count) + " 0";
}

class UploadTest : public BridgeTest {
protected:
  void Start(const std::string &content) {
    WriteFile(Data + "ITEM", content);
    Bridge.PrepareUpload("ITEM");
    Bridge.PendingRequest = "\x9F"
                            "Vellix\x03"
                            "1\x03"
                            "req9\x03"
                            "copy\x03"
                            "WinVellixData ITEM (o)\x03\x9B\r\n";
    Bridge.SendUploadBatch();
  }
};

TEST(UploadPiecesTest, LongLinesAreCutAt200BytesWithAContinuationMark) {
  const std::string a200(200, 'a');
  EXPECT_EQ(bridge::UploadPieces(""), std::vector<std::string>{""});
  EXPECT_EQ(bridge::UploadPieces("abc"), std::vector<std::string>{"abc"});
  EXPECT_EQ(bridge::UploadPieces(std::string(199, 'a')), std::vector<std::string>{std::string(199, 'a')});
  EXPECT_EQ(bridge::UploadPieces(a200 + "b"), (std::vector<std::string>{a200 + "\x01", "b"}));
  // A line that fills its last piece ends with an empty one, or the host would join it with the
  // next line.
  EXPECT_EQ(bridge::UploadPieces(a200), (std::vector<std::string>{a200 + "\x01", ""}));
  EXPECT_EQ(bridge::UploadPieces(a200 + a200), (std::vector<std::string>{a200 + "\x01", a200 + "\x01", ""}));
}

TEST_F(UploadTest, HeaderCountsLinesBytesAndFormFeeds) {
  struct Case {
    std::string content, header;
  } cases[] = {
      {"ab\r\nc", "2 3 0"},
      {"", "0 0 0"},
      {"a\rb\nc\r\n\x0C\x0Cpage\r\n", "4 9 2"},
  };
  for (const Case &c : cases) {
    WriteFile(Data + "ITEM", c.content);
    Bridge.PrepareUpload("ITEM");
    ASSERT_FALSE(Bridge.UploadQueue.empty());
    EXPECT_EQ(Bridge.UploadQueue.front(), c.header) << c.content;
  }
}

TEST_F(UploadTest, SmallItemGoesInOneBatchWithTheEndMarker) {
  Start(Lines(10));
  EXPECT_EQ(Link.Sent, Header(10) + "\r\n" + Lines(10) + "\x01.\x02\r\n");
  EXPECT_TRUE(Bridge.UploadActive);
  EXPECT_EQ(View.Status.count(2), 0u);
  // A next-batch byte after the end marker finds nothing to send.
  Link.Sent.clear();
  Feed("\x04");
  EXPECT_EQ(Link.Sent, "");
  EXPECT_EQ(Terminal, "");
}

TEST_F(UploadTest, LongItemGoesInBatchesPacedByTheHost) {
  Start(Lines(120)); // 121 lines with the header
  EXPECT_EQ(Link.Sent, Header(120) + "\r\n" + Lines(49));
  EXPECT_EQ(View.Status[2], "UpLoad 71");
  Link.Sent.clear();
  Feed("\x04");
  std::string expected;
  for (int i = 50; i <= 99; ++i)
    expected += "line " + std::to_string(i) + "\r\n";
  EXPECT_EQ(Link.Sent, expected);
  EXPECT_EQ(View.Status[2], "UpLoad 21");
  Link.Sent.clear();
  Feed("\x04");
  expected.clear();
  for (int i = 100; i <= 120; ++i)
    expected += "line " + std::to_string(i) + "\r\n";
  EXPECT_EQ(Link.Sent, expected + "\x01.\x02\r\n");
}

TEST_F(UploadTest, LastBatchTakesUpToTenMoreLines) {
  Start(Lines(59)); // 60 queued: one batch of 60
  EXPECT_EQ(Link.Sent.substr(Link.Sent.size() - 5), "\x01.\x02\r\n");
  EXPECT_EQ(View.Status.count(2), 0u);
}

TEST_F(UploadTest, HostConfirmsAndTheHeldRequestGoesOut) {
  Start(Lines(3));
  Link.Sent.clear();
  Feed("x\x06y\x06");
  EXPECT_EQ(Link.Sent, "\x9F"
                       "Vellix\x03"
                       "1\x03"
                       "req9\x03"
                       "copy\x03"
                       "WinVellixData ITEM (o)\x03\x9B\r\n");
  EXPECT_TRUE(Bridge.PendingRequest.empty());
  EXPECT_FALSE(Bridge.UploadActive);
  EXPECT_EQ(View.Status[2], "Connected.");
  EXPECT_EQ(Terminal, "xy\x06"); // only the first is acted on
}

TEST_F(UploadTest, DamagedUploadAnswersTheEditorWithAnError) {
  Start(Lines(3));
  Link.Sent.clear();
  Feed("\x05");
  EXPECT_EQ(Link.Sent, "");
  EXPECT_EQ(ReadFile(Data + "req9.resp"), "[201] Error in Data Transfer.\r\n");
  EXPECT_EQ(View.TerminalText, "Upload Checksum Fail\r\n");
  EXPECT_FALSE(Bridge.UploadActive);
  EXPECT_TRUE(Bridge.PendingRequest.empty());
}

TEST_F(UploadTest, ControlBytesAreTextWhileNoUploadRuns) {
  Feed("\x04\x05\x06");
  EXPECT_EQ(Terminal, "\x04\x05\x06");
}

TEST_F(UploadTest, WatchdogAbandonsASilentUpload) {
  Start(Lines(120));
  Clock.Time = Bridge.LastUploadActivity + std::chrono::seconds(20);
  Bridge.CheckUploadWatchdog();
  EXPECT_TRUE(Bridge.UploadActive);
  Clock.Time += std::chrono::milliseconds(1);
  Bridge.CheckUploadWatchdog();
  EXPECT_FALSE(Bridge.UploadActive);
  EXPECT_TRUE(Bridge.UploadQueue.empty());
  EXPECT_EQ(View.Status[2], "Connected.");
  // The editor learns that its copy failed.
  EXPECT_EQ(ReadFile(Data + "req9.resp"), "[201] Error in Data Transfer.\r\n");
  EXPECT_TRUE(Bridge.PendingRequest.empty());
  // A late verdict is only text now.
  Feed("\x06");
  EXPECT_EQ(Terminal, "\x06");
}

TEST_F(UploadTest, LostConnectionStopsTheBatchAtOnce) {
  int writes = 0;
  Link.OnSent = [&](std::string_view) {
    if (++writes == 3)
      Link.IsConnected = false;
  };
  Start(Lines(20));
  EXPECT_EQ(Link.Sent, Header(20) + "\r\nline 1\r\nline 2\r\n");
  EXPECT_TRUE(Bridge.UploadActive); // until the disconnect event or the watchdog
  Bridge.ResetUpload();
  EXPECT_EQ(View.Status[2], "Disconnected.");
  EXPECT_EQ(ReadFile(Data + "req9.resp"), "[201] Error in Data Transfer.\r\n");
}

TEST_F(UploadTest, ResetWithoutAnUploadAnswersNothing) {
  Bridge.ResetUpload();
  EXPECT_EQ(View.Status[2], "Connected.");
  EXPECT_EQ(FolderContent(Data), (std::map<std::string, std::string>{}));
}

TEST_F(UploadTest, EndingTheWaitsResetsTheUploadInItsPause) {
  // The window closes while the first batch pauses for its events.
  View.OnProcessMessages = [&] { Bridge.EndWaits(); };
  Start(Lines(120));
  EXPECT_FALSE(Bridge.UploadActive);
  EXPECT_TRUE(Bridge.UploadQueue.empty());
  EXPECT_EQ(ReadFile(Data + "req9.resp"), "[201] Error in Data Transfer.\r\n");
  // No poll starts any more.
  WriteFile(Data + "r1.cmd", Request("read", "X"));
  Link.Sent.clear();
  Bridge.PollEditorRequests();
  EXPECT_EQ(Link.Sent, "");
}

} // namespace
} // namespace loomway::testing
