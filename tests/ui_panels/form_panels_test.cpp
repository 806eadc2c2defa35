// The panels inside the main window, driven as a user does: a binding made on the key panel
// reaches the host through the terminal, a terminal selection lands in the Auto Login Actions
// list and from there in a profile, and "&PinPort Decoder" takes the connection's phrase.
#include "app/session.h"
#include "pinport/ui/pinport_decoder_form.h"
#include "platform/text_file.h"
#include "profiles/ui/action_string_grid.h"
#include "profiles/ui/auto_login_action_form.h"
#include "profiles/ui/connections_tab.h"
#include "ui_main/window_fixture.h"
#include "window_fixture.h"

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>
#include <gmock/gmock.h>

namespace loomway {
namespace {

using test::CaptureServer;
using test::WaitFor;

class FormPanelsTest : public test::WindowTest {
protected:
  void SetUp() override {
    testing::Application();
    test::WindowTest::SetUp();
    SetSecretKeyFile(HomePath("secret.key"));
  }
  void TearDown() override {
    test::WindowTest::TearDown();
    SetSecretKeyFile({});
  }
  TConnectionsTab &Connections() { return *form_->findChild<TConnectionsTab *>(); }
  std::vector<std::string> Titles() const { return SplitLines(ListProfiles(form_->Session().ExeFolder)); }
  // Picks a profile in the Connections page's title box as a user does.
  void ChooseTitle(const QString &title) {
    testing::ClickTab(form_->PageControl1, form_->ConnectionsTab);
    testing::ChooseFromList(Connections().TitleEdit, title);
  }
  // Types a new title and a host and saves, all by click and key.
  void SaveNewProfile(const QString &title, const QString &host) {
    testing::TypeOver(Connections().TitleEdit->lineEdit(), title);
    testing::TypeOver(Connections().HostEdit, host);
    QTest::mouseClick(Connections().Save, Qt::LeftButton);
  }
  void Connect() {
    form_->PageControl1->setCurrentWidget(form_->VTTab);
    form_->Button1->click();
    ASSERT_TRUE(WaitFor([&] { return form_->IpTerminal1->isEnabled(); }));
  }
};

// A password remembered by a login (into the file, while the page shows the profile) can be
// forgotten as soon as the page is shown again, without a Save first.
TEST_F(FormPanelsTest, ForgetPasswordFollowsAPasswordRememberedSinceThePageLoaded) {
  WriteProfile("box", "HOST=h\r\nPROTOCOL=ssh\r\n");
  TLoomwayForm &form = Form();
  ChooseTitle("box");
  EXPECT_FALSE(Connections().ForgetPasswordBtn->isEnabled());
  testing::ClickTab(form.PageControl1, form.VTTab);
  TLoomwaySetting remembered("box", form.Session().ExeFolder);
  remembered.SetSshPassword("secret");
  remembered.SaveToFile();
  testing::ClickTab(form.PageControl1, form.ConnectionsTab);
  EXPECT_TRUE(Connections().ForgetPasswordBtn->isEnabled());
  QTest::mouseClick(Connections().ForgetPasswordBtn, Qt::LeftButton);
  QTest::mouseClick(Connections().Save, Qt::LeftButton);
  EXPECT_FALSE(TLoomwaySetting("box", form.Session().ExeFolder).HasSshPassword());
  EXPECT_TRUE(messages_.empty());
}

// The profile chosen from the Connection list is the one Save writes and Delete deletes.
TEST_F(FormPanelsTest, SaveAndDeleteActOnTheChosenProfile) {
  TLoomwayForm &form = Form();
  testing::ClickTab(form.PageControl1, form.ConnectionsTab);
  SaveNewProfile("Alpha", "a.example");
  SaveNewProfile("Beta", "b.example");
  ASSERT_THAT(Titles(), ::testing::ElementsAre("Alpha", "Beta"));
  const std::string beta = ReadFileBytes(HomePath("Beta.lwy"));

  ChooseTitle("Alpha");
  EXPECT_EQ(Connections().TitleEdit->currentText(), "Alpha");
  EXPECT_EQ(Connections().HostEdit->text(), "a.example");
  testing::TypeOver(Connections().HostEdit, "a2.example");
  QTest::mouseClick(Connections().Save, Qt::LeftButton);
  EXPECT_EQ(TLoomwaySetting("Alpha").GetHost(), "a2.example");
  EXPECT_EQ(ReadFileBytes(HomePath("Beta.lwy")), beta);

  // Beta by the keyboard: Alt+Down opens the list, Down moves to Beta, Return takes it.
  QComboBox *titles = Connections().TitleEdit;
  testing::ClickInto(titles->lineEdit());
  QTest::keyClick(titles, Qt::Key_Down, Qt::AltModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return titles->view()->isVisible(); }));
  QTest::keyClick(titles->view(), Qt::Key_Down);
  QTest::keyClick(titles->view(), Qt::Key_Return);
  EXPECT_EQ(titles->currentText(), "Beta");
  EXPECT_EQ(Connections().HostEdit->text(), "b.example");
  QTest::mouseClick(Connections().Button8, Qt::LeftButton);
  EXPECT_THAT(Titles(), ::testing::ElementsAre("Alpha"));
  EXPECT_EQ(TLoomwaySetting("Alpha").GetHost(), "a2.example");
  EXPECT_EQ(form.ConnectToCombo->count(), 1);
  EXPECT_TRUE(messages_.empty());
}

// On connect the page moves to the connection's profile and shows its fields, so a Save there
// writes the profile the page shows.
TEST_F(FormPanelsTest, ConnectingShowsTheConnectionsProfileOnThePage) {
  CaptureServer server("hi");
  WriteProfile("Alpha", HostProfile(server.Port()));
  WriteProfile("Beta", "HOST=b.example\r\n");
  const std::string beta = ReadFileBytes(HomePath("Beta.lwy"));
  TLoomwayForm &form = Form();
  ChooseTitle("Beta");
  testing::TypeOver(Connections().OnConnectEdit, "unsaved");
  testing::ClickTab(form.PageControl1, form.VTTab);
  testing::ChooseFromList(form.ConnectToCombo, "Alpha");
  QTest::mouseClick(form.Button1, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return form.IpTerminal1->isEnabled(); }));
  EXPECT_EQ(Connections().TitleEdit->currentText(), "Alpha");
  EXPECT_EQ(Connections().HostEdit->text(), "127.0.0.1");
  EXPECT_EQ(Connections().OnConnectEdit->text(), "");
  testing::ClickTab(form.PageControl1, form.ConnectionsTab);
  QTest::mouseClick(Connections().Save, Qt::LeftButton);
  EXPECT_EQ(ReadFileBytes(HomePath("Beta.lwy")), beta);
  EXPECT_EQ(TLoomwaySetting("Alpha").GetPort(), server.Port());
  EXPECT_TRUE(messages_.empty());
}

// Showing the key panel fits it into the page; the window keeps the height it had, also when
// the user made it as low as it goes.
TEST_F(FormPanelsTest, KeyPanelLeavesTheWindowHeightAlone) {
  TLoomwayForm &form = Form();
  testing::ClickTab(form.PageControl1, form.ConnectionsTab);
  testing::TypeOver(Connections().TitleEdit->lineEdit(), "box"); // the action grid shows
  QTest::qWait(50);
  form.resize(form.width(), form.minimumSizeHint().height());
  QTest::qWait(50);
  const int height = form.height();
  QTest::mouseClick(Connections().KeyButton, Qt::LeftButton);
  QTest::qWait(50);
  EXPECT_TRUE(Connections().KeyPanel->isVisible());
  EXPECT_EQ(form.height(), height);
  QTest::mouseClick(Connections().KeyButton, Qt::LeftButton);
  form.close();
  EXPECT_EQ(QSettings("Harbrook", "Loomway").value("AppHeight").toInt(), height);
}

TEST_F(FormPanelsTest, KeyBoundOnThePictureIsSentByTheTerminal) {
  auto server = std::make_unique<CaptureServer>("hi");
  WriteProfile("box", HostProfile(server->Port()));
  TLoomwayForm *form = &Form();
  ASSERT_EQ(form->ConnectToCombo->currentText(), "box");
  Connect();

  // Bound while connected to this profile: the terminal sends it at once.
  ChooseTitle("box");
  QTest::mouseClick(Connections().KeyButton, Qt::LeftButton);
  testing::ClickKey(*Connections().KeyPanel, {6, 0}); // F5
  QTest::keyClicks(Connections().KeyPanel->KeySequenceEdit, "<ESC>[15~");
  form->PageControl1->setCurrentWidget(form->VTTab);
  QTest::keyClick(form->IpTerminal1, Qt::Key_F5);
  ASSERT_TRUE(WaitFor([&] { return server->Received().find('~') != std::string::npos; }));
  EXPECT_EQ(server->Received(), "\x1b[15~");
  form->PageControl1->setCurrentWidget(form->ConnectionsTab);
  QTest::mouseClick(Connections().Save, Qt::LeftButton);
  EXPECT_TRUE(messages_.empty());

  // Saved with the profile: the next start of the program sends it too.
  form_.reset();
  server = std::make_unique<CaptureServer>("hi");
  TLoomwaySetting saved("box");
  EXPECT_EQ(saved.GetKeyMapText(), "KEYMAP_EX-F5=#$027[15#$126\r\n");
  saved.SetPort(server->Port());
  saved.SaveToFile();
  form = &Form();
  Connect();
  QTest::keyClick(form->IpTerminal1, Qt::Key_F5);
  ASSERT_TRUE(WaitFor([&] { return server->Received().find('~') != std::string::npos; }));
  EXPECT_EQ(server->Received(), "\x1b[15~");
  EXPECT_TRUE(messages_.empty());
}

TEST_F(FormPanelsTest, SelectedPromptGoesThroughTheActionsListIntoAProfile) {
  WriteProfile("box", "HOST=h\r\nPINPORT=2;shared words\r\n");
  TLoomwayForm &form = Form();
  form.IpTerminal1->setEnabled(true);
  form.IpTerminal1->WriteString("\x1b[Hlogin: ");
  form.IpTerminal1->View().HandleData();
  test::Drag(*form.IpTerminal1, 1, 1, 6, 1);
  form.AddtoActions1->trigger();
  auto *actions = form.findChild<TAutoLoginActionForm *>();
  ASSERT_NE(actions, nullptr);
  ASSERT_TRUE(actions->isVisible());
  // The window that opened takes the typing, not the terminal behind it.
  EXPECT_TRUE(QTest::qWaitFor([&] { return actions->isAncestorOf(QApplication::focusWidget()); }));
  testing::TypeIntoCell(actions->ActionStringGrid, 0, 1, "guest<13>");

  ChooseTitle("box");
  QTest::mouseClick(Connections().FromActionBtn, Qt::LeftButton);
  QTest::mouseClick(Connections().Save, Qt::LeftButton);
  EXPECT_EQ(TLoomwaySetting("box").GetActions(), "login:=guest<13>\r\n");

  // Once the window is closed, the list starts empty again.
  actions->close();
  form.PageControl1->setCurrentWidget(form.VTTab);
  test::Drag(*form.IpTerminal1, 1, 1, 5, 1);
  form.AddtoActions1->trigger();
  EXPECT_EQ(actions->ActionPoolProfile()->GetActions(), "login=\r\n");

  // The decoder takes the connection profile's phrase and brings the Emulator page forward.
  form.PageControl1->setCurrentWidget(form.ConnectionsTab);
  form.PinPortDecoder1->trigger();
  auto *decoder = form.findChild<TForm1 *>();
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(decoder->PhraseEdit->text(), "shared words");
  EXPECT_EQ(form.PageControl1->currentWidget(), form.VTTab);
  // A time stamp typed at once lands in the decoder.
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == decoder->MaskEdit1; }));
  QTest::keyClicks(QApplication::focusWidget(), "123456");
  EXPECT_EQ(decoder->MaskEdit1->text(), "12:34:56");
  EXPECT_TRUE(messages_.empty());
}

} // namespace
} // namespace loomway
