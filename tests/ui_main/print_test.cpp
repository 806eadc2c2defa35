// Printing in the window: the demo host's PRINT report goes through the printer port to the
// profile's folder while the screen shows only the prompt, and "Print Jobs" lists it.
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/session.h"
#include "app/ui/print_jobs_dialog.h"
#include "support/fake_lp.h"
#include "terminal/terminal_buffer.h"
#include "window_fixture.h"

namespace loomway::test {
namespace {

namespace fs = std::filesystem;

// The error_code overload yields an empty list for a folder not yet created instead of throwing,
// which the polls below need before the first print lands.
std::vector<fs::path> Files(const std::string &folder) {
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto &entry : fs::directory_iterator(folder, error))
    files.push_back(entry.path());
  return files;
}

// Connects to the demo host with a profile printing to a folder, types print, and checks the file,
// the finished job, the screen, and the Print Jobs dialog.
TEST_F(WindowTest, TheHostsReportPrintsToTheFolderAndPrintJobsListsIt) {
  DemoHost host({"--no-login"});
  ASSERT_NE(host.Port(), 0);
  const std::string prints = HomePath("prints");
  WriteProfile("Demo", HostProfile(host.Port(), "PRINTTO=folder\r\nPRINTFOLDER=" + prints + "\r\n"));
  TLoomwayForm &form = Form();
  form.Button1->click();
  ASSERT_TRUE(WaitFor([&] { return Screen(*form.IpTerminal1).find("Type HELP") != std::string::npos; }));
  QTest::keyClicks(form.IpTerminal1, "print");
  QTest::keyClick(form.IpTerminal1, Qt::Key_Return);
  // The file is awaited first, then the job leaving Running, since the file alone does not mean
  // the spooler's thread has reported.
  ASSERT_TRUE(WaitFor([&] { return Files(prints).size() == 1; }));
  // The outcome comes back from the spooler's thread.
  const auto &jobs = form.Session().PrintJobs();
  ASSERT_TRUE(WaitFor([&] { return jobs.size() == 1 && !jobs[0].Running; }));
  const std::string report = [&] {
    std::ifstream in(Files(prints)[0], std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  EXPECT_TRUE(report.starts_with("DEMO HOST ITEM REPORT\r\n")) << report;
  // The report ends with a form feed after its last line.
  EXPECT_TRUE(report.ends_with("items listed.\r\n\f")) << report;
  ASSERT_TRUE(WaitFor([&] { return Screen(*form.IpTerminal1).find(":print\n:") != std::string::npos; }));
  EXPECT_EQ(Screen(*form.IpTerminal1).find("REPORT"), std::string::npos);

  // The menu item opens the list of this session's jobs.
  QStringList shown;
  // QPointer goes null when the dialog is destroyed, so the wait below ends only after the close
  // click has been handled.
  QPointer<TPrintJobsDialog> seen;
  auto *timer = new QTimer(&form);
  // While the dialog is the active modal widget, the timer copies row 0's cells and then the row
  // count, and closes it with its own button.
  QObject::connect(timer, &QTimer::timeout, [&, timer] {
    auto *dialog = qobject_cast<TPrintJobsDialog *>(QApplication::activeModalWidget());
    if (!dialog)
      return;
    timer->stop();
    seen = dialog;
    for (int column = 0; column < dialog->JobGrid->columnCount(); ++column)
      shown << (dialog->JobGrid->item(0, column) ? dialog->JobGrid->item(0, column)->text() : QString());
    shown << QString::number(dialog->JobGrid->rowCount());
    QTest::mouseClick(dialog->CloseButton, Qt::LeftButton);
  });
  timer->start(20);
  testing::ClickMenuItem(form.menuBar(), form.PrintJobs1);
  const bool closed = WaitFor([&] { return !shown.isEmpty() && !seen; });
  delete timer; // it reads this test's locals
  ASSERT_TRUE(closed);
  // Five entries: four columns of row 0 and then the row count; column 1 holds the size, column 2
  // the file path and column 3 the status.
  ASSERT_EQ(shown.size(), 5);
  EXPECT_EQ(shown[1], QString::number(report.size()) + " bytes");
  EXPECT_EQ(shown[2], QString::fromStdString(Files(prints)[0].string()));
  EXPECT_EQ(shown[3], "Printed");
  EXPECT_EQ(shown[4], "1");
  EXPECT_EQ(form.Session().PrintJobs().size(), 1u);
  form.Button1->click();
  EXPECT_TRUE(messages_.empty());
}

// With a fake lp holding jobs, the window must keep answering keys, and the report must still
// reach lp after the window closes while lp holds it.
TEST_F(WindowTest, ClosingTheWindowWhileLpHasTheReportLetsItFinish) {
  const testing::FakeLp lp;
  lp.Hold(true); // a slow print server
  DemoHost host({"--no-login"});
  ASSERT_NE(host.Port(), 0);
  WriteProfile("Demo", HostProfile(host.Port(), "PRINTTO=command\r\n"));
  TLoomwayForm &form = Form();
  // Printing through a command asks first; Allow lets the connect go on.
  AnswerNextDialog(&form, [](QWidget *box) { ClickButton(box, "&Allow"); });
  form.Button1->click();
  ASSERT_TRUE(WaitFor([&] { return Screen(*form.IpTerminal1).find("Type HELP") != std::string::npos; }));
  QTest::keyClicks(form.IpTerminal1, "print");
  QTest::keyClick(form.IpTerminal1, Qt::Key_Return);
  const auto &jobs = form.Session().PrintJobs();
  ASSERT_TRUE(WaitFor([&] { return jobs.size() == 1; }));
  EXPECT_TRUE(jobs[0].Running);
  // The window still answers while lp holds the job.
  QTest::keyClick(form.IpTerminal1, Qt::Key_Return);
  // Two prompts after the echo show the extra Return was answered while the job was held, and lp
  // has finished nothing yet.
  ASSERT_TRUE(WaitFor([&] { return Screen(*form.IpTerminal1).find(":print\n:\n:") != std::string::npos; }));
  EXPECT_EQ(lp.Jobs(), 0);
  // The release comes from another thread after 300 ms, so form.close() starts while lp still
  // holds the report.
  std::thread release([&lp] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    lp.Hold(false);
  });
  form.close();
  release.join();
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(lp.Job(1).starts_with("DEMO HOST ITEM REPORT\r\n")) << lp.Job(1);
  EXPECT_TRUE(messages_.empty());
}

// The question names the profile and its exact command; Allow is kept in the user's settings, so a
// second window with the same profile connects without asking, and askedAgain would catch any box.
TEST_F(WindowTest, APrintCommandIsAllowedOnceInABoxAndKeptInTheUsersSettings) {
  CaptureServer host;
  WriteProfile("Office", HostProfile(host.Port(), "PRINTTO=command\r\nPRINTCOMMAND=lp -o raw\r\n"));
  TLoomwayForm &form = Form();
  QString asked;
  AnswerNextDialog(&form, [&asked](QWidget *box) {
    asked = static_cast<QMessageBox *>(box)->text();
    ClickButton(box, "&Allow");
  });
  form.Button1->click();
  ASSERT_TRUE(WaitFor([&] { return form.StatusPanels[2]->text() == "Connected."; }));
  EXPECT_TRUE(asked.startsWith("Profile \"Office\": This profile prints by running:\n\nlp -o raw\n"))
      << asked.toStdString();
  form.Button1->click();
  // Remembered in the settings: a window opened later asks nothing.
  form.close();
  form_.reset();
  CaptureServer again;
  WriteProfile("Office", HostProfile(again.Port(), "PRINTTO=command\r\nPRINTCOMMAND=lp -o raw\r\n"));
  TLoomwayForm &next = Form();
  bool askedAgain = false;
  AnswerNextDialog(&next, [&askedAgain](QWidget *box) {
    askedAgain = true;
    ClickButton(box, "&Don't Allow");
  });
  next.Button1->click();
  ASSERT_TRUE(WaitFor([&] { return next.StatusPanels[2]->text() == "Connected."; }));
  QTest::qWait(100);
  EXPECT_FALSE(askedAgain);
  EXPECT_TRUE(messages_.empty());
  form_.reset(); // its watch for a dialog reads this test's locals
}

// Closing the window from inside the question's handler must close the question too, and no
// connection to the host is ever made.
TEST_F(WindowTest, ClosingTheWindowWhileThePrintCommandQuestionIsOpenEndsBoth) {
  CaptureServer host;
  WriteProfile("Office", HostProfile(host.Port(), "PRINTTO=command\r\nPRINTCOMMAND=sh -c evil\r\n"));
  TLoomwayForm &form = Form();
  QPointer<QWidget> question;
  AnswerNextDialog(&form, [&](QWidget *box) {
    question = box;
    form.close();
  });
  form.Button1->click();
  ASSERT_TRUE(WaitFor([&] { return !form.isVisible(); }));
  EXPECT_TRUE(!question || !question->isVisible());
  EXPECT_FALSE(host.Accepted()); // never connected
  EXPECT_TRUE(messages_.empty());
}

} // namespace
} // namespace loomway::test
