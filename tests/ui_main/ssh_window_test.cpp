// The main window over SSH, the user's way: Go on an SSH profile, the host key question and the
// password dialog answered with clicks and keys, the demo host reached through a real sshd.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstddef>
#include <string_view>

#include "app/session.h"
#include "app/ui/ssh_dialogs.h"
#include "platform/secret_store.h"
#include "support/sshd_log.h"
#include "support/sshd_process.h"
#include "support/temp_folder.h"
#include "terminal/terminal_buffer.h"
#include "terminal/ui/ip_terminal.h"
#include "window_fixture.h"

namespace loomway::test {
namespace {

using loomway::testing::ScopedEnv;
using loomway::testing::SshdLogOnFailure;
using loomway::testing::SshdProcess;
using loomway::testing::TempFolder;

class SshWindowTest : public WindowTest {
protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (const std::string why = SshdProcess::CannotRun(); !why.empty())
      GTEST_SKIP() << why;
    SetSecretKeyFile(home / "secret.key");
  }
  void TearDown() override {
    WindowTest::TearDown();
    SetSecretKeyFile({});
  }

  TempFolder home;
  ScopedEnv homeVariable{"HOME", home.Path().c_str()}; // the window's ~/.ssh is the test's
  ScopedEnv agent{"SSH_AUTH_SOCK", nullptr};
};

TEST_F(SshWindowTest, TheHostKeyQuestionAndThePasswordDialogGoTheUsersWay) {
  SshdProcess::Options options;
  options.PasswordLogin = true;
  options.ForceCommand =
      LOOMWAY_BINARY_DIR "/tools/demo-host/loomway-demo-host --stdio --no-login --timeout 60";
  SshdProcess server(options);
  const SshdLogOnFailure showLog(server);
  if (!server.PasswordWorks())
    GTEST_SKIP() << "root's password can be set for sshd only in a mount namespace of its own (run as root)";
  WriteProfile("Over SSH", "HOST=127.0.0.1\r\nPORT=" + std::to_string(server.Port()) +
                               "\r\nPROTOCOL=ssh\r\nSSHUSER=root\r\n");
  TLoomwayForm &form = Form();

  QString question, passwordText;
  AnswerNextDialog(&form, [&](QWidget *dialog) {
    question = static_cast<QMessageBox *>(dialog)->text();
    AnswerNextDialog(&form, [&](QWidget *login) {
      passwordText = login->findChild<QLabel *>()->text();
      auto *edit = login->findChild<QLineEdit *>();
      EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
      QTest::keyClicks(edit, SshdProcess::kPassword);
      auto *remember = login->findChild<QCheckBox *>();
      QTest::mouseClick(remember, Qt::LeftButton, {}, QPoint(8, remember->height() / 2));
      ClickButton(login, "OK");
    });
    ClickButton(dialog, "Connect and &Remember");
  });
  QTest::mouseClick(form.Button1, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return form.StatusPanels[2]->text() == "Connected."; }, 15000))
      << messages_.size();
  EXPECT_TRUE(question.contains("The authenticity of host '[127.0.0.1]:" + QString::number(server.Port()) +
                                "' can't be established."))
      << question.toStdString();
  EXPECT_TRUE(question.contains("ED25519 key fingerprint is SHA256:"));
  EXPECT_TRUE(passwordText.contains("root@127.0.0.1")) << passwordText.toStdString();
  EXPECT_TRUE(WaitFor([&] { return form.Label5->text() != ""; })); // the demo host's banner came
  // The typed password went into the login alone: the terminal never shows it.
  TIpTerminalBuffer &buffer = form.IpTerminal1->View().Buffer();
  for (int row = 1; row <= buffer.RowCount(); ++row)
    EXPECT_EQ(std::string_view(reinterpret_cast<const char *>(buffer.GetLineCharPtr(row)),
                               static_cast<std::size_t>(buffer.ColCount()))
                  .find(SshdProcess::kPassword),
              std::string_view::npos);
  QTest::mouseClick(form.Button1, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return form.StatusPanels[2]->text() == "NOT connected."; }));

  // Both answers were kept: the key in ~/.ssh/known_hosts, the password sealed in the profile.
  EXPECT_NE(testing::ReadTextFile(home / ".ssh/known_hosts").find("ssh-ed25519"), std::string::npos);
  const std::string profile = testing::ReadTextFile(HomePath("Over SSH.lwy"));
  EXPECT_NE(profile.find("SSHPASSWORD=enc1:"), std::string::npos);
  EXPECT_EQ(profile.find(SshdProcess::kPassword), std::string::npos);

  // So the next Go asks nothing.
  bool asked = false;
  AnswerNextDialog(&form, [&](QWidget *dialog) {
    asked = true;
    dialog->close();
  });
  QTest::mouseClick(form.Button1, Qt::LeftButton);
  EXPECT_TRUE(WaitFor([&] { return form.StatusPanels[2]->text() == "Connected."; }, 15000));
  EXPECT_FALSE(asked);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(SshWindowTest, AChangedHostKeyIsAMessageWithNoWayPast) {
  SshdProcess server({});
  const SshdLogOnFailure showLog(server);
  ::mkdir((home / ".ssh").c_str(), 0700);
  testing::WriteTextFile(home / ".ssh/known_hosts", "[127.0.0.1]:" + std::to_string(server.Port()) + " " +
                                                        testing::MakeKeyFile(home / "impostor") + "\n");
  WriteProfile("Over SSH", "HOST=127.0.0.1\r\nPORT=" + std::to_string(server.Port()) +
                               "\r\nPROTOCOL=ssh\r\nSSHUSER=root\r\n");
  TLoomwayForm &form = Form();
  QTest::mouseClick(form.Button1, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return !messages_.empty(); }, 15000));
  EXPECT_TRUE(messages_[0].contains("REMOTE HOST IDENTIFICATION HAS CHANGED")) << messages_[0].toStdString();
  EXPECT_TRUE(messages_[0].contains(QString::fromStdString(home / ".ssh/known_hosts") + ":1"));
  EXPECT_EQ(form.Button1->text(), "&Go");
}

TEST_F(SshWindowTest, ASlowSshConfigurationLeavesTheWindowAliveAndACloseEndsTheGo) {
  // Minutes of reading: a thousand includes of a 1 MiB file.
  ::mkdir((home / ".ssh").c_str(), 0700);
  std::string padding;
  while (padding.size() < (1u << 20))
    padding += "# a comment line that the reader has to look at\n";
  testing::WriteTextFile(home / ".ssh/slow.conf", padding);
  std::string config;
  for (int i = 0; i < 1000; ++i)
    config += "Include slow.conf\n";
  testing::WriteTextFile(home / ".ssh/config", config);
  WriteProfile("Over SSH", "HOST=127.0.0.1\r\nPORT=" + std::to_string(testing::FreeLoopbackPort()) +
                               "\r\nPROTOCOL=ssh\r\nSSHUSER=root\r\n");
  TLoomwayForm &form = Form();
  int rounds = 0;
  QTimer ticks;
  QObject::connect(&ticks, &QTimer::timeout, [&] { ++rounds; });
  ticks.start(10);
  QTimer::singleShot(500, &form, [&form] { form.close(); });
  QTest::mouseClick(form.Button1, Qt::LeftButton); // returns once the close has ended the connect
  EXPECT_GT(rounds, 10);                           // the window's events went on while the files were read
  EXPECT_TRUE(WaitFor([&] { return !form.isVisible(); }));
  EXPECT_TRUE(messages_.empty());
}

} // namespace
} // namespace loomway::test
