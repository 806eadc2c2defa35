// Print jobs and session logs on the session core: where jobs go per profile, what a failure
// keeps, and what a session log holds (what the host showed, never the bridge's frames).
#include "session_fixture.h"

#include <thread>

#include "support/fake_lp.h"
#include "terminal/headless_terminal.h"
#include "terminal/vt100_emulator_ex.h"

namespace loomway::testing {
namespace {

namespace fs = std::filesystem;

TEST_F(SessionTest, GoTurnsThePrinterPortOnForAProfileThatPrintsAndADisconnectEndsTheJob) {
  FakeLp lp;
  Connect("HOST=d3host\r\n");
  EXPECT_FALSE(Session.Terminal().Printer().Enabled()); // no printing unless the profile asks for it
  Session.GoOrStop();
  Connect("HOST=d3host\r\nPRINTTO=command\r\n");
  EXPECT_TRUE(Session.Terminal().Printer().Enabled());
  Receive({"\x1b[5iREPORT"});
  EXPECT_TRUE(Session.PrintJobs().empty());
  Link.HostCloses();
  Loop.ProcessPending();
  EXPECT_EQ(Session.PrintJobs().size(), 1u);
  // Sent before the stand-in lp (and the PATH that finds it) goes.
  EXPECT_TRUE(WaitForPrints());
}

TEST_F(SessionTest, JobsGoToTheProfilesCommandOrFolderAndFailuresAreKept) {
  FakeLp lp;
  Connect("HOST=d3host\r\nPRINTTO=command\r\nPRINTDEST=office\r\n");
  Session.PrintJob("REPORT\f");
  ASSERT_TRUE(WaitForPrints());
  EXPECT_EQ(lp.Job(1), "REPORT\f");
  // Named as the profile's job in the queue.
  EXPECT_EQ(lp.Args(1), "-d\noffice\n-t\nLoomway - Prod\n");

  lp.Fail(true);
  ClearShown();
  Session.PrintJob("LOST?");
  ASSERT_TRUE(WaitForPrints());
  ASSERT_EQ(Session.PrintJobs().size(), 2u);
  const TPrintJobRecord &failed = Session.PrintJobs()[1];
  EXPECT_FALSE(failed.Ok);
  EXPECT_NE(
      Shown().find(
          "Print job not printed: command lp -d office -t 'Loomway - Prod': exit status 1: lp: The printer"),
      std::string::npos)
      << Shown();
  // Kept in the profile's data folder, and the line says where.
  const std::vector<fs::path> kept = FilesIn(Data);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept[0].filename().string().starts_with("unprinted-"));
  EXPECT_EQ(ReadFile(kept[0]), "LOST?");
  EXPECT_NE(Shown().find(kept[0].string()), std::string::npos);

  // Once the printer is back, the job is sent again from the list; and it can be saved.
  lp.Fail(false);
  Session.ResendPrintJob(1);
  ASSERT_TRUE(WaitForPrints());
  EXPECT_EQ(lp.Job(2), "LOST?");
  ASSERT_EQ(Session.PrintJobs().size(), 3u);
  EXPECT_TRUE(Session.PrintJobs()[2].Ok);
  Session.SavePrintJob(0, Root / "saved.prn");
  EXPECT_EQ(ReadFile(Root / "saved.prn"), "REPORT\f");

  Session.GoOrStop();
  Connect("HOST=d3host\r\nPRINTTO=folder\r\nPRINTFOLDER=" + Root / "prints" + "\r\n");
  Session.PrintJob("TO A FILE");
  ASSERT_TRUE(WaitForPrints());
  ASSERT_TRUE(Session.PrintJobs().back().Ok);
  EXPECT_EQ(fs::path(Session.PrintJobs().back().Where).parent_path(), fs::path(Root / "prints"));
  EXPECT_EQ(ReadFile(Session.PrintJobs().back().Where), "TO A FILE");
}

TEST_F(SessionTest, ARawProfileHandsItsJobsToLpUnfiltered) {
  FakeLp lp;
  Connect("HOST=d3host\r\nPRINTTO=command\r\nPRINTRAW=y\r\n");
  Session.PrintJob("\x1b"
                   "E\x1b&l1O PCL");
  ASSERT_TRUE(WaitForPrints());
  EXPECT_EQ(lp.Job(1), "\x1b"
                       "E\x1b&l1O PCL");
  EXPECT_EQ(lp.Args(1), "-t\nLoomway - Prod\n-o\nraw\n");
}

TEST_F(SessionTest, ASlowPrintCommandNeverHoldsTheSessionAndJobsGoInOrder) {
  FakeLp lp;
  lp.Hold(true);
  Connect("HOST=d3host\r\nPRINTTO=command\r\n");
  Session.PrintJob("FIRST");
  Session.PrintJob("SECOND");
  ASSERT_EQ(Session.PrintJobs().size(), 2u);
  EXPECT_TRUE(Session.PrintJobs()[0].Running);
  EXPECT_EQ(Session.PrintJobs()[0].Where, "lp -t 'Loomway - Prod'");
  Receive({"the host goes on"}); // handled while lp waits
  EXPECT_EQ(Shown(), "the host goes on");
  EXPECT_EQ(lp.Jobs(), 0);
  lp.Hold(false);
  ASSERT_TRUE(WaitForPrints());
  EXPECT_EQ(lp.Job(1), "FIRST");
  EXPECT_EQ(lp.Job(2), "SECOND");
  EXPECT_TRUE(Session.PrintJobs()[0].Ok && Session.PrintJobs()[1].Ok);
}

// The window's close ends the session while lp still has a job and another waits.
TEST(PrintJobsAtTheClose, FinishWithinTheLimitOrAreKept) {
  for (const bool released : {true, false}) {
    SCOPED_TRACE(released ? "lp takes the jobs" : "lp never does");
    TempFolder root;
    const PrivateHome home{root.Path()};
    FakeLp lp;
    lp.Hold(true);
    FakeView view;
    TEventLoop loop;
    FakeClock clock;
    auto *link = new FakeConnection;
    auto session =
        std::make_unique<TLoomwaySession>(view, loop, std::unique_ptr<THostConnection>(link), clock);
    session->ExeFolder = root.Path();
    WriteFile(root / "Prod.lwy", "HOST=d3host\r\nPRINTTO=command\r\n");
    session->ChooseProfile("Prod");
    session->GoOrStop();
    session->PrintTimeLimit = std::chrono::milliseconds(released ? 20000 : 1000);
    session->PrintJob("RUNNING");
    session->PrintJob("WAITING");
    std::thread release;
    if (released)
      release = std::thread([&lp] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        lp.Hold(false);
      });
    session.reset();
    if (release.joinable())
      release.join();
    loop.ProcessPending(); // outcomes posted for a session that is gone are dropped
    std::vector<std::string> kept;
    for (const fs::path &file : FilesIn(root / "Prod"))
      kept.push_back(ReadFile(file));
    std::sort(kept.begin(), kept.end());
    EXPECT_TRUE(FilesIn(root / "Prod/print-spool").empty()); // sent or kept, never left behind
    if (released) {
      EXPECT_EQ(lp.Job(1), "RUNNING");
      EXPECT_EQ(lp.Job(2), "WAITING");
      EXPECT_TRUE(kept.empty());
    } else {
      EXPECT_EQ(lp.Jobs(), 0);
      EXPECT_EQ(kept, (std::vector<std::string>{"RUNNING", "WAITING"}));
    }
  }
}

TEST_F(SessionTest, AFrameInsidePrintDataIsStillCutOut) {
  Connect("HOST=d3host\r\nPRINTTO=command\r\n");
  Receive({"\x1b[5iREP" + HostFrame("6.9", "q1", {"ITEM.1", "a"}) + "ORT\x1b[4i"});
  EXPECT_EQ(Shown(), "\x1b[5iREPORT\x1b[4i");
  EXPECT_EQ(ReadFile(Data + "ITEM.1"), "a\r\n");
}

// The session on a 5-row terminal.
class SessionLogTest : public SessionTest {
protected:
  SessionLogTest() {
    Session.Terminal().SetScrollbackRows(100);
    Session.Terminal().SetRows(5);
    Session.Emulator().Buffer().SetCursorPosition(1, 1);
  }
};

TEST_F(SessionLogTest, ATextLogHoldsTheLinesThatLeaveTheScreenAndARawOneTheBytes) {
  const std::string frame = HostFrame("6.9", "q1", {"ITEM.1", "a"});
  const std::vector<std::string> chunks = {"\x1b[1mwelcome\x1b[0m\r\nPass",
                                           "word:", "\r\nline " + frame + "two\r\n", "3\r\n4\r\n5\r\n6\r\n",
                                           "\x1b[2J\x1b[Hafter clear\r\n\x1b(0lqqk\x1b(B\r\nlast\tpart"};
  for (const char *mode : {"text", "raw"}) {
    SCOPED_TRACE(mode);
    fs::remove_all(Root / "logs");
    Session.Emulator().Buffer().Reset();
    const std::string profile = std::string("HOST=d3host\r\nCONNECTMETHOD=1\r\nLOGMODE=") + mode +
                                "\r\nLOGFILE=" + Root / "logs" + "/&P-&H.log\r\nPassword:=secret<13>\r\n";
    Connect(profile);
    Receive(chunks);
    EXPECT_EQ(Link.Sent, "secret\r"); // the auto-login answered
    Session.GoOrStop();
    // A second session on the same screen adds only its own lines.
    Connect(profile);
    Receive({"next\r\nx\r\ny\r\n"});
    Session.GoOrStop();
    const std::string log = ReadFile(Root / "logs/Prod-d3host.log");
    if (std::string(mode) == "text")
      EXPECT_EQ(log, "welcome\nPassword:\nline two\n3\n4\n5\n6\nafter clear\n+--+\nlast    part\n"
                     "next\nx\ny\n");
    else
      EXPECT_EQ(log,
                "\x1b[1mwelcome\x1b[0m\r\nPassword:\r\nline two\r\n3\r\n4\r\n5\r\n6\r\n\x1b[2J\x1b[Hafter "
                "clear\r\n\x1b(0lqqk\x1b(B\r\nlast\tpartnext\r\nx\r\ny\r\n");
    Link.Sent.clear();
  }
}

TEST_F(SessionTest, ASessionLogAppendsAndAnUnopenableOneSaysSo) {
  const std::string profile = "HOST=d3host\r\nLOGMODE=raw\r\nLOGFILE=" + Root / "log.txt" + "\r\n";
  WriteFile(Root / "log.txt", "before|");
  Connect(profile);
  Receive({"one"});
  Session.GoOrStop();
  Connect(profile);
  Receive({"two"});
  Session.GoOrStop();
  EXPECT_EQ(ReadFile(Root / "log.txt"), "before|onetwo");

  WriteFile(Root / "plain", "a file where a folder should be");
  ClearShown();
  Connect("HOST=d3host\r\nLOGMODE=text\r\nLOGFILE=" + Root / "plain/x.log" + "\r\n");
  EXPECT_NE(Shown().find("Session log not written: cannot open " + Root / "plain/x.log"), std::string::npos)
      << Shown();
}

TEST_F(SessionLogTest, ALogThatCannotBeWrittenSaysSoOnceInTheTerminalAndTheStatusBar) {
  const std::string said = "Session log stopped: cannot write /dev/full: No space left on device";
  for (const char *mode : {"raw", "text"}) {
    SCOPED_TRACE(mode);
    ClearShown();
    View.StatusHistory.clear();
    Connect(std::string("HOST=d3host\r\nLOGMODE=") + mode + "\r\nLOGFILE=/dev/full\r\n");
    Receive({"one\r\n", "two\r\n3\r\n4\r\n5\r\n6\r\n7\r\n"});
    Session.Tick();
    Receive({"8\r\n9\r\n10\r\n"});
    Session.Tick();
    Session.GoOrStop();
    EXPECT_EQ(Count(Shown(), said), 1u) << Shown();
    EXPECT_EQ(std::count(View.StatusHistory.begin(), View.StatusHistory.end(), said), 1);
  }
}

TEST_F(SessionTest, APrintCommandAndALogOutsideTheLogFolderAreAllowedOnceAndAskedAgainWhenCopiedOrEdited) {
  const ScopedEnv state("XDG_STATE_HOME", (Root / "state").c_str());
  const std::string log = Root / "elsewhere.log";
  const std::string profile =
      "HOST=d3host\r\nPRINTTO=command\r\nPRINTCOMMAND=lp -o raw\r\nLOGMODE=raw\r\nLOGFILE=" + log + "\r\n";
  Connect(profile);
  ASSERT_EQ(View.Questions.size(), 2u);
  EXPECT_NE(View.Questions[0].find("This profile prints by running:\n\nlp -o raw\n"), std::string::npos)
      << View.Questions[0];
  EXPECT_NE(View.Questions[1].find("This profile writes its session log to:\n\n" + log + "\n"),
            std::string::npos)
      << View.Questions[1];
  Receive({"logged"});
  Session.GoOrStop();
  Connect(profile); // the answers are remembered
  EXPECT_EQ(View.Questions.size(), 2u);
  Session.GoOrStop();
  EXPECT_EQ(ReadFile(log), "logged");
  // A profile in the log folder, or with no print command, asks nothing.
  Connect("HOST=d3host\r\nPRINTTO=folder\r\nLOGMODE=text\r\nLOGFILE=&P.log\r\n");
  EXPECT_EQ(View.Questions.size(), 2u);
  Session.GoOrStop();

  struct Case {
    const char *what, *title;
    std::string lines;
    std::size_t asked;
  } cases[] = {
      {"an edited command", "Prod", "HOST=d3host\r\nPRINTTO=command\r\nPRINTCOMMAND=lp -o raw -n 2\r\n", 1},
      {"an edited log name", "Prod", "HOST=d3host\r\nLOGMODE=raw\r\nLOGFILE=" + log + "2\r\n", 1},
      {"a copy of the profile", "Copy", profile, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = View.Questions.size();
    WriteFile(Root / (std::string(c.title) + ".lwy"), c.lines);
    Session.ChooseProfile(c.title);
    Session.GoOrStop();
    EXPECT_EQ(View.Questions.size(), before + c.asked);
    Session.GoOrStop();
  }
}

TEST_F(SessionTest, APrintCommandOrLogTheUserRefusesIsNeverUsedAndACloseEndsTheQuestion) {
  FakeLp lp;
  View.AllowAnswer = false;
  const std::string profile =
      "HOST=d3host\r\nPRINTTO=command\r\nLOGMODE=raw\r\nLOGFILE=" + Root / "refused.log" + "\r\n";
  Connect(profile);
  EXPECT_EQ(View.Questions.size(), 2u);
  EXPECT_TRUE(Link.IsConnected); // the connection goes on without them
  Receive({"not logged"});
  EXPECT_NE(Shown().find("Session log not written: cannot open " + Root / "refused.log" +
                         ": it lies outside the log folder and the user did not allow it"),
            std::string::npos)
      << Shown();
  Session.PrintJob("SECRET?");
  ASSERT_TRUE(WaitForPrints());
  EXPECT_EQ(lp.Jobs(), 0);
  ASSERT_EQ(Session.PrintJobs().size(), 1u);
  EXPECT_EQ(Session.PrintJobs()[0].Error, "the user did not allow this print command");
  EXPECT_EQ(ReadFile(Session.PrintJobs()[0].KeptFile), "SECRET?");
  Session.GoOrStop();
  EXPECT_FALSE(fs::exists(Root / "refused.log"));

  // Asked again at the next Go; allowed now, the kept job can be sent.
  View.AllowAnswer = true;
  Connect(profile);
  EXPECT_EQ(View.Questions.size(), 4u);
  Session.ResendPrintJob(0);
  ASSERT_TRUE(WaitForPrints());
  EXPECT_EQ(lp.Job(1), "SECRET?");
  Session.GoOrStop();

  // The window closes while the question is open: no connection, nothing remembered.
  View.AllowedUses.clear();
  View.OnQuestion = [this] { Session.EndWaits(); };
  Connect(profile);
  EXPECT_EQ(View.Questions.size(), 5u);
  EXPECT_FALSE(Link.IsConnected);
  EXPECT_EQ(View.GoCaption, "&Go");
  EXPECT_TRUE(View.AllowedUses.empty());
}

TEST_F(SessionTest, ALogNameLeavingTheLogFolderIsRefusedAndALinkInItsPlaceIsNotFollowed) {
  const ScopedEnv state("XDG_STATE_HOME", (Root / "state").c_str());
  const std::string logs = Root / "state/loomway/logs/";
  fs::create_directories(logs + "sub");
  WriteFile(Root / "target", "untouched");
  fs::create_symlink(Root / "target", logs + "link.log");
  struct Case {
    const char *pattern, *reason;
  } cases[] = {
      {"../x.log", "a relative name may not leave the log folder"},
      {"sub/../../x.log", "a relative name may not leave the log folder"},
      {"link.log", "it is a symbolic link"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pattern);
    ClearShown();
    Connect(std::string("HOST=d3host\r\nLOGMODE=raw\r\nLOGFILE=") + c.pattern + "\r\n");
    Receive({"host bytes"});
    Session.GoOrStop();
    EXPECT_NE(Shown().find("Session log not written: cannot open " + logs + c.pattern + ": " + c.reason),
              std::string::npos)
        << Shown();
  }
  EXPECT_TRUE(View.Questions.empty()); // refused outright, never offered
  EXPECT_EQ(ReadFile(Root / "target"), "untouched");
  EXPECT_FALSE(fs::exists(Root / "state/loomway/x.log"));
}

TEST(ExpandLogName, FillsTheTemplateAndKeepsHostPartsInTheirFolder) {
  ScopedEnv state("XDG_STATE_HOME", "/state");
  std::tm moment{};
  moment.tm_year = 2026 - 1900, moment.tm_mon = 11, moment.tm_mday = 4, moment.tm_hour = 9, moment.tm_min = 5,
  moment.tm_sec = 7, moment.tm_isdst = -1;
  const auto when = std::chrono::system_clock::from_time_t(std::mktime(&moment));
  struct Case {
    const char *pattern, *host, *title, *expected;
  } cases[] = {
      {"&P-&Y&M&D-&T.log", "h", "Prod", "/state/loomway/logs/Prod-20261204-090507.log"},
      {"/var/log/&H &&&x.log", "d3.example", "P", "/var/log/d3.example &&x.log"},
      {"&H/&P.log", "../../etc", "a/b", "/state/loomway/logs/.._.._etc/a_b.log"},
      {"/logs/&H/&P", "..", ".", "/logs/__/_"},
      {"tail&", "h", "p", "/state/loomway/logs/tail&"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ExpandLogName(c.pattern, when, c.host, c.title), c.expected) << c.pattern;
  ScopedEnv relative("XDG_STATE_HOME", "relative");
  ScopedEnv home("HOME", "/home/u");
  EXPECT_EQ(DefaultLogFolder(), "/home/u/.local/state/loomway/logs/");
  EXPECT_EQ(ExpandLogName("~/x.log", when, "", ""), "/home/u/x.log");
}

} // namespace
} // namespace loomway::testing
