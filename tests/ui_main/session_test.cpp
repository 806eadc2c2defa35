// The main window against a host on 127.0.0.1: Go and Stop, typed and bound keys, paste, text
// shown in the terminal, and the window's sizes following the host bridge.
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include "app/session.h"
#include "profiles/ui/connections_tab.h"

#include "terminal/terminal_buffer.h"
#include "terminal/ui/ip_terminal.h"
#include "window_fixture.h"
#include <QLineEdit>

namespace loomway::test {
namespace {

bool ScreenHas(TLoomwayForm &form, const std::string &text, int timeoutMs = 5000) {
  return WaitFor([&] { return Screen(*form.IpTerminal1).find(text) != std::string::npos; }, timeoutMs);
}

// Whatever chose the title, Go connects the profile the Remote Host box shows, as last saved.
TEST_F(WindowTest, GoConnectsWhatRemoteHostShowsAsLastSaved) {
  CaptureServer alpha, beta, saved, unsaved;
  WriteProfile("Alpha", HostProfile(alpha.Port()));
  WriteProfile("Beta", HostProfile(beta.Port()));
  TLoomwayForm &form = Form();
  auto *tab = form.findChild<TConnectionsTab *>();
  ASSERT_NE(tab, nullptr);
  // The port box takes digits only, so its text is selected with Shift+Home, not Ctrl+A.
  auto typePort = [&](const CaptureServer &server) {
    testing::ClickInto(tab->PortEdit);
    QTest::keyClick(tab->PortEdit, Qt::Key_End);
    QTest::keyClick(tab->PortEdit, Qt::Key_Home, Qt::ShiftModifier);
    QTest::keyClicks(tab->PortEdit, QString::number(server.Port()));
  };
  auto goThenStop = [&](CaptureServer &server) {
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return server.Accepted(); }));
    ASSERT_TRUE(WaitFor([&] { return form.StatusPanels[2]->text() == "Connected."; }));
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return form.StatusPanels[2]->text() == "NOT connected."; }));
  };

  // A title chosen on the Connections page.
  testing::ClickTab(form.PageControl1, form.ConnectionsTab);
  testing::ChooseFromList(tab->TitleEdit, "Beta");
  EXPECT_EQ(form.ConnectToCombo->currentText(), "Beta");
  goThenStop(beta);
  EXPECT_FALSE(alpha.Accepted());

  // A saved change is what the next Go uses.
  testing::ClickTab(form.PageControl1, form.ConnectionsTab);
  typePort(saved);
  QTest::mouseClick(tab->Save, Qt::LeftButton);
  goThenStop(saved);

  // A new profile typed and saved is not chosen: the box shows no title and Go connects nothing.
  testing::ClickTab(form.PageControl1, form.ConnectionsTab);
  testing::ClickInto(tab->TitleEdit->lineEdit());
  QTest::keyClick(tab->TitleEdit->lineEdit(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(tab->TitleEdit->lineEdit(), "Gamma");
  testing::TypeOver(tab->HostEdit, "127.0.0.1");
  typePort(unsaved);
  QTest::mouseClick(tab->Save, Qt::LeftButton);
  EXPECT_EQ(form.ConnectToCombo->currentIndex(), -1);
  QTest::mouseClick(form.Button1, Qt::LeftButton);
  QTest::qWait(300);
  EXPECT_FALSE(unsaved.Accepted());
  EXPECT_FALSE(alpha.Accepted());
  EXPECT_EQ(form.Button1->text(), "&Go");
  EXPECT_TRUE(messages_.empty());
}

TEST_F(WindowTest, GoAndStopAgainstTheDemoHost) {
  DemoHost host({"--no-login"});
  ASSERT_NE(host.Port(), 0);
  WriteProfile("Demo", HostProfile(host.Port()));
  TLoomwayForm &form = Form();
  form.Button1->click();
  ASSERT_TRUE(WaitFor([&] { return form.StatusPanels[2]->text() == "Connected."; }));
  EXPECT_EQ(form.Button1->text(), "&Stop");
  EXPECT_TRUE(form.IpTerminal1->isEnabled());
  EXPECT_EQ(form.focusWidget(), form.IpTerminal1); // typing goes to the terminal, not to Go
  EXPECT_FALSE(form.ConnectToCombo->isEnabled());
  ASSERT_TRUE(ScreenHas(form, "Type HELP for the commands."));
  EXPECT_FALSE(form.Label5->text().isEmpty());

  // Typed keys reach the host, which echoes them and answers.
  QTest::keyClicks(form.IpTerminal1, "who");
  QTest::keyClick(form.IpTerminal1, Qt::Key_Return);
  ASSERT_TRUE(ScreenHas(form, ":who"));
  ASSERT_TRUE(ScreenHas(form, "1 demo VT100"));

  // What the buffer holds is what the window shows: the text's pixels are lit.
  const QImage image = form.IpTerminal1->CanvasImage();
  int lit = 0;
  for (int y = 0; y < 3 * form.IpTerminal1->View().CharHeight(); ++y)
    for (int x = 0; x < 40 * form.IpTerminal1->View().CharWidth(); ++x)
      lit += image.pixelColor(x, y) != QColor(Qt::black);
  EXPECT_GT(lit, 50);

  // A window the user made taller keeps its height when the session ends.
  form.resize(form.width(), form.height() + 100);
  const int height = form.height();
  form.Button1->click();
  ASSERT_TRUE(WaitFor([&] { return form.StatusPanels[2]->text() == "NOT connected."; }));
  EXPECT_EQ(form.height(), height);
  EXPECT_EQ(form.Button1->text(), "&Go");
  EXPECT_FALSE(form.IpTerminal1->isEnabled());
  EXPECT_TRUE(ScreenHas(form, "Disconnected."));
  EXPECT_TRUE(messages_.empty());
}

TEST_F(WindowTest, AFailedConnectShowsTheErrorAndKeepsGo) {
  int port;
  {
    CaptureServer closed; // a port that was free a moment ago
    port = closed.Port();
  }
  WriteProfile("Nowhere", HostProfile(port));
  TLoomwayForm &form = Form();
  form.Button1->click();
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(form.Button1->text(), "&Go");
}

struct EnterCase {
  const char *name;
  std::string greeting; // what the host sends first
  std::string expected; // what Enter sends
  // Test lists show the case by its name, not as a dump of its bytes.
  friend void PrintTo(const EnterCase &c, std::ostream *os) { *os << c.name; }
};

class EnterTest : public WindowTest, public ::testing::WithParamInterface<EnterCase> {};

// Enter goes out as CR LF to a host that never sent a telnet command, as CR alone after one.
TEST_P(EnterTest, SendsTheLineEndTheHostExpects) {
  CaptureServer server(GetParam().greeting);
  WriteProfile("Capture", HostProfile(server.Port()));
  TLoomwayForm &form = Form();
  form.Button1->click();
  ASSERT_TRUE(WaitFor([&] { return form.IpTerminal1->isEnabled(); }));
  ASSERT_TRUE(WaitFor([&] { return Screen(*form.IpTerminal1).find("hi") != std::string::npos; }));
  QTest::keyClick(form.IpTerminal1, Qt::Key_A);
  QTest::keyClick(form.IpTerminal1, Qt::Key_Return);
  ASSERT_TRUE(WaitFor([&] { return server.Received().size() >= GetParam().expected.size(); }));
  EXPECT_EQ(server.Received(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, EnterTest,
    ::testing::Values(EnterCase{"NoTelnetCommand", "hi", "a\r\n"},
                      // WILL SUPPRESS-GO-AHEAD is refused with DONT before the typed bytes.
                      EnterCase{"AfterATelnetCommand", "\xff\xfb\x03hi", "\xff\xfe\x03\x61\r"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(WindowTest, BoundKeySendsItsSequenceAndNotItsCharacter) {
  CaptureServer server("hi");
  WriteProfile("Bound", HostProfile(server.Port(), "KEYMAP_EX-F5=#$027[15~\r\nKEYMAP_EX-Shift+A=xyz\r\n"));
  TLoomwayForm &form = Form();
  form.Button1->click();
  ASSERT_TRUE(WaitFor([&] { return form.IpTerminal1->isEnabled(); }));
  QTest::keyClick(form.IpTerminal1, Qt::Key_F5);
  QTest::keyClick(form.IpTerminal1, Qt::Key_A, Qt::ShiftModifier);
  QTest::keyClick(form.IpTerminal1, Qt::Key_B);
  ASSERT_TRUE(WaitFor([&] { return server.Received().size() >= 9; }));
  EXPECT_EQ(server.Received(), "\x1b[15~xyzb");
}

TEST_F(WindowTest, PasteSendsTheClipboardWithCrLineEnds) {
  CaptureServer server("hi");
  WriteProfile("Paste", HostProfile(server.Port()));
  TLoomwayForm &form = Form();
  form.Button1->click();
  ASSERT_TRUE(WaitFor([&] { return form.IpTerminal1->isEnabled(); }));
  QApplication::clipboard()->setText(QString::fromLatin1("one\r\ntwo\xe9"));
  form.Paste1Click();
  ASSERT_TRUE(WaitFor([&] { return server.Received().size() >= 8; }));
  EXPECT_EQ(server.Received(), "one\rtwo\xe9");
}

// A UTF-8 host's text shows as its characters, and characters beyond Latin-1 typed on the
// keyboard reach the host as UTF-8.
TEST_F(WindowTest, Utf8HostShowsAndReceivesTypedCharacters) {
  CaptureServer server("\xe4\xb8\xad\xe6\x96\x87 ok");
  WriteProfile("Utf8", HostProfile(server.Port(), "CHARSET=UTF8\r\nKEYMAP_EX-F5=F5\r\n"));
  TLoomwayForm &form = Form();
  form.Button1->click();
  ASSERT_TRUE(WaitFor([&] { return form.IpTerminal1->isEnabled(); }));
  ASSERT_TRUE(ScreenHas(form, "\xe4\xb8\xad\xe6\x96\x87 ok"));
  // A bound F5 first: its handling must not swallow the letters after it.
  QTest::keyClick(form.IpTerminal1, Qt::Key_F5);
  // What a Cyrillic layout's key gives (its code is the upper-case letter), then a CJK
  // character and an accented letter.
  QTest::sendKeyEvent(QTest::Click, form.IpTerminal1, static_cast<Qt::Key>(0x416),
                      QString::fromUtf8("\xd0\xb6"), Qt::NoModifier);
  QTest::sendKeyEvent(QTest::Click, form.IpTerminal1, Qt::Key_unknown, QString::fromUtf8("\xe4\xb8\xad"),
                      Qt::NoModifier);
  QTest::sendKeyEvent(QTest::Click, form.IpTerminal1, Qt::Key_Eacute, QString::fromUtf8("\xc3\xa9"),
                      Qt::NoModifier);
  QTest::keyClicks(form.IpTerminal1, "x");
  ASSERT_TRUE(WaitFor([&] { return server.Received().size() >= 10; }));
  EXPECT_EQ(server.Received(), "F5\xd0\xb6\xe4\xb8\xad\xc3\xa9x");
}

// With VT100 keys on, each family of keys reaches the host as a VT100 sends it, in the modes
// the host set; the terminal answers the host's queries; the paste shortcut and Ctrl+Break work.
TEST_F(WindowTest, Vt100KeysPasteAndBreakReachTheHost) {
  CaptureServer server("hi");
  WriteProfile("Keys", HostProfile(server.Port(), "VT100KEYS=y\r\n"));
  TLoomwayForm &form = Form();
  form.Button1->click();
  ASSERT_TRUE(WaitFor([&] { return form.IpTerminal1->isEnabled(); }));
  ASSERT_TRUE(ScreenHas(form, "hi"));
  const auto press = [&](Qt::Key key, Qt::KeyboardModifiers mods, const std::string &expected) {
    const std::size_t before = server.Received().size();
    QTest::keyClick(form.IpTerminal1, key, mods);
    EXPECT_TRUE(WaitFor([&] { return server.Received().size() >= before + expected.size(); }));
    EXPECT_EQ(server.Received().substr(before), expected) << expected;
  };
  press(Qt::Key_Up, Qt::NoModifier, "\x1b[A");
  press(Qt::Key_F1, Qt::NoModifier, "\x1bOP");
  press(Qt::Key_F7, Qt::NoModifier, "\x1b[18~");
  press(Qt::Key_5, Qt::KeypadModifier, "5");
  press(Qt::Key_Q, Qt::NoModifier, "q");
  server.Send("\x1b[?1h\x1b=mode");
  ASSERT_TRUE(ScreenHas(form, "himode"));
  press(Qt::Key_Up, Qt::NoModifier, "\x1bOA");
  press(Qt::Key_5, Qt::KeypadModifier, "\x1bOu");
  std::size_t before = server.Received().size();
  server.Send("\x1b[6n");
  ASSERT_TRUE(WaitFor([&] { return server.Received().size() >= before + 6; }));
  const TIpTerminalBuffer &buffer = form.IpTerminal1->View().Buffer();
  EXPECT_EQ(server.Received().substr(before),
            "\x1b[" + std::to_string(buffer.CursorRow()) + ";" + std::to_string(buffer.CursorCol()) + "R");
  QApplication::clipboard()->setText("a\nb");
  press(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier, "a\rb");
  press(Qt::Key_Insert, Qt::ShiftModifier, "a\rb");
  press(Qt::Key_Pause, Qt::ControlModifier, "\xff\xf3");
  // X delivers Ctrl+Pause as the keysym Break (0xFF6B), which Qt reports as no key.
  before = server.Received().size();
  QKeyEvent breakDown(QEvent::KeyPress, 0, Qt::ControlModifier, 0x7F, 0xFF6B, 0x4);
  QKeyEvent breakUp(QEvent::KeyRelease, 0, Qt::ControlModifier, 0x7F, 0xFF6B, 0x4);
  QApplication::sendEvent(form.IpTerminal1, &breakDown);
  QApplication::sendEvent(form.IpTerminal1, &breakUp);
  EXPECT_TRUE(WaitFor([&] { return server.Received().size() >= before + 2; }));
  EXPECT_EQ(server.Received().substr(before), "\xff\xf3");
}

// The first frame shrinks the window and starts the editor; this program folder has none, which
// the message says with the path looked for. The end of the session restores the height the
// window had just before the shrink.
TEST_F(WindowTest, FirstHostFrameShrinksAndTheDisconnectRestores) {
  DemoHost host({"--no-login"});
  WriteProfile("Demo", HostProfile(host.Port()));
  TLoomwayForm &form = Form();
  form.resize(900, 900);
  form.Button1->click();
  ASSERT_TRUE(ScreenHas(form, "Type HELP"));
  QTest::keyClicks(form.IpTerminal1, "Vellix.command");
  QTest::keyClick(form.IpTerminal1, Qt::Key_Return);
  ASSERT_TRUE(WaitFor([&] { return form.IsShrunk(); }));
  EXPECT_LT(form.height(), 900);
  const QString missing = "The editor \"" + QString::fromStdString(HomePath("Vellix.exe")) +
                          "\" does not exist.\nChoose the editor under Edit > Editor Command.";
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], missing);
  ASSERT_TRUE(WaitFor([&] { return form.Button2->isEnabled(); }));
  QTest::mouseClick(form.Button2, Qt::LeftButton);
  ASSERT_EQ(messages_.size(), 2u);
  EXPECT_EQ(messages_[1], missing);
  form.Button1->click(); // Stop
  ASSERT_TRUE(WaitFor([&] { return !form.IsShrunk(); }));
  EXPECT_EQ(form.height(), 900);
  EXPECT_EQ(form.width(), 900);
  EXPECT_TRUE(form.PageControl1->isVisible());
}

} // namespace
} // namespace loomway::test
