/*
 * Drives the Connections page by clicks and keys and checks what it writes into profile files in
 * the fixture's folder. Open builds the page over that folder and hands it a Remote Host combo, a
 * connected flag and a live key map owned by the fixture. A test can therefore flip connected, or
 * read live, to see whether the page reaches the running connection. Profiles are written with
 * WriteFile before Open, edited through the title box, fields, grid and key panel, and read back
 * with FileLines or TLoomwaySetting.
 */
#include "keymap/ui/key_panel.h"
#include "profiles/ui/action_string_grid.h"
#include "profiles/ui/auto_login_action_form.h"
#include "profiles/ui/connections_tab.h"

#include "support/fake_lp.h"
#include "support/wait.h"
#include "window_fixture.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QLabel>
#include <QPushButton>
#include <gmock/gmock.h>

namespace loomway {
namespace {

using testing::Cell;
using testing::ChooseFromList;
using testing::ClickInto;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::TypeIntoCell;
using testing::TypeOver;
using testing::WindowTest;

class ConnectionsTabTest : public WindowTest {
protected:
  // Builds the page on Folder(), so only profiles written before this call are in its title list.
  // The combo is parented to the tab, so Qt deletes it with the tab.
  void Open() {
    tab = std::make_unique<TConnectionsTab>(Folder());
    connectTo = new QComboBox(tab.get());
    connectTo->addItems(QStringList{"alpha", "beta"});
    tab->ConnectToCombo = connectTo;
    // Both callbacks capture this fixture, so a later change to connected or live is seen by the
    // page without reopening it.
    tab->ConnectionOpen = [this] { return connected; };
    tab->KeyMapTable = [this] { return &live; };
    tab->resize(620, 520);
    ShowActive(tab.get());
  }
  // Clicks first so the line edit has focus. keyClicks sends one key per character, which lets the
  // first test see the profile swap in on the last letter.
  void TypeTitle(const QString &text) {
    ClickInto(tab->TitleEdit->lineEdit());
    QTest::keyClicks(tab->TitleEdit->lineEdit(), text);
  }
  // Forwards to the shared helper with this page's key panel.
  void ClickKey(KeyCell cell) { testing::ClickKey(*tab->KeyPanel, cell); }

  std::unique_ptr<TConnectionsTab> tab;
  QComboBox *connectTo = nullptr;
  // Returned by the page's ConnectionOpen callback; once set to true, choosing a title stops
  // moving the Remote Host combo.
  bool connected = false;
  // Key map of the running connection. A binding typed on the page lands here only when connectTo
  // shows the profile being edited.
  TKeyMapTable live;
};

// A title that names a saved profile loads it on the keystroke that completes the name. One more
// character empties host, on-connect and grid but keeps Auto Login, the PinPort version and the
// phrase, so Save copies them to the new name.
TEST_F(ConnectionsTabTest, TypingATitleReplacesTheProfileAtEveryCharacter) {
  WriteFile("alpha.lwy", "HOST=a.example\r\nPORT=2323\r\nONCONNECT=x<13>\r\nCONNECTMETHOD=1\r\n"
                         "PINPORT=2;open sesame\r\nVELLIXCHECK=y\r\nlogin:=al<13>\r\n");
  WriteFile("beta.lwy", "HOST=b.example\r\n");
  Open();
  // The action panel stays hidden until some title is typed.
  EXPECT_TRUE(tab->ActionPanel->isHidden());

  // "alph" names no file, so the host stays empty while the action panel already shows.
  TypeTitle("alph");
  EXPECT_EQ(tab->HostEdit->text(), "");
  EXPECT_FALSE(tab->ActionPanel->isHidden());
  QTest::keyClicks(tab->TitleEdit->lineEdit(), "a");
  EXPECT_EQ(tab->HostEdit->text(), "a.example");
  EXPECT_EQ(tab->PortEdit->text(), "2323");
  EXPECT_EQ(tab->OnConnectEdit->text(), "x<13>"); // shown as stored
  EXPECT_TRUE(tab->AutoLoginCheck->isChecked());
  // PINPORT=2 selects "Version 2", and the text after the semicolon fills the phrase box.
  EXPECT_EQ(tab->PinPortOption->currentText(), "Version 2");
  EXPECT_TRUE(tab->PPPhraseEdit->isVisible());
  EXPECT_EQ(tab->PPPhraseEdit->text(), "open sesame");
  EXPECT_EQ(tab->PPPhraseEdit->echoMode(), QLineEdit::Password);
  EXPECT_EQ(Cell(tab->StringGrid1, 0, 0), "login:");
  EXPECT_EQ(tab->StringGrid1->horizontalHeaderItem(0)->text(), "See Text");
  EXPECT_EQ(connectTo->currentIndex(), -1); // typed, not chosen

  // "alpha2" names no file, so the loaded fields clear.
  QTest::keyClicks(tab->TitleEdit->lineEdit(), "2");
  EXPECT_EQ(tab->HostEdit->text(), "");
  EXPECT_EQ(tab->OnConnectEdit->text(), "");
  EXPECT_EQ(Cell(tab->StringGrid1, 0, 0), "");
  EXPECT_EQ(tab->StringGrid1->horizontalHeaderItem(0)->text(), "");
  EXPECT_TRUE(tab->AutoLoginCheck->isChecked());
  EXPECT_EQ(tab->PPPhraseEdit->text(), "open sesame");

  // Saving the new title carries the choices over; the phrase is not stored in the clear.
  QTest::keyClicks(tab->HostEdit, "c.example");
  // With no alpha2 file yet, Save creates one under the typed title.
  QTest::mouseClick(tab->Save, Qt::LeftButton);
  const std::vector<std::string> lines = FileLines("alpha2.lwy");
  // Reading the file back as lines checks where the PINPORT entry falls in the saved order.
  ASSERT_EQ(lines.size(), 7u); // VT100KEYS and CHARSET at the end
  // The file line keeps the version and its separator but not the phrase text. Reading the profile
  // back through TLoomwaySetting still yields the phrase.
  EXPECT_THAT(lines[3], HasSubstr("PINPORT=2;"));
  EXPECT_THAT(lines[3], ::testing::Not(HasSubstr("sesame")));
  EXPECT_EQ(TLoomwaySetting("alpha2", Folder()).GetPinPortPhrase(), "open sesame");
  // alpha, beta and now alpha2 make 3 entries, both in the title box and in the Remote Host combo.
  EXPECT_EQ(tab->TitleEdit->count(), 3);
  EXPECT_EQ(connectTo->count(), 3);

  // Choosing from the list moves the Remote Host combo's selection along.
  ChooseFromList(tab->TitleEdit, "beta");
  EXPECT_EQ(tab->HostEdit->text(), "b.example");
  ChooseFromList(tab->TitleEdit, "alpha2");
  EXPECT_EQ(tab->TitleEdit->currentText(), "alpha2");
  EXPECT_EQ(tab->HostEdit->text(), "c.example");
  // Without a connection, choosing a title also selects it in the Remote Host combo.
  EXPECT_EQ(connectTo->currentText(), "alpha2");
  connected = true;
  ChooseFromList(tab->TitleEdit, "beta");
  EXPECT_EQ(connectTo->currentText(), "alpha2"); // not while connected
  EXPECT_TRUE(errors.empty());
}

// Checks the order of lines Save writes, and that choosing the title later restores every field
// and the key binding.
TEST_F(ConnectionsTabTest, SavedProfileHoldsItsLinesInOrderAndReadsBack) {
  Open();
  // The blank page already shows what Save writes for a new profile.
  EXPECT_TRUE(tab->Vt100KeysCheck->isChecked());
  EXPECT_EQ(tab->CharSetOption->currentText(), "PC line drawing");
  TypeTitle("Main Host");
  QTest::keyClicks(tab->HostEdit, "pick.example");
  QTest::keyClicks(tab->PortEdit, "2x3"); // the filter drops the letter
  EXPECT_EQ(tab->PortEdit->text(), "23");
  // Checking Auto Login is what writes CONNECTMETHOD=1; the SSH test leaves it unchecked and gets
  // 0.
  QTest::mouseClick(tab->AutoLoginCheck, Qt::LeftButton);
  // Version 1 hides the phrase box and saves as "PINPORT=1;" with nothing after the separator.
  ChooseFromList(tab->PinPortOption, "Version 1");
  EXPECT_TRUE(tab->PPPhraseEdit->isHidden());
  // This click gives VELLIXCHECK=y; the SSH test, without it, saves N.
  QTest::mouseClick(tab->VellixCheck, Qt::LeftButton);
  TypeIntoCell(tab->StringGrid1, 0, 0, "login:");
  TypeIntoCell(tab->StringGrid1, 0, 1, "guest<13>");

  // F5 bound on the picture, its sequence typed in the box.
  QTest::mouseClick(tab->KeyButton, Qt::LeftButton);
  // The button's caption switches while the panel is shown.
  EXPECT_EQ(tab->KeyButton->text(), "Hide &Keys");
  // Column 6 of the top row is the F5 key on the panel's picture.
  ClickKey({6, 0});
  EXPECT_EQ(tab->KeyPanel->KeyEdit->text(), "F5");
  // After a key is picked, the focus moves to the sequence box and the picture is disabled until
  // Save, at which point it is enabled again.
  EXPECT_TRUE(tab->KeyPanel->KeySequenceEdit->hasFocus());
  EXPECT_FALSE(tab->KeyPanel->KBIMage->isEnabled());
  QTest::keyClicks(tab->KeyPanel->KeySequenceEdit, "<ESC>[15~");
  EXPECT_EQ(live.At(116, 0), ""); // the connection uses another profile

  QTest::mouseClick(tab->Save, Qt::LeftButton);
  EXPECT_TRUE(tab->KeyPanel->KBIMage->isEnabled());
  // The typed "<ESC>" is written as #$027 and "~" as #$126. The order is port, auto login, host,
  // key map, actions, PinPort, Vellix, terminal keys, character set.
  EXPECT_THAT(FileLines("Main Host.lwy"),
              ElementsAre("PORT=23", "CONNECTMETHOD=1", "HOST=pick.example", "KEYMAP_EX-F5=#$027[15#$126",
                          "login:=guest<13>", "PINPORT=1;", "VELLIXCHECK=y", "VT100KEYS=y", "CHARSET=PC"));

  // Another title empties the fields; choosing the saved one brings everything back.
  TypeTitle("x");
  ChooseFromList(tab->TitleEdit, "Main Host");
  EXPECT_EQ(tab->HostEdit->text(), "pick.example");
  EXPECT_EQ(tab->PortEdit->text(), "23");
  EXPECT_EQ(tab->PinPortOption->currentIndex(), 1);
  EXPECT_EQ(Cell(tab->StringGrid1, 0, 1), "guest<13>");
  // Read back, the <ESC> tag is the single escape byte in the page's edited map.
  EXPECT_EQ(tab->Editor.EditKeyMapTable.At(116, 0), "\x1b[15~");

  // With the connection on this profile, a binding works at once.
  ChooseFromList(connectTo, "Main Host");
  ClickKey({7, 0}); // F6
  // The numeric form <27> yields the same escape byte as <ESC>.
  QTest::keyClicks(tab->KeyPanel->KeySequenceEdit, "<27>x");
  EXPECT_EQ(live.At(117, 0), "\x1bx");
  EXPECT_TRUE(errors.empty());
}

// Checks the terminal choice, the type sent to the host, and how a blank type falls back to a
// default shown as the placeholder.
TEST_F(ConnectionsTabTest, TheTerminalAndTheTypeTheHostIsToldAreChosenBesideTheCharacterSet) {
  WriteFile("wyse.lwy", "HOST=w.example\r\nTERMINAL=wy60\r\nTERMTYPE=wy60-25\r\n");
  Open();
  // The check box is labelled for any terminal, not only VT100.
  EXPECT_EQ(tab->Vt100KeysCheck->text(), "Terminal keys");
  EXPECT_EQ(tab->TerminalOption->currentText(), "VT100");
  EXPECT_EQ(tab->TermTypeEdit->placeholderText(), "VT100");
  ChooseFromList(tab->TitleEdit, "wyse");
  EXPECT_EQ(tab->TerminalOption->currentText(), "Wyse 60");
  EXPECT_EQ(tab->TermTypeEdit->text(), "wy60-25");
  // The placeholder shows the default for the chosen terminal, while the text holds the stored
  // TERMTYPE.
  EXPECT_EQ(tab->TermTypeEdit->placeholderText(), "WY60");

  TypeOver(tab->TitleEdit->lineEdit(), "vt");
  QTest::keyClicks(tab->HostEdit, "v.example");
  ChooseFromList(tab->TerminalOption, "VT220");
  EXPECT_EQ(tab->TermTypeEdit->placeholderText(), "VT220"); // the default follows the choice
  TypeOver(tab->TermTypeEdit, "vt 220x");                   // a blank is no part of a type
  EXPECT_EQ(tab->TermTypeEdit->text(), "vt220x");
  QTest::mouseClick(tab->Save, Qt::LeftButton);
  EXPECT_THAT(FileLines("vt.lwy"), ::testing::IsSupersetOf({"TERMINAL=vt220", "TERMTYPE=vt220x"}));
  // The box is emptied and Delete pressed on it, so no text is left before the next Save.
  TypeOver(tab->TermTypeEdit, "");
  QTest::keyClick(tab->TermTypeEdit, Qt::Key_Delete);
  QTest::mouseClick(tab->Save, Qt::LeftButton);
  // An empty type writes no TERMTYPE line at all, and reading falls back to the terminal's
  // default, VT220 here.
  EXPECT_THAT(FileLines("vt.lwy"), ::testing::Contains(HasSubstr("TERMTYPE")).Times(0));
  EXPECT_EQ(TLoomwaySetting("vt", Folder()).GetTermType(), "VT220");
  EXPECT_TRUE(errors.empty());
}

// Checks where the SSH entries fall in the saved file, the key file dialog hook, and how the port
// follows the protocol.
TEST_F(ConnectionsTabTest, AnSshProfileHasItsProtocolUserKeyFileAndPortAfterTheOlderKeys) {
  Open();
  TypeTitle("Pick over SSH");
  QTest::keyClicks(tab->HostEdit, "pick.example");
  QTest::keyClicks(tab->PortEdit, "23");
  EXPECT_TRUE(tab->SshPanel->isHidden());
  ChooseFromList(tab->ProtocolOption, "SSH");
  EXPECT_EQ(tab->PortEdit->text(), "22"); // the telnet port follows the choice
  EXPECT_TRUE(tab->SshPanel->isVisible());
  EXPECT_FALSE(tab->ForgetPasswordBtn->isEnabled()); // nothing remembered
  QTest::keyClicks(tab->UserEdit, "dbadmin");
  QString offered;
  // Replaces the file dialog so no real one opens; it records the start folder the page offers and
  // returns a fixed path.
  tab->KeyFileDialog = [&](const QString &start) {
    offered = start;
    return QString("/home/me/.ssh/id_pick");
  };
  QTest::mouseClick(tab->KeyFileButton, Qt::LeftButton);
  EXPECT_TRUE(offered.endsWith("/.ssh"));
  EXPECT_EQ(tab->KeyFileEdit->text(), "/home/me/.ssh/id_pick");
  TypeIntoCell(tab->StringGrid1, 0, 0, "login:");
  TypeIntoCell(tab->StringGrid1, 0, 1, "guest<13>");
  QTest::mouseClick(tab->Save, Qt::LeftButton);
  // With Auto Login and Vellix left alone, the file holds CONNECTMETHOD=0 and VELLIXCHECK=N. The
  // SSH entries follow HOST and come before the actions.
  EXPECT_THAT(FileLines("Pick over SSH.lwy"),
              ElementsAre("PORT=22", "CONNECTMETHOD=0", "HOST=pick.example", "PROTOCOL=ssh",
                          "SSHUSER=dbadmin", "SSHKEYFILE=/home/me/.ssh/id_pick", "login:=guest<13>",
                          "VELLIXCHECK=N", "VT100KEYS=y", "CHARSET=PC"));

  // A port of one's own stays; telnet takes 22 back to 23. (The port's key filter would take
  // Ctrl+A as the letter a test sends with it, so the text is selected with Shift+Home.)
  const auto typePort = [this](const QString &port) {
    ClickInto(tab->PortEdit);
    QTest::keyClick(tab->PortEdit, Qt::Key_End);
    QTest::keyClick(tab->PortEdit, Qt::Key_Home, Qt::ShiftModifier);
    QTest::keyClicks(tab->PortEdit, port);
  };
  // 2222 is not the SSH default, so switching to Telnet keeps it. Only 22 is swapped back to 23.
  typePort("2222");
  ChooseFromList(tab->ProtocolOption, "Telnet");
  EXPECT_EQ(tab->PortEdit->text(), "2222");
  ChooseFromList(tab->ProtocolOption, "SSH");
  typePort("22");
  ChooseFromList(tab->ProtocolOption, "Telnet");
  EXPECT_EQ(tab->PortEdit->text(), "23");
  EXPECT_TRUE(tab->SshPanel->isHidden());
  EXPECT_TRUE(errors.empty());
}

// A password written into the file by another TLoomwaySetting is kept by the page's Save and
// removed only after Forget and another Save.
TEST_F(ConnectionsTabTest, ARememberedPasswordSurvivesSaveUntilItIsForgotten) {
  WriteFile("ssh.lwy", "HOST=h\r\nPORT=22\r\nPROTOCOL=ssh\r\n");
  Open();
  ChooseFromList(tab->TitleEdit, "ssh");
  EXPECT_FALSE(tab->ForgetPasswordBtn->isEnabled());
  // A login remembers the password into the file while the page shows the profile.
  TLoomwaySetting remembered("ssh", Folder());
  remembered.SetSshPassword("pw");
  remembered.SaveToFile();
  QTest::mouseClick(tab->Save, Qt::LeftButton);
  EXPECT_EQ(TLoomwaySetting("ssh", Folder()).GetSshPassword(), "pw");
  // Forget becomes enabled after this Save, once the password is in the file.
  EXPECT_TRUE(tab->ForgetPasswordBtn->isEnabled());
  QTest::mouseClick(tab->ForgetPasswordBtn, Qt::LeftButton);
  EXPECT_FALSE(tab->ForgetPasswordBtn->isEnabled());
  QTest::mouseClick(tab->Save, Qt::LeftButton);
  EXPECT_FALSE(TLoomwaySetting("ssh", Folder()).HasSshPassword());
  EXPECT_TRUE(errors.empty());
}

// Printer names come from a fake print system, feed the destination box's completer, and the
// chosen name and the raw flag are saved.
TEST_F(ConnectionsTabTest, ThePrinterIsOfferedFromThePrintSystemAndRawIsSaved) {
  testing::FakeLp lp;
  // Three lines are offered, and the wait below expects 2 completer rows, so the line "not a name"
  // is not offered.
  lp.SetPrinters("office\nColor_Laser\nnot a name\n");
  Open();
  const auto *model = tab->PrintDestEdit->completer()->model();
  // The list fills in later, so this polls for up to ten seconds while letting Qt process events.
  ASSERT_TRUE(testing::WaitUntil([&] { return model->rowCount() == 2; }, std::chrono::seconds(10),
                                 [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }));
  TypeTitle("Printer");
  QTest::keyClicks(tab->HostEdit, "pick.example");
  // Raw printing is disabled until "Print command" is chosen.
  EXPECT_FALSE(tab->PrintRawCheck->isEnabled());
  ChooseFromList(tab->PrintToOption, "Print command");
  ClickInto(tab->PrintDestEdit);
  // Of the two names, only Color_Laser begins with "Co"; Down then Return takes it from the popup.
  QTest::keyClicks(tab->PrintDestEdit, "Co");
  QAbstractItemView *popup = tab->PrintDestEdit->completer()->popup();
  ASSERT_TRUE(popup->isVisible());
  QTest::keyClick(popup, Qt::Key_Down);
  QTest::keyClick(popup, Qt::Key_Return);
  EXPECT_EQ(tab->PrintDestEdit->text(), "Color_Laser");
  QTest::mouseClick(tab->PrintRawCheck, Qt::LeftButton);
  QTest::mouseClick(tab->Save, Qt::LeftButton);
  const TLoomwaySetting saved("Printer", Folder());
  EXPECT_EQ(saved.GetPrintDestination(), "Color_Laser");
  EXPECT_TRUE(saved.GetPrintRaw());
  EXPECT_TRUE(errors.empty());
}

// Unsaved edits stay through everything that does not change the title: opening and closing
// the list, choosing the title shown, moving the focus through the box.
TEST_F(ConnectionsTabTest, PrintingAndTheSessionLogAreChosenOnThePage) {
  // The folder box is enabled only for the Folder choice, and the command box is disabled then.
  Open();
  TypeTitle("Printer");
  QTest::keyClicks(tab->HostEdit, "pick.example");
  EXPECT_FALSE(tab->PrintFolderEdit->isEnabled());
  ChooseFromList(tab->PrintToOption, "Folder");
  EXPECT_TRUE(tab->PrintFolderEdit->isEnabled());
  EXPECT_FALSE(tab->PrintCommandEdit->isEnabled());
  TypeOver(tab->PrintFolderEdit, "/srv/prints");
  ChooseFromList(tab->LogModeOption, "Raw");
  // The log name is saved as typed, with the & left in.
  TypeOver(tab->LogFileEdit, "&H.log");
  QTest::mouseClick(tab->Save, Qt::LeftButton);
  const TLoomwaySetting saved("Printer", Folder());
  EXPECT_EQ(saved.GetPrintTo(), TPrintTo::Folder);
  EXPECT_EQ(saved.GetPrintFolder(), "/srv/prints");
  EXPECT_EQ(saved.GetLogMode(), TSessionLogMode::Raw);
  EXPECT_EQ(saved.GetLogFile(), "&H.log");
  EXPECT_TRUE(errors.empty());
}

// Nothing that leaves the title unchanged reloads the profile: opening and escaping the list,
// clicking into the box, moving the focus, or choosing the title already shown.
TEST_F(ConnectionsTabTest, UnsavedEditsSurviveTheListAndTheFocus) {
  WriteFile("alpha.lwy", "HOST=a.example\r\nPORT=2323\r\n");
  WriteFile("beta.lwy", "HOST=b.example\r\n");
  // A copy of beta's lines, to show later that saving alpha leaves beta's file untouched.
  const std::vector<std::string> beta = FileLines("beta.lwy");
  Open();
  ChooseFromList(tab->TitleEdit, "alpha");
  ASSERT_EQ(tab->HostEdit->text(), "a.example");
  TypeOver(tab->HostEdit, "edited.example");
  QTest::mouseClick(tab->KeyButton, Qt::LeftButton);
  ClickKey({6, 0}); // F5
  QTest::keyClicks(tab->KeyPanel->KeySequenceEdit, "<27>x");

  ASSERT_NO_FATAL_FAILURE(testing::OpenList(tab->TitleEdit));
  QTest::keyClick(tab->TitleEdit->view(), Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->TitleEdit->view()->isVisible(); }));
  ClickInto(tab->TitleEdit->lineEdit());
  ClickInto(tab->PortEdit);
  ChooseFromList(tab->TitleEdit, "alpha");
  ClickInto(tab->OnConnectEdit);
  EXPECT_EQ(tab->TitleEdit->currentText(), "alpha");
  EXPECT_EQ(tab->HostEdit->text(), "edited.example");
  EXPECT_EQ(tab->Editor.EditKeyMapTable.At(116, 0), "\x1bx");

  QTest::mouseClick(tab->Save, Qt::LeftButton);
  EXPECT_EQ(TLoomwaySetting("alpha", Folder()).GetHost(), "edited.example");
  // Only the F5 binding is in the key map text, ending in CRLF.
  EXPECT_EQ(TLoomwaySetting("alpha", Folder()).GetKeyMapText(), "KEYMAP_EX-F5=#$027x\r\n");
  EXPECT_EQ(FileLines("beta.lwy"), beta);
  EXPECT_TRUE(errors.empty());
}

// Checks the grid's move, insert, delete, add and From Actions buttons, plus Delete for the
// profile and how clicks open a cell's editor.
TEST_F(ConnectionsTabTest, GridButtonsDriveTheRows) {
  Open();
  TypeTitle("box");
  TypeIntoCell(tab->StringGrid1, 0, 0, "login:");
  TypeIntoCell(tab->StringGrid1, 0, 1, "guest");
  TypeIntoCell(tab->StringGrid1, 1, 0, "Password:");
  // Lists only rows with a non-empty cell, as "prompt=answer", so blank rows at the bottom are
  // ignored.
  const auto rows = [this] {
    std::vector<std::string> shown;
    for (int r = 0; r < tab->StringGrid1->rowCount(); ++r)
      if (!Cell(tab->StringGrid1, r, 0).isEmpty() || !Cell(tab->StringGrid1, r, 1).isEmpty())
        shown.push_back((Cell(tab->StringGrid1, r, 0) + "=" + Cell(tab->StringGrid1, r, 1)).toStdString());
    return shown;
  };

  // Move Up swaps row 1 with row 0, and the current row follows the moved entry.
  tab->StringGrid1->setCurrentCell(1, 0);
  QTest::mouseClick(tab->MoveUpBtn, Qt::LeftButton);
  EXPECT_THAT(rows(), ElementsAre("Password:=", "login:=guest"));
  EXPECT_EQ(tab->StringGrid1->currentRow(), 0);
  QTest::mouseClick(tab->MoveDownBtn, Qt::LeftButton);
  EXPECT_THAT(rows(), ElementsAre("login:=guest", "Password:="));
  EXPECT_EQ(tab->StringGrid1->currentRow(), 1);

  // The inserted row's prompt is a single blank, so rows() counts it and shows " =".
  QTest::mouseClick(tab->InsertActionBtn, Qt::LeftButton);
  EXPECT_THAT(rows(), ElementsAre("login:=guest", " =", "Password:="));
  QTest::mouseClick(tab->DeleteActionBtn, Qt::LeftButton);
  EXPECT_THAT(rows(), ElementsAre("login:=guest", "Password:="));

  QTest::mouseClick(tab->AddActionBtn, Qt::LeftButton);
  // After Add the grid has 10 rows.
  EXPECT_EQ(tab->StringGrid1->rowCount(), 10);

  tab->StringGrid1->setCurrentCell(8, 0); // far below the two actions
  QTest::mouseClick(tab->InsertActionBtn, Qt::LeftButton);
  // Inserting below the filled rows records exactly one error and leaves the entries as they were.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], HasSubstr("List index out of bounds"));
  EXPECT_THAT(rows(), ElementsAre("login:=guest", "Password:="));

  TAutoLoginActionForm actions;
  // The page reads the pool through this callback; the entry arrives with an empty answer after
  // the existing rows.
  tab->ActionPoolProfile = [&actions] { return actions.ActionPoolProfile(); };
  actions.AddToActions("menu>");
  QTest::mouseClick(tab->FromActionBtn, Qt::LeftButton);
  EXPECT_THAT(rows(), ElementsAre("login:=guest", "Password:=", "menu>="));
  EXPECT_EQ(tab->FromActionBtn->toolTip(), "Copies Entries from Actions");

  // Delete leaves every field; a Save right after writes the file again.
  QTest::keyClicks(tab->HostEdit, "h");
  QTest::mouseClick(tab->Save, Qt::LeftButton);
  // Button8 deletes the saved profile and empties both lists, but leaves the fields, so the Save
  // below writes "box" again.
  QTest::mouseClick(tab->Button8, Qt::LeftButton);
  EXPECT_TRUE(Titles().empty());
  EXPECT_EQ(tab->HostEdit->text(), "h");
  EXPECT_EQ(connectTo->count(), 0);
  QTest::mouseClick(tab->Save, Qt::LeftButton);
  EXPECT_THAT(Titles(), ElementsAre("box"));
  // The Remote Host combo gets the title back without selecting it.
  EXPECT_EQ(connectTo->currentText(), "");

  // A click on the selected cell only selects it; a double click opens its editor.
  QTableWidget *grid = tab->StringGrid1;
  const QPoint cell = grid->visualItemRect(grid->item(0, 0)).center();
  const auto editing = [grid] { return grid->indexWidget(grid->model()->index(0, 0)) != nullptr; };
  // Two single clicks spaced past the double-click interval, so Qt does not read them as a double
  // click.
  for (int click = 0; click < 2; ++click) {
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell);
    QTest::qWait(QApplication::doubleClickInterval() + 50);
  }
  EXPECT_EQ(grid->currentRow(), 0);
  EXPECT_FALSE(editing());
  QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell);
  // The editor opens through the event loop, hence the wait.
  EXPECT_TRUE(QTest::qWaitFor(editing));
}

} // namespace
} // namespace loomway
