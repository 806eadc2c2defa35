// The main window without a host: start-up, menus, preferences, sizes, selection and the
// clipboard, the popup menu and text capture.
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>

#include "app/session.h"
#include "profiles/ui/auto_login_action_form.h"
#include "terminal/terminal_buffer.h"
#include "terminal/ui/ip_terminal.h"
#include "window_fixture.h"

namespace loomway::test {
namespace {

// Takes ColCount raw cells and drops trailing blanks; on an all-blank row find_last_not_of gives
// npos, and npos + 1 = 0 leaves an empty string.
std::string Row(TIpCustomTerminal &terminal, int row) {
  const auto *chars = reinterpret_cast<const char *>(terminal.View().Buffer().GetLineCharPtr(row));
  std::string text(chars, static_cast<size_t>(terminal.View().Buffer().ColCount()));
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// Writes from the screen's top-left corner on.
void Show(TLoomwayForm &form, const std::string &bytes) {
  // ESC [ H is the cursor-home sequence, so earlier text is overwritten rather than pushed down.
  form.IpTerminal1->WriteString("\x1b[H" + bytes);
  // HandleData runs now so the text is on the screen when Show returns.
  form.IpTerminal1->View().HandleData();
}

// Acts on the modal dialog of type Dialog once it is open; it opens inside the click that shows
// it, so the action is set up before that click.
template <typename Dialog> void OnModalDialog(std::function<void(Dialog *)> act) {
  // The timer has no parent; it deletes itself once it stops.
  auto *timer = new QTimer;
  // The lambda's captures are copies, so the tick count is shared through this pointer and freed
  // when the timer stops.
  auto *waited = new int(0);
  QObject::connect(timer, &QTimer::timeout, [timer, waited, act] {
    auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget());
    // Polls every 20 ms and gives up after 500 ticks, about ten seconds; a modal widget of another
    // type counts as none.
    if (!dialog && ++*waited < 500)
      return;
    timer->stop();
    timer->deleteLater();
    delete waited;
    // When time runs out, act is never called and the caller's values stay untouched.
    if (dialog)
      act(dialog);
  });
  timer->start(20);
}

// Clicks OK on the font dialog after noting the font it opened on and, when size is given,
// typing that size into its size box.
void AnswerFontDialog(QFont &openedOn, const QString &size = {}) {
  // openedOn is a reference; it is filled while the click that opened the dialog is still running,
  // so the caller's variable is alive.
  OnModalDialog<QFontDialog>([&openedOn, size](QFontDialog *dialog) {
    openedOn = dialog->currentFont();
    // Only the line edits that have a validator get the size typed in.
    if (!size.isEmpty())
      for (QLineEdit *edit : dialog->findChildren<QLineEdit *>())
        if (edit->validator())
          testing::TypeOver(edit, size);
    auto *buttons = dialog->findChild<QDialogButtonBox *>();
    // Clicking OK closes the dialog and lets the caller's click return.
    QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
  });
}

QStringList MenuTexts(QMenu *menu) {
  QStringList texts;
  for (QAction *action : menu->actions())
    texts << (action->isSeparator() ? "-" : action->text());
  return texts;
}

TEST_F(WindowTest, StartsWithoutProfilesAndGoDoesNothing) {
  TLoomwayForm &form = Form();
  EXPECT_EQ(form.windowTitle(), "Loomway");
  EXPECT_EQ(form.ConnectToCombo->count(), 0);
  EXPECT_EQ(form.Button1->text(), "&Go");
  EXPECT_FALSE(form.Button2->isEnabled());
  EXPECT_FALSE(form.IpTerminal1->isEnabled());
  EXPECT_EQ(form.PageControl1->currentWidget(), form.VTTab);
  EXPECT_EQ(form.PageControl1->tabText(0), "E&mulator");
  EXPECT_EQ(form.PageControl1->tabText(1), "Connec&tions");
  EXPECT_EQ(form.FullHeight(), form.height());
  // With no profile, Go keeps its caption, sets no status text and raises no error message.
  form.Button1->click();
  EXPECT_EQ(form.Button1->text(), "&Go");
  EXPECT_TRUE(form.StatusPanels[2]->text().isEmpty());
  EXPECT_TRUE(messages_.empty());
}

TEST_F(WindowTest, MenusCarryTheirCaptionsAndMnemonics) {
  TLoomwayForm &form = Form();
  QStringList titles;
  QList<QStringList> items;
  // Each menu-bar action carries its menu; titles and item lists are collected in bar order.
  for (QAction *menu : form.menuBar()->actions()) {
    titles << menu->text();
    items << MenuTexts(menu->menu());
  }
  EXPECT_EQ(titles, (QStringList{"&File", "&Edit", "&Display", "&Connection"}));
  EXPECT_EQ(items[0], (QStringList{"&Open", "&New", "-", "&Save Settings"}));
  EXPECT_EQ(items[1], (QStringList{"&Shrink On Svc Connect", "&Launch Editor on Connect",
                                   "Editor &Command...", "-", "&Full Size", "-", "Capture Text"}));
  EXPECT_EQ(items[2], (QStringList{"&Font"}));
  EXPECT_EQ(items[3], (QStringList{"C&onnect/Disconnect", "-", "&PinPort Decoder", "-", "&Reset Upload", "-",
                                   "Print Jobs", "Send &Break"}));
  EXPECT_TRUE(form.ShrinkOnSvcConnect1->isChecked());
  EXPECT_TRUE(form.LaunchEditoronConnect1->isChecked());
  EXPECT_EQ(MenuTexts(form.PopupMenu1), (QStringList{"&Add to Actions", "&Copy", "&Paste"}));
  // New switches to the Connections tab.
  form.New1->trigger();
  EXPECT_EQ(form.PageControl1->currentWidget(), form.ConnectionsTab);
}

TEST_F(WindowTest, ListsProfilesAndChoosesTheFirst) {
  WriteProfile("Alpha", HostProfile(23));
  // Profiles are files named after their titles in the temporary program folder; Beta also carries
  // a key-map line.
  WriteProfile("Beta", HostProfile(24, "KEYMAP_EX-F5=#$027[15~\r\n"));
  TLoomwayForm &form = Form();
  ASSERT_EQ(form.ConnectToCombo->count(), 2);
  QStringList titles{form.ConnectToCombo->itemText(0), form.ConnectToCombo->itemText(1)};
  // The combo's order is not taken as fixed, so the titles are sorted. Still, the current profile
  // must be whichever comes first.
  titles.sort();
  EXPECT_EQ(titles, (QStringList{"Alpha", "Beta"}));
  ASSERT_TRUE(form.Session().CurrentProfile);
  EXPECT_EQ(QString::fromStdString(form.Session().CurrentProfile->Title), form.ConnectToCombo->itemText(0));
  // Choosing the other title replaces the profile at once.
  testing::ChooseFromList(form.ConnectToCombo, form.ConnectToCombo->itemText(1));
  EXPECT_EQ(QString::fromStdString(form.Session().CurrentProfile->Title), form.ConnectToCombo->itemText(1));
}

TEST_F(WindowTest, PreferencesAreWrittenAndReadBack) {
  {
    TLoomwayForm &form = Form();
    form.ShrinkOnSvcConnect1->setChecked(false);
    TerminalFont font = form.IpTerminal1->Font();
    font.Name = "DejaVu Sans Mono";
    font.Size = 11;
    font.Style = fsBold | fsStrikeOut;
    form.IpTerminal1->SetFont(font);
    form.resize(700, 600);
    // Writes to the fixture's temporary settings folder, which the QSettings below reads.
    form.SavePreferences();
  }
  QSettings settings("Harbrook", "Loomway");
  EXPECT_EQ(settings.value("ShrinkOnSVCConnect").toInt(), 0);
  EXPECT_EQ(settings.value("LaunchOnConnect").toInt(), 1);
  EXPECT_EQ(settings.value("FontName").toString(), "DejaVu Sans Mono");
  EXPECT_EQ(settings.value("FontSize").toInt(), 11);
  // Style flags are written as lower-case words joined by commas.
  EXPECT_EQ(settings.value("FontStyle").toString(), "bold,strikeout");
  EXPECT_EQ(settings.value("AppWidth").toInt(), 700);
  EXPECT_EQ(settings.value("AppHeight").toInt(), 600);
  // Style words are found in any case, with or without commas.
  settings.setValue("FontStyle", "Italic UNDERLINE and Bold");
  settings.sync();
  // A new form reads the settings as the program does at start-up.
  form_.reset();
  TLoomwayForm &again = Form();
  EXPECT_FALSE(again.ShrinkOnSvcConnect1->isChecked());
  EXPECT_EQ(again.IpTerminal1->Font().Name, "DejaVu Sans Mono");
  EXPECT_EQ(again.IpTerminal1->Font().Size, 11);
  EXPECT_EQ(again.IpTerminal1->Font().Style, fsBold | fsItalic | fsUnderline);
  EXPECT_EQ(again.width(), 700);
  EXPECT_EQ(again.height(), 600);
  EXPECT_EQ(again.FullHeight(), 600);
}

TEST_F(WindowTest, ClosingSavesThePreferences) {
  Form().resize(640, 610);
  // Closing alone writes the preferences, without a SavePreferences call.
  Form().close();
  QSettings settings("Harbrook", "Loomway");
  EXPECT_EQ(settings.value("AppHeight").toInt(), 610);
}

// The bridge shrinks the window (ShrinkWindow); "&Full Size" brings back the height the user
// last gave it, and a close while shrunk keeps that height for the next start.
TEST_F(WindowTest, ShrinksToTheTopPanelAndRestoresTheHeightTheUserGave) {
  TLoomwayForm &form = Form();
  form.resize(form.width(), 700);
  EXPECT_EQ(form.FullHeight(), 700);
  testing::ClickMenuItem(form.menuBar(), form.FullSize1); // already full size: nothing happens
  EXPECT_EQ(form.height(), 700);
  form.ShrinkWindow();
  QTest::qWait(20);
  EXPECT_TRUE(form.IsShrunk());
  EXPECT_FALSE(form.PageControl1->isVisible());
  // Shrunk, the window keeps only the menu bar and the bottom panel.
  EXPECT_EQ(form.height(), form.menuBar()->height() + form.BottomPanel->height());
  // FullHeight keeps 700 while the window is shrunk; Full Size goes back to it.
  EXPECT_EQ(form.FullHeight(), 700);
  testing::ClickMenuItem(form.menuBar(), form.FullSize1);
  QTest::qWait(20);
  EXPECT_FALSE(form.IsShrunk());
  EXPECT_TRUE(form.PageControl1->isVisible());
  EXPECT_EQ(form.height(), 700);

  // Closing while shrunk stores FullHeight, not the shrunk height.
  form.ShrinkWindow();
  form.close();
  QSettings settings("Harbrook", "Loomway");
  EXPECT_EQ(settings.value("AppHeight").toInt(), 700);
}

TEST_F(WindowTest, FontDialogOpensOnTheFaceShownAndOkAloneChangesNothing) {
  TLoomwayForm &form = Form();
  const TerminalFont before = form.IpTerminal1->Font();
  const int height = form.height();
  QFont openedOn;
  AnswerFontDialog(openedOn);
  // The timer set up by AnswerFontDialog answers the dialog while this click is still running.
  testing::ClickMenuItem(form.menuBar(), form.Font1);
  // "Courier New" is drawn by the face the font system gives for it, in its regular style.
  EXPECT_EQ(openedOn.family(), QFontInfo(QFont("Courier New")).family());
  EXPECT_FALSE(openedOn.italic());
  EXPECT_FALSE(openedOn.bold());
  // The dialog opens at the terminal's current point size.
  EXPECT_EQ(openedOn.pointSize(), before.Size);
  EXPECT_EQ(form.IpTerminal1->Font(), before);
  EXPECT_EQ(form.height(), height);
  // OK with no change sets no font and writes no FontName key.
  EXPECT_FALSE(QSettings("Harbrook", "Loomway").contains("FontName"));
  EXPECT_TRUE(messages_.empty());
}

TEST_F(WindowTest, LargerFontGrowsTheWindowToFitTheTerminal) {
  TLoomwayForm &form = Form();
  QFont openedOn;
  AnswerFontDialog(openedOn, "18");
  testing::ClickMenuItem(form.menuBar(), form.Font1);
  TIpCustomTerminal &terminal = *form.IpTerminal1;
  EXPECT_EQ(terminal.Font().Size, 18);
  // Only the size changes; the face is still the one the dialog opened on.
  EXPECT_EQ(terminal.Font().Name, "Courier New");
  QApplication::processEvents();
  // After the window grows, the viewport holds 80 by 25 whole cells with at most 6 pixels to spare
  // each way.
  const int spareWidth = terminal.viewport()->width() - 80 * terminal.View().CharWidth();
  const int spareHeight = terminal.viewport()->height() - 25 * terminal.View().CharHeight();
  EXPECT_GE(spareWidth, 0);
  EXPECT_LE(spareWidth, 6);
  EXPECT_GE(spareHeight, 0);
  EXPECT_LE(spareHeight, 6);
  EXPECT_FALSE(terminal.View().HorzBarShown());
  // The grown height becomes the new full height and is saved with the font size.
  EXPECT_EQ(form.FullHeight(), form.height());
  QSettings settings("Harbrook", "Loomway");
  EXPECT_EQ(settings.value("FontSize").toInt(), 18);
  EXPECT_EQ(settings.value("AppHeight").toInt(), form.height());
  EXPECT_TRUE(messages_.empty());
}

TEST_F(WindowTest, SelectionCopiesAsItLooksByEveryWay) {
  TLoomwayForm &form = Form();
  TIpCustomTerminal &terminal = *form.IpTerminal1;
  terminal.setEnabled(true);
  Show(form, "first line\r\nsecond line\r\nthird");
  EXPECT_EQ(Row(terminal, 2), "second line");

  // A click without movement selects nothing.
  QTest::mouseClick(terminal.viewport(), Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_FALSE(terminal.View().HaveSelection());

  // The highlight, the rectangle and the text of each kind of drag are the view's tables.
  Drag(terminal, 3, 1, 6, 1);
  ASSERT_TRUE(terminal.View().HaveSelection());
  form.Copy1Click();
  // On "first line", columns 3 to 6 hold "rst " and the trailing blank is dropped; copying also
  // ends the selection.
  EXPECT_EQ(QApplication::clipboard()->text(), "rst");
  EXPECT_FALSE(terminal.View().HaveSelection());

  // Backwards over three rows: the inner line ends stay, each row loses its trailing blanks.
  Drag(terminal, 3, 3, 8, 1);
  form.Copy1Click();
  // The ends are put in order: row 1 from column 8 gives "ine", row 3 up to column 3 gives "thi",
  // and the rows are joined with CR LF.
  EXPECT_EQ(QApplication::clipboard()->text(), "ine\r\nsecond line\r\nthi");

  // Every copy path gives the same text, a whole row included: Ctrl+C, Ctrl+Shift+C, Ctrl+Insert
  // and the primary selection that a drag sets.
  const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {
      {Qt::Key_C, Qt::ControlModifier},
      {Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier},
      {Qt::Key_Insert, Qt::ControlModifier}};
  // Each key gets a fresh clear and a fresh drag, so no pass can pass on what the one before left.
  for (const auto &[key, modifiers] : keys) {
    QApplication::clipboard()->clear();
    // Columns 1 to 80 cover the whole row; the trailing blanks drop, leaving "second line".
    Drag(terminal, 1, 2, 80, 2);
    // The primary selection is checked only where the platform has one.
    if (QApplication::clipboard()->supportsSelection()) {
      EXPECT_EQ(QApplication::clipboard()->text(QClipboard::Selection), "second line");
    }
    QTest::keyClick(&terminal, key, modifiers);
    EXPECT_EQ(QApplication::clipboard()->text(), "second line") << key;
  }
}

TEST_F(WindowTest, SelectionHighlightIsPaintedReversed) {
  TLoomwayForm &form = Form();
  TIpCustomTerminal &terminal = *form.IpTerminal1;
  terminal.setEnabled(true);
  Show(form, "XXXX");
  const int w = terminal.View().CharWidth(), h = terminal.View().CharHeight();
  // Samples the bottom-left pixel of each cell in row 1.
  auto background = [&](int col) { return terminal.CanvasImage().pixelColor((col - 1) * w, h - 1); };
  EXPECT_EQ(background(2), QColor(Qt::black));
  Drag(terminal, 2, 1, 3, 1);
  // Selected cells show the text colour behind the glyphs.
  EXPECT_EQ(background(2), QColor(0xC0, 0xC0, 0xC0));
  // Column 4 is outside the dragged columns 2 to 3 and stays black.
  EXPECT_EQ(background(4), QColor(Qt::black));
}

TEST_F(WindowTest, PopupMenuEnablesWhatTheClickCanDo) {
  TLoomwayForm &form = Form();
  TIpCustomTerminal &terminal = *form.IpTerminal1;
  terminal.setEnabled(true);
  Show(form, "some text");
  QApplication::clipboard()->clear();
  auto rightClick = [&] {
    QTest::mouseClick(terminal.viewport(), Qt::RightButton, {}, QPoint(5, 5));
    QTest::qWait(20);
  };
  // With nothing to copy and nothing to paste, no menu opens.
  rightClick();
  EXPECT_FALSE(form.PopupMenu1->isVisible());

  QApplication::clipboard()->setText("clip");
  rightClick();
  EXPECT_TRUE(form.PopupMenu1->isVisible());
  // Clipboard text alone enables only Paste.
  EXPECT_TRUE(form.Paste1->isEnabled());
  EXPECT_FALSE(form.Copy1->isEnabled());
  EXPECT_FALSE(form.AddtoActions1->isEnabled());
  form.PopupMenu1->hide();

  Drag(terminal, 1, 1, 4, 1);
  rightClick();
  // A selection also enables Copy and Add to Actions.
  EXPECT_TRUE(form.Copy1->isEnabled());
  EXPECT_TRUE(form.AddtoActions1->isEnabled());
  form.PopupMenu1->hide();

  // "Add to Actions" copies first, then hands over to the Auto Login Actions window.
  auto *actions = form.findChild<TAutoLoginActionForm *>();
  ASSERT_NE(actions, nullptr);
  EXPECT_FALSE(actions->isVisible());
  form.AddtoActions1->trigger();
  EXPECT_TRUE(actions->isVisible());
  // Columns 1 to 4 of "some text" give "some".
  EXPECT_EQ(QApplication::clipboard()->text(), "some");
  actions->hide();
}

TEST_F(WindowTest, PasteWhileDisconnectedSendsNothingAndShowsNothing) {
  TLoomwayForm &form = Form();
  QApplication::clipboard()->setText("text");
  // Paste with no connection must not raise an error message through the hook.
  form.Paste1Click();
  EXPECT_TRUE(messages_.empty());
}

// One answer to the overwrite question and what it must lead to.
struct CaptureCase {
  const char *name;
  QMessageBox::StandardButton answer;
  const char *content; // what the file holds afterwards
  // Whether capture is on after the answer.
  bool on;
  // Test lists show the case by its name, not as a dump of its bytes.
  friend void PrintTo(const CaptureCase &c, std::ostream *os) { *os << c.name; }
};

class CaptureTest : public WindowTest, public ::testing::WithParamInterface<CaptureCase> {};

TEST_P(CaptureTest, AsksBeforeUsingAnExistingFile) {
  const CaptureCase &c = GetParam();
  const std::string file = HomePath("capture.txt");
  // The file starts as "old;", so overwriting and appending give different contents.
  std::ofstream(file, std::ios::binary) << "old;";
  TLoomwayForm &form = Form();
  QString asked;
  // The file dialog and the question box are replaced by functions, so no window opens.
  form.SetCaptureDialog([&] { return QString::fromStdString(file); });
  form.SetQuestionBox([&](const QString &title, const QString &text) {
    asked = title + "|" + text;
    // The case's answer picks the branch: Yes overwrites, No appends, and Cancel leaves capture
    // off.
    return c.answer;
  });
  form.CaptureText1->trigger();
  EXPECT_EQ(asked, "Capture File: file exists|Do you want to overwrite the existing file?");
  EXPECT_EQ(form.CaptureText1->isChecked(), c.on);
  EXPECT_EQ(form.Session().CaptureOn, c.on);
  // Received text is captured unchanged, escape sequences and all.
  form.Session().ReceiveChunk("\x1b[1mnew\r\n");
  if (c.on) {
    // Turning capture off closes the file before it is read back.
    form.CaptureText1->trigger(); // off again: the file is closed
    EXPECT_FALSE(form.CaptureText1->isChecked());
  }
  std::ifstream in(file, std::ios::binary);
  // Reads the whole file as bytes.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.content);
}

INSTANTIATE_TEST_SUITE_P(Answers, CaptureTest,
                         ::testing::Values(CaptureCase{"Yes", QMessageBox::Yes, "\x1b[1mnew\r\n", true},
                                           CaptureCase{"No", QMessageBox::No, "old;\x1b[1mnew\r\n", true},
                                           CaptureCase{"Cancel", QMessageBox::Cancel, "old;", false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(WindowTest, CancellingTheCaptureDialogLeavesCaptureOff) {
  TLoomwayForm &form = Form();
  // An empty path stands for a cancelled file dialog.
  form.SetCaptureDialog([] { return QString(); });
  form.CaptureText1->trigger();
  EXPECT_FALSE(form.CaptureText1->isChecked());
  EXPECT_FALSE(form.Session().CaptureOn);
}

} // namespace
} // namespace loomway::test
