// The editor's request files: forwarded with their id, answered with errors of our own, the
// probe of the host's editor verb, and the editor's launch.
#include <unistd.h>

#include "bridge_fixture.h"

namespace loomway::testing {
namespace {

namespace fs = std::filesystem;

// Request files ending in .cmd in either case are forwarded in name order, so a1.CMD goes out
// before b2.cmd although it was written second; each forwarded file is removed, and item.txt is
// neither sent nor touched.
TEST_F(BridgeTest, RequestsAreForwardedWithTheirIdInNameOrder) {
  WriteFile(Data + "b2.cmd", Request("read", "CUST 1"));
  WriteFile(Data + "a1.CMD", Request("write", "CUST 2"));
  WriteFile(Data + "item.txt", "not a request");
  Bridge.PollEditorRequests();
  EXPECT_EQ(Link.Sent, Forwarded("a1", "write", "CUST 2") + Forwarded("b2", "read", "CUST 1"));
  EXPECT_EQ(FolderContent(Data), (std::map<std::string, std::string>{{"item.txt", "not a request"}}));
  // Polling is false again once the poll returns.
  EXPECT_FALSE(Bridge.Polling);
}

TEST_F(BridgeTest, MalformedRequestsAreAnsweredOnceWithoutAProbe) {
  EditorCheck = true;
  const std::map<std::string, std::string> files = {
      {"no-start.cmd", "no frame here"},
      {"no-end.cmd", "\x9F"
                     "a\x03"
                     "b\x03"
                     "c\x03"
                     "read"},
      // Fewer than four fields: the id replacement cuts the frame end off.
      {"short.cmd", "\x9F"
                    "a\x03"
                    "b\x9B"},
      // Still being written when first seen; whole by the next poll.
      {"late.cmd", "\x9F"
                   "Vellix\x03"},
  };
  for (const auto &[name, text] : files)
    WriteFile(Data + name, text);
  // On the first poll nothing is sent or answered and all four files stay as they were; the errors
  // come only on the next poll.
  Bridge.PollEditorRequests();
  EXPECT_EQ(Link.Sent, "");
  EXPECT_EQ(FolderContent(Data), files);

  // late.cmd becomes a whole request before the second poll, so it is the only file that sends the
  // probe; the three malformed files get their own error responses without one.
  WriteFile(Data + "late.cmd", Request("read", "X"));
  Bridge.PollEditorRequests();
  // Only the good request cost a probe, which the host did not answer.
  EXPECT_EQ(Link.Sent, "Vellix.command\r\n\r\n");
  // The probe goes unanswered, so late.cmd gets the probe error, and each .cmd file is replaced by
  // its .resp.
  EXPECT_EQ(FolderContent(Data),
            (std::map<std::string, std::string>{
                {"no-start.resp", "[201] ERROR: Malformed request (no frame start).\r\n"},
                {"no-end.resp", "[201] ERROR: Malformed request (no frame end).\r\n"},
                {"short.resp", "[201] ERROR: Malformed request (too few fields).\r\n"},
                {"late.resp", "[201] ERROR: Not in Vellix.command.\r\n"}}));
}

// Without a connection, the well-formed and the malformed request get the same answer, and the
// request file is removed.
TEST_F(BridgeTest, RequestsWhileNotConnectedAreAnsweredWithTheHost) {
  Link.IsConnected = false;
  WriteFile(Data + "r1.cmd", Request("read", "X"));
  WriteFile(Data + "r2.cmd", "malformed");
  Bridge.PollEditorRequests();
  EXPECT_EQ(ReadFile(Data + "r1.resp"), "[201] ERROR: d3host not connected.\r\n");
  EXPECT_EQ(ReadFile(Data + "r2.resp"), "[201] ERROR: d3host not connected.\r\n");
  EXPECT_FALSE(fs::exists(Data + "r1.cmd"));
}

// The link points at a file outside the folder, so the poll neither forwards it nor writes an
// answer for it.
TEST_F(BridgeTest, RequestLinkLeadingOutOfTheFolderIsNotRead) {
  fs::create_directories(Root / "outside");
  WriteFile(Root / "outside/secret.cmd", Request("read", "SECRET"));
  fs::create_symlink(Root / "outside/secret.cmd", Data + "s.cmd");
  Bridge.PollEditorRequests();
  EXPECT_EQ(Link.Sent, "");
  EXPECT_FALSE(fs::exists(Data + "s.resp"));
}

TEST_F(BridgeTest, ProbeAnsweredInTimeLetsRequestsThrough) {
  EditorCheck = true;
  WriteFile(Data + "r1.cmd", Request("read", "X"));
  int rounds = 0;
  // Runs on each round of the probe's wait; setting ProbeState to 2 on the third round marks the
  // host's answer as the receive path would.
  View.OnProcessMessages = [&] {
    // The host answers on the third round of the wait; the receive path marks it.
    if (++rounds == 3)
      Bridge.ProbeState = 2;
  };
  Bridge.PollEditorRequests();
  EXPECT_EQ(View.Status[1], "Checking connection...");
  // The probe goes first, then the request, and ProbeState is 0 again after the poll.
  EXPECT_EQ(Link.Sent, "Vellix.command\r\n\r\n" + Forwarded("r1", "read", "X"));
  EXPECT_EQ(Bridge.ProbeState, 0);
}

TEST_F(BridgeTest, ProbeWithoutAnswerFailsTheFirstRequestOnly) {
  EditorCheck = true;
  WriteFile(Data + "r1.cmd", Request("read", "X"));
  WriteFile(Data + "r2.cmd", Request("read", "Y"));
  Bridge.PollEditorRequests();
  EXPECT_EQ(Link.Sent, "Vellix.command\r\n\r\n");
  // With no answer, the wait on the test clock lasts just over five seconds and ends before 5.1
  // seconds.
  EXPECT_GT(Clock.Slept, std::chrono::seconds(5));
  EXPECT_LT(Clock.Slept, std::chrono::milliseconds(5100));
  EXPECT_EQ(ReadFile(Data + "r1.resp"), "[201] ERROR: Not in Vellix.command.\r\n");
  // Only r1 is failed; r2 stays for a later poll, with no answer written.
  EXPECT_TRUE(fs::exists(Data + "r2.cmd"));
  EXPECT_FALSE(fs::exists(Data + "r2.resp"));
}

TEST_F(BridgeTest, EndingTheWaitsAbandonsTheProbe) {
  EditorCheck = true;
  WriteFile(Data + "r1.cmd", Request("read", "X"));
  int rounds = 0;
  View.OnProcessMessages = [&] {
    // EndWaits on the second round ends the wait at once, so there is no third round and r1.cmd
    // stays unanswered.
    if (++rounds == 2)
      Bridge.EndWaits();
  };
  Bridge.PollEditorRequests();
  EXPECT_EQ(rounds, 2);
  EXPECT_FALSE(Bridge.Polling);
  // Left for another run, unanswered.
  EXPECT_EQ(Link.Sent, "Vellix.command\r\n\r\n");
  EXPECT_EQ(FolderContent(Data), (std::map<std::string, std::string>{{"r1.cmd", Request("read", "X")}}));
}

TEST_F(BridgeTest, NoRequestNoProbe) {
  EditorCheck = true;
  // One poll with an empty folder and one with no folder at all: neither sends a probe.
  Bridge.PollEditorRequests();
  fs::remove_all(Data);
  Bridge.PollEditorRequests();
  EXPECT_EQ(Link.Sent, "");
}

TEST_F(BridgeTest, CopyOfALocalItemUploadsItFirst) {
  WriteFile(Data + "ITEM1", "ab\r\nc\r\n");
  WriteFile(Data + "r1.cmd", Request("COPY", "WinVellixData ITEM1 (o) TO CUST"));
  WriteFile(Data + "r2.cmd", Request("read", "X"));
  Bridge.PollEditorRequests();
  // The upload comes first: a frame with the upload verb and the item name, the header "2 3 0"
  // (two lines, three bytes without line ends, no form feeds), the lines, then the end marker.
  EXPECT_EQ(Link.Sent, "\x9F"
                       "Loomway\x03"
                       "11\x03"
                       "ITEM1\x03"
                       "upload\x03"
                       "ITEM1\x03\x03\x9B"
                       "2 3 0\r\nab\r\nc\r\n\x01.\x02\r\n");
  // The test clock shows the 200 ms pause after the batch is sent.
  EXPECT_EQ(Clock.Slept, std::chrono::milliseconds(200));
  EXPECT_TRUE(Bridge.UploadActive);
  // The copy request is held until the host confirms the upload, and its file is already removed.
  EXPECT_EQ(Bridge.PendingRequest, Forwarded("r1", "COPY", "WinVellixData ITEM1 (o) TO CUST"));
  EXPECT_FALSE(fs::exists(Data + "r1.cmd"));
  EXPECT_TRUE(fs::exists(Data + "r2.cmd")); // the poll ends with the upload
}

TEST_F(BridgeTest, CopyWithoutAnUploadableItemIsForwardedAsItIs) {
  const std::string arguments[] = {
      "WinVellixData MISSING (o)",  // no such file
      "WinVellixData ITEM1 (O)",    // upper-case option: the name runs to the end
      "WinVellixData ../ITEM1 (o)", // a name that leaves the folder
      "OtherData ITEM1 (o)",        // not the editor's data
  };
  WriteFile(Data + "ITEM1", "x\r\n");
  WriteFile(Root / "ITEM1", "x\r\n");
  // The earlier poll removed r.cmd, so each argument writes it again; each one is forwarded
  // unchanged and starts no upload.
  for (const std::string &argument : arguments) {
    Link.Sent.clear();
    WriteFile(Data + "r.cmd", Request("copy", argument));
    Bridge.PollEditorRequests();
    EXPECT_EQ(Link.Sent, Forwarded("r", "copy", argument)) << argument;
    EXPECT_FALSE(Bridge.UploadActive) << argument;
  }
}

TEST_F(BridgeTest, LaunchEditorCreatesTheFolderAndStartsTheEditor) {
  fs::remove_all(Data);
  Bridge.LaunchEditor();
  EXPECT_TRUE(fs::is_directory(Data));
  ASSERT_EQ(View.Launches.size(), 1u);
  EXPECT_EQ(View.Launches[0].Argument, "path=" + Data);
  ASSERT_EQ(View.Messages.size(), 1u);
  // One launch with "path=" and the folder, and one message telling the user what to run on the
  // host.
  EXPECT_EQ(View.Messages[0], "Vellix Command Interface not running.\r\nExecute \"vellix.command\" at TCL");

  Link.IsConnected = false;
  // While the link is down, LaunchEditor starts nothing more.
  Bridge.LaunchEditor();
  EXPECT_EQ(View.Launches.size(), 1u);
}

TEST(StartDetachedTest, RunsTheProgramInItsFolderWithOneArgument) {
  TempFolder folder;
  const std::string program = folder / "Vellix.exe";
  // The script writes its working folder and its argument count and first argument to ran.tmp,
  // then renames that to ran, so once ran exists the whole text is there.
  WriteFile(program, "#!/bin/sh\n{ pwd; echo \"$#:$1\"; } > \"$(dirname \"$0\")/ran.tmp\"\n"
                     "mv \"$(dirname \"$0\")/ran.tmp\" \"$(dirname \"$0\")/ran\"\n");
  fs::permissions(program, fs::perms::owner_all);
  ASSERT_TRUE(StartDetached(program, "path=" + folder / "My Data/", folder.Path()));
  // Waits for ran for up to 500 rounds of 10 ms, about five seconds.
  for (int i = 0; i < 500 && !fs::exists(folder / "ran"); ++i)
    ::usleep(10000);
  // The program ran in the given folder with exactly one argument, its space kept.
  EXPECT_EQ(ReadFile(folder / "ran"),
            fs::canonical(folder.Path()).string() + "\n1:path=" + folder / "My Data/\n");
  // A program that does not exist makes StartDetached return false.
  EXPECT_FALSE(StartDetached(folder / "missing.exe", "x", folder.Path()));
}

} // namespace
} // namespace loomway::testing
