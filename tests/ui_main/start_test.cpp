// What the command line asks of the window (a profile or a URL to connect to), the program's own
// answers to options that need no window, and the "Editor command" preference.
#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <sys/stat.h>

#include "app/command_line.h"
#include "app/session.h"
#include "app/version.h"
#include "window_fixture.h"

namespace loomway::test {
namespace {

// Runs `answer` on the next modal dialog, inside the dialog's own event loop; gives up after 10 s.
void WhenDialogOpens(std::function<void(QDialog &)> answer) {
  auto *timer = new QTimer;
  auto ticks = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, ticks, answer = std::move(answer)] {
    auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
    if (dialog == nullptr && ++*ticks < 1000)
      return;
    timer->stop();
    timer->deleteLater();
    if (dialog != nullptr)
      answer(*dialog);
  });
  timer->start(10);
}

// Opens a menu of the menu bar with a click and clicks one of its items.
void ClickMenuItem(QMainWindow &window, QAction *item) {
  QMenuBar *bar = window.menuBar();
  QAction *menuAction = nullptr;
  for (QAction *action : bar->actions())
    if (action->menu() && action->menu()->actions().contains(item))
      menuAction = action;
  ASSERT_NE(menuAction, nullptr);
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menuAction).center());
  QMenu *menu = menuAction->menu();
  ASSERT_TRUE(WaitFor([&] { return menu->isVisible(); }));
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
}

// Chooses an item of a drop-down list with the mouse.
void ChooseInCombo(QComboBox &combo, int index) {
  QTest::mouseClick(&combo, Qt::LeftButton);
  QAbstractItemView *list = combo.view();
  ASSERT_TRUE(WaitFor([&] { return list->isVisible(); }));
  // The list takes no click in its first double-click interval (that would be the opening click).
  QTest::qWait(QApplication::doubleClickInterval() + 50);
  const QRect rect = list->visualRect(list->model()->index(index, 0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
  ASSERT_TRUE(WaitFor([&] { return !list->isVisible(); }));
}

TEST_F(WindowTest, AProfileNamedOnTheCommandLineIsChosenAndConnected) {
  CaptureServer server;
  WriteProfile("Alpha", HostProfile(1));
  WriteProfile("Beta", HostProfile(server.Port(), "ONCONNECT=hello\r\n"));
  TLoomwayForm &form = Form();
  form.ConnectToProfile("Beta");
  ASSERT_TRUE(WaitFor([&] { return server.Received() == "hello"; }));
  EXPECT_EQ(form.ConnectToCombo->currentText(), "Beta");
  EXPECT_EQ(form.Session().CurrentProfile->Title, "Beta");
  EXPECT_EQ(form.Button1->text(), "&Stop");
  EXPECT_TRUE(messages_.empty());
}

TEST_F(WindowTest, AUrlConnectsAndStaysInTheListUntilAnotherIsChosen) {
  CaptureServer server;
  WriteProfile("Alpha", HostProfile(1));
  TLoomwayForm &form = Form();
  std::string error;
  const std::optional<THostUrl> url =
      ParseHostUrl("telnet://127.0.0.1:" + std::to_string(server.Port()), error);
  ASSERT_TRUE(url) << error;
  form.ConnectToUrl(*url);
  ASSERT_TRUE(WaitFor([&] { return form.StatusPanels[2]->text() == "Connected."; }));
  EXPECT_TRUE(server.Accepted());
  const QString title = QString::fromStdString("telnet://127.0.0.1:" + std::to_string(server.Port()));
  EXPECT_EQ(form.ConnectToCombo->currentText(), title);
  EXPECT_EQ(form.ConnectToCombo->count(), 2);
  form.Button1->click(); // Stop
  ASSERT_TRUE(WaitFor([&] { return form.Button1->text() == "&Go"; }));

  // Away to the saved profile and back: the URL is still the host, with no file behind it.
  ChooseInCombo(*form.ConnectToCombo, 0);
  EXPECT_EQ(form.Session().CurrentProfile->Title, "Alpha");
  ChooseInCombo(*form.ConnectToCombo, 1);
  EXPECT_EQ(QString::fromStdString(form.Session().CurrentProfile->Title), title);
  EXPECT_EQ(form.Session().CurrentProfile->GetHost(), "127.0.0.1");
  EXPECT_EQ(form.Session().CurrentProfile->GetPort(), server.Port());
  EXPECT_FALSE(std::filesystem::exists(form.Session().CurrentProfile->FileName()));
  EXPECT_TRUE(messages_.empty());
}

// The editor named in the preferences is what "Launch Editor" starts, with the data folder.
TEST_F(WindowTest, TheEditorCommandIsSetInItsDialogAndStartedWithTheDataFolder) {
  const std::string editor = HomePath("my editor");
  const std::string ran = HomePath("ran.txt");
  std::ofstream(editor) << "#!/bin/sh\nprintf '%s\\n%s\\n' \"$1\" \"$PWD\" > '" + ran + "'\n";
  ::chmod(editor.c_str(), 0644); // not yet executable

  DemoHost host({"--no-login"});
  WriteProfile("Demo", HostProfile(host.Port()));
  TLoomwayForm &form = Form();
  WhenDialogOpens([&](QDialog &dialog) {
    auto *edit = dialog.findChild<QLineEdit *>("CommandEdit");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->placeholderText().toStdString(), HomePath("Vellix.exe"));
    edit->setFocus();
    QTest::keyClicks(edit, QString::fromStdString(" " + editor + " "));
    auto *buttons = dialog.findChild<QDialogButtonBox *>();
    QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
  });
  ClickMenuItem(form, form.EditorCommand1);
  ASSERT_TRUE(WaitFor([&] { return !form.EditorCommand.isEmpty(); }));
  EXPECT_EQ(form.EditorCommand.toStdString(), editor);
  EXPECT_EQ(QSettings("Harbrook", "Loomway").value("EditorCommand").toString().toStdString(), editor);

  // The first host frame launches the editor; it cannot be run yet, and the message says which.
  form.Button1->click();
  ASSERT_TRUE(WaitFor([&] { return form.IpTerminal1->isEnabled(); }));
  QTest::keyClicks(form.IpTerminal1, "Vellix.command");
  QTest::keyClick(form.IpTerminal1, Qt::Key_Return);
  ASSERT_TRUE(WaitFor([&] { return !messages_.empty(); }));
  EXPECT_TRUE(messages_[0].contains(QString::fromStdString("\"" + editor + "\" is not a program")))
      << messages_[0].toStdString();

  ::chmod(editor.c_str(), 0755);
  ASSERT_TRUE(WaitFor([&] { return form.Button2->isEnabled(); }));
  QTest::mouseClick(form.Button2, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(ran); }));
  ASSERT_TRUE(WaitFor([&] {
    std::ifstream in(ran);
    std::string first, second;
    return std::getline(in, first) && std::getline(in, second) && first == "path=" + HomePath("Demo/") &&
           second + "/" == home_.path().toStdString() + "/";
  }));
  EXPECT_EQ(messages_.size(), 1u);

  // A restarted window reads the preference back.
  form_.reset();
  EXPECT_EQ(Form().EditorCommand.toStdString(), editor);
}

// The program itself: options that need no window work without a display and end at once.
struct ProgramCase {
  const char *name;
  QStringList arguments;
  int status;
  QString out, err; // pieces of standard output and standard error
  friend void PrintTo(const ProgramCase &c, std::ostream *os) { *os << c.name; }
};

class ProgramTest : public WindowTest, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(ProgramTest, AnswersWithoutAWindow) {
  WriteProfile("Prod", HostProfile(1));
  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove("DISPLAY");
  environment.remove("WAYLAND_DISPLAY");
  environment.remove("QT_QPA_PLATFORM");
  environment.insert("LOOMWAY_HOME", home_.path());
  program.setProcessEnvironment(environment);
  program.start(LOOMWAY_BINARY_DIR "/loomway", GetParam().arguments);
  ASSERT_TRUE(program.waitForFinished(30000));
  const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
  const QString err = QString::fromLocal8Bit(program.readAllStandardError());
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), GetParam().status) << err.toStdString();
  EXPECT_TRUE(out.contains(GetParam().out)) << out.toStdString();
  EXPECT_TRUE(err.contains(GetParam().err)) << err.toStdString();
  EXPECT_EQ(out.isEmpty(), GetParam().out.isEmpty()) << out.toStdString();
  EXPECT_EQ(err.isEmpty(), GetParam().err.isEmpty()) << err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Options, ProgramTest,
    ::testing::Values(
        ProgramCase{"Version", {"--version"}, 0, QString("loomway ") + kLoomwayVersion + "\n", ""},
        ProgramCase{"Help", {"--help"}, 0, "[profile | telnet://host[:port] | ssh://[user@]host[:port]]", ""},
        ProgramCase{"ShortHelp", {"-h"}, 0, "--version", ""},
        ProgramCase{"UnknownOption", {"--bogus"}, 2, "", "loomway: Unknown option 'bogus'."},
        ProgramCase{"QtOptionWithoutItsValue", {"-platform"}, 2, "", "Missing value after '-platform'."},
        ProgramCase{"UnknownProfile", {"Nope"}, 2, "", "no profile named \"Nope\""},
        ProgramCase{"PasswordInSshUrl", {"ssh://me:secret@host"}, 2, "", "password"},
        ProgramCase{"BadUrl", {"telnet://host:0"}, 2, "", "port"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace loomway::test
