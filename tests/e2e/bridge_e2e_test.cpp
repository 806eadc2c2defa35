// The editor bridge against the demo host: item frames, forwarded requests, the probe, uploads
// in batches, a damaged and a silent upload, and connections lost in the middle.
#include "e2e_fixture.h"

namespace loomway::testing {
namespace {

namespace fs = std::filesystem;

std::string NumberedLines(int count, const std::string &extra = "") {
  std::string text;
  for (int i = 1; i <= count; ++i)
    text += "item line " + std::to_string(i) + extra + "\r\n";
  return text;
}

TEST_F(E2eTest, ItemFrameIsWrittenAndTheRequestAnsweredWithItsId) {
  Connect({"--no-login", "--frame-pieces", "4"}, "");
  StartEditorVerb();
  WriteFile(Data + "req1.cmd", Request("read", "HELLO"));
  ASSERT_TRUE(WaitForFile("req1.resp"));
  EXPECT_EQ(ReadFile(Data + "req1.resp"), "[805] 1 item copied\r\n");
  EXPECT_NE(ReadFile(Data + "HELLO"), "");
  // 8-bit bytes, 0xFF among them, arrive unchanged.
  WriteFile(Data + "req2.cmd", Request("read", "MARKS"));
  ASSERT_TRUE(WaitForFile("req2.resp"));
  const std::string marks = ReadFile(Data + "MARKS");
  EXPECT_NE(marks.find('\xFF'), std::string::npos);
  EXPECT_NE(marks.find('\xFD'), std::string::npos);
  // A response frame names its request too.
  WriteFile(Data + "req3.cmd", Request("read", "NOSUCH"));
  ASSERT_TRUE(WaitForFile("req3.resp"));
  EXPECT_EQ(ReadFile(Data + "req3.resp"), "[202] 'NOSUCH' not on file.\r\n");
}

TEST_F(E2eTest, ProbeWithAndWithoutTheHostsOk) {
  Connect({"--no-login"}, "VELLIXCHECK=y\r\n");
  StartEditorVerb();
  WriteFile(Data + "p1.cmd", Request("read", "HELLO"));
  ASSERT_TRUE(WaitForFile("p1.resp"));
  EXPECT_EQ(ReadFile(Data + "p1.resp"), "[805] 1 item copied\r\n");
  EXPECT_EQ(View.Status[1], "Checking connection...");
  Session.GoOrStop();

  Connect({"--no-login", "--no-ok"}, "VELLIXCHECK=y\r\n");
  StartEditorVerb();
  WriteFile(Data + "p2.cmd", Request("read", "HELLO"));
  ASSERT_TRUE(WaitForFile("p2.resp", 15));
  EXPECT_EQ(ReadFile(Data + "p2.resp"), "[201] ERROR: Not in Vellix.command.\r\n");
}

TEST_F(E2eTest, CopyUploadsTheItemInBatchesFirst) {
  Connect({"--no-login"}, "");
  StartEditorVerb();
  // A line of 0xFF bytes checks that they go out doubled exactly once: the host counts bytes.
  WriteFile(Data + "UP1", NumberedLines(119) + std::string(3, '\xFF') + "\r\n");
  WriteFile(Data + "c1.cmd", Request("copy", "WinVellixData UP1 (o) TO UP1"));
  ASSERT_TRUE(WaitForFile("c1.resp"));
  EXPECT_EQ(ReadFile(Data + "c1.resp"), "[805] 1 item copied\r\n");
  const std::vector<std::string> expected = {"UpLoad 71", "UpLoad 21", "Connected."};
  EXPECT_TRUE(std::search(View.StatusHistory.begin(), View.StatusHistory.end(), expected.begin(),
                          expected.end()) != View.StatusHistory.end());
  EXPECT_FALSE(fs::exists(Data + "c1.cmd"));
  // The host now holds the item: reading it back gives the same text.
  fs::remove(Data + "UP1");
  WriteFile(Data + "c2.cmd", Request("read", "UP1"));
  ASSERT_TRUE(WaitForFile("c2.resp"));
  EXPECT_EQ(ReadFile(Data + "UP1"), NumberedLines(119) + std::string(3, '\xFF') + "\r\n");
}

TEST_F(E2eTest, LinesFillingTheirLastPieceUploadIntact) {
  Connect({"--no-login"}, "");
  StartEditorVerb();
  // Lines of 199, 200, 201, 400 and 0 bytes across the first batch's end and at the item's end.
  const std::vector<std::string> odd = {std::string(199, 'a'), std::string(200, 'b'), std::string(201, 'c'),
                                        std::string(400, 'd'), ""};
  std::vector<std::string> lines;
  for (int i = 1; lines.size() < 115; ++i) {
    if (lines.size() == 46)
      lines.insert(lines.end(), odd.begin(), odd.end());
    lines.push_back("item line " + std::to_string(i));
  }
  lines.insert(lines.end(), odd.begin(), odd.end());
  ASSERT_EQ(lines.size(), 120u);
  std::string text;
  for (const std::string &line : lines)
    text += line + "\r\n";
  WriteFile(Data + "WIDE", text);
  WriteFile(Data + "c1.cmd", Request("copy", "WinVellixData WIDE (o) TO WIDE"));
  ASSERT_TRUE(WaitForFile("c1.resp"));
  EXPECT_EQ(ReadFile(Data + "c1.resp"), "[805] 1 item copied\r\n");
  // The editor's next request is a request again, not an upload line.
  WriteFile(Data + "c2.cmd", Request("read", "HELLO"));
  ASSERT_TRUE(WaitForFile("c2.resp"));
  EXPECT_EQ(ReadFile(Data + "c2.resp"), "[805] 1 item copied\r\n");
  // What the host stored, listed at its prompt (a frame cannot carry a last empty line).
  std::string listing = "    WIDE\r\n";
  char number[24];
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::snprintf(number, sizeof number, "%03zu ", i + 1);
    listing += number + lines[i] + "\r\n";
  }
  Type("END\r");
  Type("CT WIDE\r");
  EXPECT_TRUE(WaitForText(listing + ":"));
}

TEST_F(E2eTest, DamagedUploadIsReportedToTheEditor) {
  Connect({"--no-login", "--damage-upload"}, "");
  StartEditorVerb();
  WriteFile(Data + "UP1", NumberedLines(5));
  WriteFile(Data + "d1.cmd", Request("copy", "WinVellixData UP1 (o)"));
  ASSERT_TRUE(WaitForFile("d1.resp"));
  EXPECT_EQ(ReadFile(Data + "d1.resp"), "[201] Error in Data Transfer.\r\n");
  EXPECT_TRUE(WaitForText("Upload Checksum Fail\r\n"));
  EXPECT_FALSE(Session.Bridge().UploadActive);
}

TEST_F(E2eTest, WatchdogEndsAnUploadTheHostNeverAnswers) {
  Connect({"--no-login", "--silent-upload"}, "");
  StartEditorVerb();
  WriteFile(Data + "UP1", NumberedLines(5));
  WriteFile(Data + "w1.cmd", Request("copy", "WinVellixData UP1 (o)"));
  ASSERT_TRUE(PollUntil([&] { return Session.Bridge().UploadActive; }));
  Loop.RunUntil([] { return false; }, std::chrono::milliseconds(300));
  Session.Tick();
  EXPECT_TRUE(Session.Bridge().UploadActive);
  Clock.Skipped = std::chrono::seconds(21);
  Session.Tick();
  EXPECT_FALSE(Session.Bridge().UploadActive);
  EXPECT_EQ(View.Status[2], "Connected.");
  EXPECT_EQ(ReadFile(Data + "w1.resp"), "[201] Error in Data Transfer.\r\n");
}

TEST_F(E2eTest, HostClosingInTheMiddleOfAFrameOrAnUpload) {
  Connect({"--no-login", "--close-in-frame"}, "");
  StartEditorVerb();
  WriteFile(Data + "f1.cmd", Request("read", "BIG"));
  ASSERT_TRUE(PollUntil([&] { return View.Status[2] == "Disconnected."; }));
  EXPECT_TRUE(Session.Bridge().InFrame);
  EXPECT_FALSE(fs::exists(Data + "BIG"));
  EXPECT_FALSE(fs::exists(Data + "f1.resp"));
  // The next connection's text is not swallowed by the frame left open.
  Connect({"--no-login"}, "ONCONNECT=ECHO fresh start<13>\r\n");
  EXPECT_TRUE(WaitForText("fresh start\r\n"));
  Session.GoOrStop();

  Connect({"--no-login", "--close-in-upload"}, "");
  StartEditorVerb();
  WriteFile(Data + "UP1", NumberedLines(120));
  WriteFile(Data + "u1.cmd", Request("copy", "WinVellixData UP1 (o)"));
  ASSERT_TRUE(PollUntil([&] { return View.Status[2] == "Disconnected."; }));
  EXPECT_FALSE(Session.Bridge().UploadActive);
  EXPECT_TRUE(Session.Bridge().UploadQueue.empty());
  // A request made now is answered at once with the not-connected error.
  WriteFile(Data + "u2.cmd", Request("read", "HELLO"));
  ASSERT_TRUE(WaitForFile("u2.resp"));
  EXPECT_EQ(ReadFile(Data + "u2.resp"), "[201] ERROR: 127.0.0.1 not connected.\r\n");
}

TEST_F(E2eTest, StopInTheMiddleOfAFrame) {
  Connect({"--no-login", "--frame-pieces", "20"}, "");
  StartEditorVerb();
  WriteFile(Data + "s1.cmd", Request("read", "BIG"));
  ASSERT_TRUE(PollUntil([&] { return Session.Bridge().InFrame; }));
  Session.GoOrStop();
  EXPECT_EQ(View.Status[2], "NOT connected.");
  EXPECT_FALSE(Session.Bridge().EditorSessionActive);
  Loop.RunUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(Data + "s1.resp"));
}

} // namespace
} // namespace loomway::testing
