// Print jobs a host cannot push past their bounds: a flood of screen prints is one job, the
// queue holds at most 100, a job too big for memory goes on in its spool file, and the jobs a
// killed process left in the spool are found by the next session.
#include "session_fixture.h"

#include <csignal>
#include <thread>

#include "support/fake_lp.h"

namespace loomway::testing {
namespace {

namespace fs = std::filesystem;

// The session with a 24-row terminal.
class SessionPrinterTest : public SessionTest {
protected:
  SessionPrinterTest() { Session.Terminal().SetRows(24); }
  ~SessionPrinterTest() override { Session.EndSession(); }
  // The session's timer after the merge gap has passed.
  void QuietFor(std::chrono::milliseconds pause) {
    Clock.Time += pause;
    Session.Tick();
  }
  FakeLp Lp;
  std::string Spool = Data + "print-spool/";
};

TEST_F(SessionPrinterTest, AFloodOfScreenPrintsIsOneJobAndPrintsApartAreJobsOfTheirOwn) {
  Connect("HOST=d3host\r\nPRINTTO=command\r\n");
  std::string screen;
  for (int row = 1; row <= 24; ++row)
    screen += "\x1b[" + std::to_string(row) + ";1Hrow " + std::to_string(row) + " of the report";
  std::string flood;
  for (int i = 0; i < 5000; ++i)
    flood += i % 2 ? "\x1b[?1i" : "\x1b[i"; // the screen, then the cursor's line
  Receive({screen, flood.substr(0, 12345), flood.substr(12345)});
  // The screens wait for more while they come faster than ten a second.
  ASSERT_EQ(Session.PrintJobs().size(), 1u);
  EXPECT_TRUE(Session.PrintJobs()[0].Running);
  EXPECT_EQ(FilesIn(Spool).size(), 1u);
  QuietFor(std::chrono::milliseconds(50));
  EXPECT_EQ(Lp.Jobs(), 0); // not yet quiet long enough
  QuietFor(std::chrono::milliseconds(60));
  ASSERT_TRUE(WaitForPrints());
  ASSERT_EQ(Lp.Jobs(), 1);
  const std::string job = Lp.Job(1);
  std::string page;
  for (int row = 1; row <= 24; ++row)
    page += "row " + std::to_string(row) + " of the report\r\n";
  const std::string line = "row 24 of the report\r\n";
  EXPECT_EQ(job.size(), 2500 * (page.size() + line.size()));
  EXPECT_TRUE(job.starts_with(page + line + page)) << job.substr(0, 200);
  EXPECT_EQ(Session.PrintJobs()[0].Size, job.size());
  EXPECT_TRUE(FilesIn(Spool).empty()); // printed, so gone from the spool

  // A print after a pause is a job of its own.
  Receive({"\x1b[i"});
  QuietFor(std::chrono::milliseconds(200));
  Receive({"\x1b[i"});
  QuietFor(std::chrono::milliseconds(200));
  ASSERT_TRUE(WaitForPrints());
  EXPECT_EQ(Lp.Jobs(), 3);
  EXPECT_EQ(Lp.Job(3), page);
}

TEST_F(SessionPrinterTest, AtMostAHundredJobsWaitAndTheRestAreRefusedWithOneLine) {
  Lp.Hold(true);
  Connect("HOST=d3host\r\nPRINTTO=command\r\n");
  std::string jobs;
  for (int i = 0; i < 150; ++i)
    jobs += "\x1b[5iJOB " + std::to_string(i) + "\f\x1b[4i";
  Receive({jobs});
  EXPECT_EQ(Session.PrintJobs().size(), 100u);
  EXPECT_EQ(Session.RefusedPrintJobs(), 50u);
  EXPECT_EQ(Count(Shown(), "Print job refused: 100 jobs are waiting to print already."), 1u) << Shown();
  EXPECT_EQ(FilesIn(Spool).size(), 100u);

  // A session running beside this one takes none of the jobs this one holds in the spool.
  {
    const OtherSession other(Root.Path(), Clock);
    EXPECT_TRUE(other.Session.PrintJobs().empty());
    EXPECT_EQ(FilesIn(Spool).size(), 100u);
  }

  Lp.Hold(false);
  ASSERT_TRUE(WaitForPrints());
  EXPECT_EQ(Lp.Jobs(), 100);
  EXPECT_EQ(Lp.Job(100), "JOB 99\f");
  // With room again, the next job is taken.
  Receive({"\x1b[5iLATER\x1b[4i"});
  ASSERT_TRUE(WaitForPrints());
  EXPECT_EQ(Lp.Job(101), "LATER");
  EXPECT_EQ(Session.RefusedPrintJobs(), 50u);
}

TEST_F(SessionPrinterTest, AJobBeyondTheMemoryLimitGoesOnInItsSpoolFileAndTheListKeepsOnly16MiB) {
  Session.SetPrintMemoryLimit(1 << 20);
  Connect("HOST=d3host\r\nPRINTTO=command\r\n");
  std::string report;
  for (int i = 0; report.size() < (3u << 20); ++i)
    report += "line " + std::to_string(i) + " of a long report\r\n";
  Receive({"\x1b[5i" + report.substr(0, 2 << 20)});
  // Still arriving, and already in the spool rather than in memory.
  const std::vector<fs::path> spooled = FilesIn(Spool);
  ASSERT_EQ(spooled.size(), 1u);
  EXPECT_GE(fs::file_size(spooled[0]), 1u << 20);
  EXPECT_TRUE(Session.PrintJobs().empty());
  Receive({report.substr(2 << 20), "\x1b[4i"});
  ASSERT_TRUE(WaitForPrints());
  EXPECT_TRUE(Lp.Job(1) == report) << Lp.Job(1).size() << " bytes printed of " << report.size();
  ASSERT_EQ(Session.PrintJobs().size(), 1u);
  EXPECT_FALSE(Session.PrintJobs()[0].HasBytes); // it never was in memory whole
  EXPECT_FALSE(Session.CanResendPrintJob(0));
  EXPECT_TRUE(FilesIn(Spool).empty());

  // The list keeps copies of the newest 16 MiB only; older jobs keep their records.
  Session.SetPrintMemoryLimit(64 << 20);
  Session.PrintJob(std::string(9 << 20, 'a'));
  Session.PrintJob(std::string(9 << 20, 'b'));
  ASSERT_TRUE(WaitForPrints());
  ASSERT_EQ(Session.PrintJobs().size(), 3u);
  EXPECT_FALSE(Session.PrintJobs()[1].HasBytes);
  EXPECT_EQ(Session.PrintJobs()[1].Size, 9u << 20);
  EXPECT_TRUE(Session.PrintJobs()[2].HasBytes);
  EXPECT_TRUE(Lp.Job(2) == std::string(9 << 20, 'a'));
}

// A process killed while lp holds one job and another waits: both are in the spool, and the
// next session keeps them as unprinted files, lists them and can send them again.
TEST_F(SessionTest, JobsSpooledByAKilledProcessAreFoundByTheNextSession) {
  FakeLp lp;
  lp.Hold(true);
  WriteFile(Root / "Prod.lwy", "HOST=d3host\r\nPRINTTO=command\r\n");
  EXPECT_EXIT(
      {
        OtherSession doomed(Root.Path(), Clock);
        doomed.Session.PrintJob("FIRST");
        doomed.Session.PrintJob("SECOND");
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // lp has the first
        lp.Hold(false); // lp takes a moment to notice: the kill comes first
        std::raise(SIGKILL);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  ASSERT_EQ(FilesIn(Data + "print-spool").size(), 2u);

  Connect("HOST=d3host\r\nPRINTTO=command\r\n");
  ASSERT_EQ(Session.PrintJobs().size(), 2u);
  std::vector<std::string> kept;
  for (const TPrintJobRecord &job : Session.PrintJobs()) {
    EXPECT_FALSE(job.Running || job.Ok);
    EXPECT_EQ(job.Error, "left unprinted by an earlier run");
    kept.push_back(ReadFile(job.KeptFile));
  }
  EXPECT_EQ(kept, (std::vector<std::string>{"FIRST", "SECOND"}));
  EXPECT_TRUE(FilesIn(Data + "print-spool").empty());
  EXPECT_EQ(Count(Shown(), "2 print jobs left unprinted by an earlier run kept in " + Data), 1u) << Shown();

  // The killed process's lp finishes its job too; then the user sends the second again.
  ASSERT_TRUE(Loop.RunUntil([&] { return lp.Jobs() == 1; }, std::chrono::seconds(30)));
  Session.ResendPrintJob(1);
  ASSERT_TRUE(WaitForPrints());
  EXPECT_EQ(lp.Job(2), "SECOND");
}

} // namespace
} // namespace loomway::testing
