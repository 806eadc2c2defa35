/*
 * Builds the Connections page, a form over a TConnectionsEditor. While the page is being edited,
 * the widgets hold the values. ReadFields copies them into Editor.Fields before each editor call
 * that needs them (title change, save), and ShowFields copies them back afterwards. The title box,
 * the action grid, the key panel and the connection's ConnectToCombo, which may be null, are kept
 * in step with the editor's profile list. Signal blockers keep the page's own list refills from
 * running the title and connection handlers. Printer names for the destination box come from an
 * lpstat process, started each time the page is shown.
 */
#include "profiles/ui/connections_tab.h"

#include "keymap/ui/key_panel.h"
#include "profiles/ui/action_string_grid.h"
#include "ui_support/window_support.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStringListModel>
#include <QVBoxLayout>
#include <algorithm>

namespace loomway {

namespace {

QStringList ToStringList(const std::vector<std::string> &lines) {
  QStringList list;
  for (const auto &line : lines)
    list << Latin1(line);
  return list;
}

} // namespace

// Editor is built in the initializer list, before the body runs, because BuildLayout already reads
// Editor.Fields and Editor.EditKeyMapTable; Connect needs the widgets BuildLayout makes.
TConnectionsTab::TConnectionsTab(const std::string &exeFolder, QWidget *parent)
    : QWidget(parent), Editor(exeFolder) {
  BuildLayout();
  Connect();
  FillTitleList();
}

TConnectionsTab::~TConnectionsTab() {
  // A printer list still being asked for ends here, without reporting to a page that is going.
  if (printerList_ != nullptr) {
    // Disconnecting first keeps the finished and error handlers, which use Editor and
    // printerList_, from running while the page is torn down.
    printerList_->disconnect(this);
    delete printerList_;
  }
}

void TConnectionsTab::BuildLayout() {
  setFont(QFont(QStringLiteral("Tahoma")));
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // The page scrolls when the key panel needs more room than the window gives, rather than
  // making the window grow for good.
  auto *scroller = new QScrollArea(this);
  scroller->setFrameShape(QFrame::NoFrame);
  scroller->setWidgetResizable(true);
  outer->addWidget(scroller);
  Panel1 = new QWidget;
  Panel1->setObjectName("Panel1");
  scroller->setWidget(Panel1);

  auto *page = new QVBoxLayout(Panel1);
  page->setContentsMargins(6, 6, 6, 6);
  auto *fields = new QGridLayout;
  page->addLayout(fields);

  TitleEdit = new QComboBox(Panel1);
  TitleEdit->setObjectName("TitleEdit");
  TitleEdit->setEditable(true);
  // Enter does not add typed text to the list; the list comes only from the profile files, through
  // FillTitleList.
  TitleEdit->setInsertPolicy(QComboBox::NoInsert);
  // Each typed character names a title of its own; completing it would name another.
  TitleEdit->setCompleter(nullptr);
  HostEdit = new QLineEdit(Panel1);
  HostEdit->setObjectName("HostEdit");
  PortEdit = new QLineEdit(Panel1);
  PortEdit->setObjectName("PortEdit");
  PortEdit->setFixedWidth(64);
  OnConnectEdit = new QLineEdit(Panel1);
  OnConnectEdit->setObjectName("OnConnectEdit");
  Save = new QPushButton(QStringLiteral("&Save Connection"), Panel1);
  Button8 = new QPushButton(QStringLiteral("&Delete Connection"), Panel1);
  KeyButton = new QPushButton(QStringLiteral("Show &Keys"), Panel1);
  AutoLoginCheck = new QCheckBox(QStringLiteral("AutoLogin"), Panel1);
  VellixCheck = new QCheckBox(QStringLiteral("Vellix.Command Check"), Panel1);
  PinPortOption = new QComboBox(Panel1);
  PinPortOption->setObjectName("PinPortOption");
  // The index is stored as Fields.PinPortIndex, so this order is the meaning: index 2 is the only
  // choice that shows the phrase field.
  PinPortOption->addItems({QStringLiteral("No"), QStringLiteral("Version 1"), QStringLiteral("Version 2")});
  PPLabel = new QLabel(QStringLiteral("PinPort Phrase"), Panel1);
  PPPhraseEdit = new QLineEdit(Panel1);
  PPPhraseEdit->setObjectName("PPPhraseEdit");
  PPPhraseEdit->setEchoMode(QLineEdit::Password);
  PrintToOption = new QComboBox(Panel1);
  PrintToOption->setObjectName("PrintToOption");
  // The order matches TPrintTo (None, Command, Folder), because ReadFields and ShowFields cast
  // between index and enumerator.
  PrintToOption->addItems(
      {QStringLiteral("No printing"), QStringLiteral("Print command"), QStringLiteral("Folder")});
  PrintCommandEdit = new QLineEdit(Panel1);
  PrintCommandEdit->setObjectName("PrintCommandEdit");
  PrintCommandEdit->setPlaceholderText(QStringLiteral("lp"));
  PrintDestEdit = new QLineEdit(Panel1);
  PrintDestEdit->setObjectName("PrintDestEdit");
  PrintDestEdit->setPlaceholderText(QStringLiteral("default printer"));
  PrintDestEdit->setToolTip(
      QStringLiteral("The printer (lp -d); the printers the print system knows are offered as you type"));
  // The completer's model starts empty; ListPrinters fills it once lpstat answers.
  PrintDestEdit->setCompleter(new QCompleter(new QStringListModel(PrintDestEdit), PrintDestEdit));
  PrintRawCheck = new QCheckBox(QStringLiteral("Ra&w"), Panel1);
  PrintRawCheck->setObjectName("PrintRawCheck");
  PrintRawCheck->setToolTip(
      QStringLiteral("Jobs reach the printer unchanged by the print system's filters (lp -o raw), for "
                     "reports that hold the printer's own codes such as PCL"));
  PrintFolderEdit = new QLineEdit(Panel1);
  PrintFolderEdit->setObjectName("PrintFolderEdit");
  PrintFolderEdit->setPlaceholderText(QStringLiteral("folder for print files"));
  LogModeOption = new QComboBox(Panel1);
  LogModeOption->setObjectName("LogModeOption");
  // The order matches TSessionLogMode (Off, Text, Raw), which is cast to and from the index.
  LogModeOption->addItems({QStringLiteral("Off"), QStringLiteral("Text"), QStringLiteral("Raw")});
  LogModeOption->setMinimumWidth(PrintToOption->sizeHint().width());
  LogFileEdit = new QLineEdit(Panel1);
  LogFileEdit->setObjectName("LogFileEdit");
  LogFileEdit->setPlaceholderText(QStringLiteral("&P-&Y&M&D-&T.log (in ~/.local/state/loomway/logs)"));
  ProtocolOption = new QComboBox(Panel1);
  ProtocolOption->setObjectName("ProtocolOption");
  ProtocolOption->setToolTip(QStringLiteral("Protocol"));
  // Index 1 is SSH; ShowSshFields and the editor's ProtocolIndex depend on this order.
  ProtocolOption->addItems({QStringLiteral("Telnet"), QStringLiteral("SSH")});
  // As wide as the Pin Port choice above it, not squeezed to its two short words.
  ProtocolOption->setMinimumWidth(PinPortOption->sizeHint().width());
  SshPanel = new QWidget(Panel1);
  SshPanel->setObjectName("SshPanel");
  UserEdit = new QLineEdit(SshPanel);
  UserEdit->setObjectName("UserEdit");
  KeyFileEdit = new QLineEdit(SshPanel);
  KeyFileEdit->setObjectName("KeyFileEdit");
  KeyFileEdit->setPlaceholderText(QStringLiteral("the agent and ~/.ssh keys when empty"));
  KeyFileButton = new QPushButton(QStringLiteral("..."), SshPanel);
  KeyFileButton->setObjectName("KeyFileButton");
  KeyFileButton->setToolTip(QStringLiteral("Choose a key file"));
  ForgetPasswordBtn = new QPushButton(QStringLiteral("&Forget Password"), SshPanel);
  ForgetPasswordBtn->setObjectName("ForgetPasswordBtn");

  // The buddy lets a label's "&" mnemonic move the focus to its field.
  const auto label = [this](const QString &text, QWidget *buddy) {
    auto *shown = new QLabel(text, Panel1);
    shown->setBuddy(buddy);
    return shown;
  };
  auto *hostRow = new QHBoxLayout;
  hostRow->addWidget(HostEdit, 1);
  hostRow->addWidget(new QLabel(QStringLiteral(":"), Panel1));
  hostRow->addWidget(PortEdit);
  hostRow->addWidget(ProtocolOption);
  auto *checks = new QHBoxLayout;
  checks->addWidget(AutoLoginCheck);
  checks->addSpacing(16);
  checks->addWidget(VellixCheck);
  checks->addStretch(1);
  auto *pinPort = new QHBoxLayout;
  pinPort->addWidget(PinPortOption);
  pinPort->addSpacing(12);
  pinPort->addWidget(PPLabel);
  pinPort->addWidget(PPPhraseEdit, 1);

  // Grid rows: 0 title, 1 host, 2 on-connect, 3 check boxes, 4 Pin Port, 5 SSH, 6 printing, 7 log;
  // column 2 holds the buttons and then the terminal settings.
  fields->addWidget(label(QStringLiteral("Connection"), TitleEdit), 0, 0);
  fields->addWidget(TitleEdit, 0, 1);
  fields->addWidget(Save, 0, 2);
  fields->addWidget(label(QStringLiteral("Host And Port"), HostEdit), 1, 0);
  fields->addLayout(hostRow, 1, 1);
  fields->addWidget(Button8, 1, 2);
  fields->addWidget(label(QStringLiteral("On Connect"), OnConnectEdit), 2, 0);
  fields->addWidget(OnConnectEdit, 2, 1);
  fields->addWidget(KeyButton, 2, 2);
  fields->addLayout(checks, 3, 1);
  fields->addWidget(label(QStringLiteral("Pin Port"), PinPortOption), 4, 0);
  fields->addLayout(pinPort, 4, 1);
  auto *printing = new QHBoxLayout;
  printing->addWidget(PrintToOption);
  printing->addWidget(PrintCommandEdit, 1);
  printing->addWidget(PrintDestEdit, 1);
  printing->addWidget(PrintRawCheck);
  printing->addWidget(PrintFolderEdit, 2);
  fields->addWidget(label(QStringLiteral("Printing"), PrintToOption), 6, 0);
  fields->addLayout(printing, 6, 1);
  auto *logging = new QHBoxLayout;
  logging->addWidget(LogModeOption);
  logging->addWidget(LogFileEdit, 1);
  fields->addWidget(label(QStringLiteral("Session Log"), LogModeOption), 7, 0);
  fields->addLayout(logging, 7, 1);
  auto *ssh = new QHBoxLayout(SshPanel);
  ssh->setContentsMargins(0, 0, 0, 0);
  auto *userLabel = new QLabel(QStringLiteral("&User"), SshPanel);
  userLabel->setBuddy(UserEdit);
  auto *keyLabel = new QLabel(QStringLiteral("Key &File"), SshPanel);
  keyLabel->setBuddy(KeyFileEdit);
  ssh->addWidget(userLabel);
  ssh->addWidget(UserEdit, 1);
  ssh->addSpacing(8);
  ssh->addWidget(keyLabel);
  ssh->addWidget(KeyFileEdit, 2);
  ssh->addWidget(KeyFileButton);
  ssh->addWidget(ForgetPasswordBtn);
  // The SSH fields take a row only while SSH is chosen.
  fields->addWidget(SshPanel, 5, 1);
  // The terminal's keys and the host's character set, under the buttons, so the page keeps its
  // size.
  Vt100KeysCheck = new QCheckBox(QStringLiteral("Terminal keys"), Panel1);
  Vt100KeysCheck->setObjectName("Vt100KeysCheck");
  // A blank page edits a new profile, so it shows what Save would write for one.
  Vt100KeysCheck->setChecked(Editor.Fields.Vt100Keys);
  CharSetOption = new QComboBox(Panel1);
  CharSetOption->setObjectName("CharSetOption");
  CharSetOption->setToolTip(QStringLiteral("The host's character set"));
  // The order matches THostCharSet, cast from the index in ReadFields.
  CharSetOption->addItems(
      {QStringLiteral("PC line drawing"), QStringLiteral("Latin-1"), QStringLiteral("UTF-8")});
  // The terminal the emulator is and the type the host is told, empty for that terminal's own.
  TerminalOption = new QComboBox(Panel1);
  TerminalOption->setObjectName("TerminalOption");
  TerminalOption->setToolTip(QStringLiteral("The terminal the host talks to"));
  // The order matches TTerminalPersonality, which ReadFields and ShowTermTypeDefault cast from the
  // index.
  TerminalOption->addItems({QStringLiteral("VT100"), QStringLiteral("VT220"), QStringLiteral("Wyse 50"),
                            QStringLiteral("Wyse 60"), QStringLiteral("ADDS Viewpoint")});
  TermTypeEdit = new QLineEdit(Panel1);
  TermTypeEdit->setObjectName("TermTypeEdit");
  TermTypeEdit->setToolTip(QStringLiteral("The terminal type the host is told"));
  // Together with the validator, this keeps typed text within IsUsableTermType's rule: characters
  // from "!" to "~" only, at most kMaxTermType of them; "*" lets the box be empty, which means the
  // terminal's default.
  TermTypeEdit->setMaxLength(static_cast<int>(kMaxTermType));
  TermTypeEdit->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[!-~]*")), TermTypeEdit));
  // Sets the placeholder for the first terminal choice; from here on, currentIndexChanged keeps it
  // in step.
  ShowTermTypeDefault();
  auto *keys = new QHBoxLayout;
  keys->addWidget(Vt100KeysCheck);
  keys->addWidget(TerminalOption, 1);
  auto *charSet = new QHBoxLayout;
  charSet->addWidget(CharSetOption);
  charSet->addWidget(TermTypeEdit, 1);
  fields->addLayout(keys, 3, 2);
  fields->addLayout(charSet, 4, 2);
  fields->setColumnStretch(1, 1);

  ActionPanel = new QWidget(Panel1);
  ActionPanel->setObjectName("ActionPanel");
  auto *actions = new QHBoxLayout(ActionPanel);
  actions->setContentsMargins(0, 4, 0, 0);
  StringGrid1 = new TActionStringGrid(ActionPanel);
  StringGrid1->setObjectName("StringGrid1");
  actions->addWidget(StringGrid1, 1);
  auto *buttons = new QVBoxLayout;
  AddActionBtn = new QPushButton(QStringLiteral("&Add Action"), ActionPanel);
  InsertActionBtn = new QPushButton(QStringLiteral("&Insert Action"), ActionPanel);
  DeleteActionBtn = new QPushButton(QStringLiteral("&Delete Action"), ActionPanel);
  MoveUpBtn = new QPushButton(QStringLiteral("Move &Up"), ActionPanel);
  MoveDownBtn = new QPushButton(QStringLiteral("M&ove Down"), ActionPanel);
  FromActionBtn = new QPushButton(QStringLiteral("<< Actions"), ActionPanel);
  FromActionBtn->setToolTip(QStringLiteral("Copies Entries from Actions"));
  for (QPushButton *button :
       {AddActionBtn, InsertActionBtn, DeleteActionBtn, MoveUpBtn, MoveDownBtn, FromActionBtn})
    buttons->addWidget(button);
  buttons->addStretch(1);
  actions->addLayout(buttons);
  page->addWidget(ActionPanel, 1);
  // Hidden until a title is entered; TitleEditChange shows it only for a non-empty title.
  ActionPanel->hide();

  // The panel edits the editor's key map table in place, so Save writes its bindings.
  KeyPanel = new TKeyPanel(Editor.EditKeyMapTable, Panel1);
  page->addWidget(KeyPanel, 0, Qt::AlignLeft);
  KeyPanel->hide();
  page->addStretch(0);

  // Hidden until Pin Port Version 2 is chosen (PinPortOptionChange).
  PPLabel->hide();
  PPPhraseEdit->hide();
  ShowSshFields();
  ShowGrid();
}

void TConnectionsTab::Connect() {
  // Every handler connected through this helper runs inside RunHandler.
  const auto on = [this](auto *sender, auto signal, const std::function<void()> &handler) {
    connect(sender, signal, this, [this, handler] { RunHandler(this, handler); });
  };
  // textEdited comes only from the user's typing, never from setEditText, so FillTitleList's
  // restoring of the text does not reload a profile; -1 marks a typed title rather than a chosen
  // item.
  connect(TitleEdit->lineEdit(), &QLineEdit::textEdited, this,
          [this] { RunHandler(this, [this] { TitleEditChange(-1); }); });
  // A choice from the list (mouse, arrow keys, wheel) reloads only when it changes the title:
  // the combo also reports one when it loses the focus with a listed title in its box.
  connect(TitleEdit, &QComboBox::activated, this, [this](int index) {
    if (!Edits(TitleEdit->itemText(index)))
      RunHandler(this, [this, index] { TitleEditChange(index); });
  });
  on(Save, &QPushButton::clicked, [this] { SaveClick(); });
  on(Button8, &QPushButton::clicked, [this] { Button8Click(); });
  // ShowFields also raises this signal; that is harmless, because the handler only shows or hides
  // the phrase field.
  on(PinPortOption, &QComboBox::currentIndexChanged, [this] { PinPortOptionChange(); });
  on(PrintToOption, &QComboBox::currentIndexChanged, [this] { PrintToOptionChange(); });
  // Only the user's own choice moves the port; showing a profile sets the choice without it.
  on(ProtocolOption, &QComboBox::activated, [this] { ProtocolOptionChange(); });
  // Unlike the port change, the SSH panel follows every change of the choice, including the one
  // ShowFields makes.
  on(ProtocolOption, &QComboBox::currentIndexChanged, [this] { ShowSshFields(); });
  on(TerminalOption, &QComboBox::currentIndexChanged, [this] { ShowTermTypeDefault(); });
  on(KeyFileButton, &QPushButton::clicked, [this] { KeyFileButtonClick(); });
  on(ForgetPasswordBtn, &QPushButton::clicked, [this] { ForgetPasswordBtnClick(); });
  on(AddActionBtn, &QPushButton::clicked, [this] { AddActionBtnClick(); });
  on(InsertActionBtn, &QPushButton::clicked, [this] { InsertActionBtnClick(); });
  on(DeleteActionBtn, &QPushButton::clicked, [this] { DeleteActionBtnClick(); });
  on(MoveUpBtn, &QPushButton::clicked, [this] { MoveUpBtnClick(); });
  on(MoveDownBtn, &QPushButton::clicked, [this] { MoveDownBtnClick(); });
  on(FromActionBtn, &QPushButton::clicked, [this] { FromActionBtnClick(); });
  on(KeyButton, &QPushButton::clicked, [this] { KeyButtonClick(); });
  StringGrid1->OnSetEditText = [this](int column, int row, const std::string &text) {
    RunHandler(this, [&] { StringGrid1SetEditText(column, row, text); });
  };
  KeyPanel->LiveKeyMapTable = [this]() -> TKeyMapTable * {
    // A binding works at once only when the edited profile is the one the connection uses.
    if (KeyMapTable && ConnectToCombo && ConnectToCombo->currentText() == TitleEdit->currentText())
      return KeyMapTable();
    return nullptr;
  };
  // The filter sits on both the combo and its line edit, since the focus may land on either one.
  TitleEdit->installEventFilter(this);
  TitleEdit->lineEdit()->installEventFilter(this);
  PortEdit->installEventFilter(this);
  // Panel1 is watched so that the action columns are refitted when the page is entered, left or
  // resized.
  Panel1->installEventFilter(this);
}

bool TConnectionsTab::eventFilter(QObject *watched, QEvent *event) {
  // The focus coming back from the box's own list is not the user entering the box.
  if ((watched == TitleEdit || watched == TitleEdit->lineEdit()) && event->type() == QEvent::FocusIn &&
      static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason)
    RunHandler(this, [this] { TitleEditEnter(); });
  if (watched == PortEdit && event->type() == QEvent::KeyPress) {
    const QString typed = static_cast<QKeyEvent *>(event)->text();
    // Only keys that carry one character are checked, and returning true swallows them; keys with
    // no text, such as the arrows, always pass. A character outside Latin-1 is checked as 0.
    if (typed.size() == 1 && !PortKeyAccepted(static_cast<unsigned char>(typed.at(0).toLatin1())))
      return true;
  }
  if (watched == Panel1 &&
      (event->type() == QEvent::Enter || event->type() == QEvent::Leave || event->type() == QEvent::Resize))
    StringGrid1->FitActionColumns();
  // No other event is consumed here; all of them go on to the base class.
  return QWidget::eventFilter(watched, event);
}

std::string TConnectionsTab::Title() const {
  return Bytes(TitleEdit->currentText());
}

void TConnectionsTab::ReadFields() {
  TConnectionFields &fields = Editor.Fields;
  fields.Host = Bytes(HostEdit->text());
  fields.Port = Bytes(PortEdit->text());
  fields.OnConnect = Bytes(OnConnectEdit->text());
  fields.AutoLogin = AutoLoginCheck->isChecked();
  fields.PinPortIndex = PinPortOption->currentIndex();
  fields.Phrase = Bytes(PPPhraseEdit->text());
  fields.EditorCheck = VellixCheck->isChecked();
  // currentIndex is -1 for a combo with no current item; the clamp turns that into the first
  // enumerator.
  fields.PrintTo = static_cast<TPrintTo>(std::max(0, PrintToOption->currentIndex()));
  fields.PrintCommand = Bytes(PrintCommandEdit->text());
  fields.PrintDestination = Bytes(PrintDestEdit->text());
  fields.PrintRaw = PrintRawCheck->isChecked();
  fields.PrintFolder = Bytes(PrintFolderEdit->text());
  fields.LogMode = static_cast<TSessionLogMode>(std::max(0, LogModeOption->currentIndex()));
  fields.LogFile = Bytes(LogFileEdit->text());
  fields.ProtocolIndex = ProtocolOption->currentIndex();
  fields.User = Bytes(UserEdit->text());
  // The key file is a path, so it is kept in the local 8-bit encoding; ShowFields reverses this
  // with fromLocal8Bit.
  fields.KeyFile = KeyFileEdit->text().toLocal8Bit().toStdString();
  fields.Vt100Keys = Vt100KeysCheck->isChecked();
  fields.CharSet = static_cast<THostCharSet>(std::max(0, CharSetOption->currentIndex()));
  fields.Terminal = static_cast<TTerminalPersonality>(std::max(0, TerminalOption->currentIndex()));
  fields.TermType = Bytes(TermTypeEdit->text());
}

void TConnectionsTab::ShowFields() {
  const TConnectionFields &fields = Editor.Fields;
  HostEdit->setText(Latin1(fields.Host));
  PortEdit->setText(Latin1(fields.Port));
  OnConnectEdit->setText(Latin1(fields.OnConnect));
  AutoLoginCheck->setChecked(fields.AutoLogin);
  PinPortOption->setCurrentIndex(fields.PinPortIndex);
  // Called directly because currentIndexChanged does not fire when the index is already the same,
  // and the phrase field must still match.
  PinPortOptionChange();
  PPPhraseEdit->setText(Latin1(fields.Phrase));
  VellixCheck->setChecked(fields.EditorCheck);
  PrintToOption->setCurrentIndex(static_cast<int>(fields.PrintTo));
  PrintCommandEdit->setText(Latin1(fields.PrintCommand));
  PrintDestEdit->setText(Latin1(fields.PrintDestination));
  PrintRawCheck->setChecked(fields.PrintRaw);
  PrintFolderEdit->setText(Latin1(fields.PrintFolder));
  // As with Pin Port, the enabled fields must match even when the choice did not change.
  PrintToOptionChange();
  LogModeOption->setCurrentIndex(static_cast<int>(fields.LogMode));
  LogFileEdit->setText(Latin1(fields.LogFile));
  // setCurrentIndex raises no activated signal, so showing a profile leaves its port as stored
  // (see Connect).
  ProtocolOption->setCurrentIndex(fields.ProtocolIndex);
  UserEdit->setText(Latin1(fields.User));
  KeyFileEdit->setText(QString::fromLocal8Bit(fields.KeyFile.c_str()));
  // Also covers an unchanged protocol index and refreshes the Forget Password button for the newly
  // shown profile.
  ShowSshFields();
  Vt100KeysCheck->setChecked(fields.Vt100Keys);
  CharSetOption->setCurrentIndex(static_cast<int>(fields.CharSet));
  TerminalOption->setCurrentIndex(static_cast<int>(fields.Terminal));
  TermTypeEdit->setText(Latin1(fields.TermType));
}

// An empty type tells the host the chosen terminal's own name, which the box shows greyed.
void TConnectionsTab::ShowTermTypeDefault() {
  const auto terminal = static_cast<TTerminalPersonality>(std::max(0, TerminalOption->currentIndex()));
  // Only the placeholder changes; a type the user has already typed stays.
  TermTypeEdit->setPlaceholderText(Latin1(std::string(DefaultTermType(terminal))));
}

void TConnectionsTab::PrintToOptionChange() {
  const int to = PrintToOption->currentIndex();
  // The command, printer and raw fields are enabled only for Command, and the folder only for
  // Folder; No printing disables all four.
  PrintCommandEdit->setEnabled(to == static_cast<int>(TPrintTo::Command));
  PrintDestEdit->setEnabled(to == static_cast<int>(TPrintTo::Command));
  PrintRawCheck->setEnabled(to == static_cast<int>(TPrintTo::Command));
  PrintFolderEdit->setEnabled(to == static_cast<int>(TPrintTo::Folder));
}

void TConnectionsTab::ShowSshFields() {
  // Index 1 is SSH; any other index, -1 included, hides the panel.
  SshPanel->setVisible(ProtocolOption->currentIndex() == 1);
  // Forget Password can only be pressed while the editor reports a remembered password.
  ForgetPasswordBtn->setEnabled(Editor.Fields.PasswordRemembered);
}

void TConnectionsTab::ShowGrid() {
  StringGrid1->ShowGrid(Editor.Grid);
}

void TConnectionsTab::FillTitleList() {
  const QStringList titles = ToStringList(Editor.ProfileTitles());
  QStringList listed;
  for (int i = 0; i < TitleEdit->count(); ++i)
    listed << TitleEdit->itemText(i);
  // An unchanged list returns before anything is cleared, so the box's text and current item are
  // left alone.
  if (titles == listed)
    return;
  // The box keeps its text; when that is a listed title it stays that title's item, so that the
  // combo finds nothing to report when it loses the focus.
  const QSignalBlocker blocker(TitleEdit);
  const QString text = TitleEdit->currentText();
  TitleEdit->clear();
  TitleEdit->addItems(titles);
  // Only an exact, case-sensitive match selects an item; a title that is not listed gives -1, so
  // no item is current. setEditText then puts back the typed text that clear and addItems
  // replaced.
  TitleEdit->setCurrentIndex(TitleEdit->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive));
  TitleEdit->setEditText(text);
}

void TConnectionsTab::FillConnectToList(bool selectFirst) {
  if (!ConnectToCombo)
    return;
  // Only the list changes here: the connection's profile stays the one chosen before.
  const QSignalBlocker blocker(ConnectToCombo);
  const QString shown = ConnectToCombo->currentText();
  ConnectToCombo->clear();
  ConnectToCombo->addItems(ToStringList(Editor.ProfileTitles()));
  // After a delete, selectFirst picks the first remaining profile (-1 when none is left);
  // otherwise the earlier text is looked up again, and -1 results when it is gone.
  ConnectToCombo->setCurrentIndex(selectFirst ? (ConnectToCombo->count() > 0 ? 0 : -1)
                                              : ConnectToCombo->findText(shown));
}

bool TConnectionsTab::Edits(const QString &title) const {
  // False when no profile is being edited; the comparison is exact, case included.
  return Editor.EditedProfile && Latin1(Editor.EditedProfile->Title) == title;
}

void TConnectionsTab::SelectTitleIndex(int index) {
  FillTitleList();
  // An index that is not in the refilled list does nothing.
  if (index < 0 || index >= TitleEdit->count())
    return;
  {
    const QSignalBlocker blocker(TitleEdit);
    TitleEdit->setCurrentIndex(index);
  }
  // The fields follow the title, as with every other change of it: a box that named one profile
  // over another's fields would have Save and Delete act on a profile the page does not show.
  if (!Edits(TitleEdit->itemText(index)))
    TitleEditChange(index);
}

void TConnectionsTab::TitleEditEnter() {
  FillTitleList();
}

void TConnectionsTab::TitleEditChange(int chosenIndex) {
  // The page's values go to the editor before it switches titles, so the switch works on what the
  // user sees.
  ReadFields();
  Editor.TitleEditChange(Title());
  // The connection's choice follows the title only while no connection is open. A typed title
  // (chosenIndex -1), or an index past the combo's end, leaves it with no choice.
  if (ConnectToCombo && !(ConnectionOpen && ConnectionOpen())) {
    {
      const QSignalBlocker blocker(ConnectToCombo);
      // Blocked so that the combo's own handlers stay quiet; ConnectToChanged is called once,
      // explicitly, instead.
      ConnectToCombo->setCurrentIndex(chosenIndex < ConnectToCombo->count() ? chosenIndex : -1);
    }
    if (ConnectToChanged)
      ConnectToChanged();
  }
  // Actions belong to a named profile, so an empty title hides the grid and its buttons.
  ActionPanel->setVisible(!Title().empty());
  ShowFields();
  ShowGrid();
  // A hidden key panel is laid out again only when it is next shown.
  if (!KeyPanel->isHidden())
    KeyPanel->ResetLayout();
}

void TConnectionsTab::SaveClick() {
  // Save writes what is on screen, so the widgets are read first.
  ReadFields();
  Editor.Save(Title());
  // Forget Password follows Fields.PasswordRemembered as it stands after the save.
  ShowSshFields();
  FillTitleList();
  // false keeps the connection on the title it had, now looked up in the refreshed list.
  FillConnectToList(false);
  if (ConnectToChanged)
    ConnectToChanged();
}

void TConnectionsTab::Button8Click() {
  // With no profile loaded there is nothing to delete.
  if (!Editor.EditedProfile)
    return;
  Editor.DeleteConnection(Title());
  FillTitleList();
  // true moves the connection to the first remaining profile, since the deleted one may have been
  // its choice.
  FillConnectToList(true);
  if (ConnectToChanged)
    ConnectToChanged();
}

void TConnectionsTab::PinPortOptionChange() {
  // Only Version 2 uses a phrase; No and Version 1 hide the field.
  const bool version2 = PinPortOption->currentIndex() == 2;
  PPLabel->setVisible(version2);
  PPPhraseEdit->setVisible(version2);
}

void TConnectionsTab::ProtocolOptionChange() {
  // Only the port is passed to the editor, which may replace it to suit the new protocol before it
  // is shown again.
  Editor.Fields.Port = Bytes(PortEdit->text());
  Editor.ProtocolOptionChange(ProtocolOption->currentIndex());
  PortEdit->setText(Latin1(Editor.Fields.Port));
  ShowSshFields();
}

void TConnectionsTab::KeyFileButtonClick() {
  QString start = KeyFileEdit->text();
  // An empty field opens the dialog in ~/.ssh.
  if (start.isEmpty())
    start = QDir::homePath() + QStringLiteral("/.ssh");
  // When KeyFileDialog is set, it replaces the file dialog; DontResolveSymlinks keeps a chosen
  // link's own path rather than its target.
  const QString chosen = KeyFileDialog
                             ? KeyFileDialog(start)
                             : QFileDialog::getOpenFileName(this, QStringLiteral("Key File"), start,
                                                            QStringLiteral("All Files (*)"), nullptr,
                                                            QFileDialog::DontResolveSymlinks);
  // A cancelled dialog returns an empty string, which keeps the old path.
  if (!chosen.isEmpty())
    KeyFileEdit->setText(chosen);
}

void TConnectionsTab::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // A login since the page was last shown may have remembered the profile's password.
  RunHandler(this, [this] {
    Editor.RefreshRememberedPassword();
    ShowSshFields();
  });
  // Called outside RunHandler; it returns at once and reports later through the process's signals.
  ListPrinters();
}

void TConnectionsTab::ListPrinters() {
  // Asked each time the page shows, without waiting: a print server that is slow or gone
  // leaves the list as it was. The process belongs to the page, so a close ends it.
  if (printerList_ != nullptr)
    return;
  printerList_ = new QProcess(this);
  connect(printerList_, &QProcess::finished, this, [this] {
    RunHandler(this, [this] {
      // At most 64 * 1024 = 65536 bytes of output reach the editor, however many printers there
      // are.
      Editor.SetKnownPrinters(printerList_->readAllStandardOutput().left(64 * 1024).toStdString());
      QStringList names;
      for (const std::string &name : Editor.KnownPrinters())
        names << QString::fromStdString(name);
      // The cast relies on the QStringListModel that BuildLayout gave the completer.
      static_cast<QStringListModel *>(PrintDestEdit->completer()->model())->setStringList(names);
    });
    // deleteLater, because this runs inside the process's own signal; clearing the pointer lets
    // the next show start a new run.
    printerList_->deleteLater();
    printerList_ = nullptr;
  });
  connect(printerList_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    // For any other error, such as a crash, finished still follows and clears the pointer; only a
    // failed start never reaches finished.
    if (error != QProcess::FailedToStart)
      return;
    printerList_->deleteLater();
    printerList_ = nullptr;
  });
  // Read-only: lpstat is given no input, and its output is read in full once it has finished.
  printerList_->start(QStringLiteral("lpstat"), {QStringLiteral("-e")}, QIODevice::ReadOnly);
}

void TConnectionsTab::ForgetPasswordBtnClick() {
  Editor.ForgetPassword();
  ShowSshFields();
}

void TConnectionsTab::StringGrid1SetEditText(int column, int row, const std::string &text) {
  Editor.StringGrid1SetEditText(column, row, text);
}

void TConnectionsTab::GridButton(void (TConnectionsEditor::*handler)()) {
  // The editor's action handlers act on Grid.Row, so the grid's selection (1 when none) is copied
  // in first.
  Editor.Grid.Row = StringGrid1->SelectedRow();
  (Editor.*handler)();
  ShowGrid();
}

void TConnectionsTab::AddActionBtnClick() {
  GridButton(&TConnectionsEditor::AddAction);
}
void TConnectionsTab::InsertActionBtnClick() {
  GridButton(&TConnectionsEditor::InsertAction);
}
void TConnectionsTab::DeleteActionBtnClick() {
  GridButton(&TConnectionsEditor::DeleteAction);
}
void TConnectionsTab::MoveUpBtnClick() {
  GridButton(&TConnectionsEditor::MoveActionUp);
}
void TConnectionsTab::MoveDownBtnClick() {
  GridButton(&TConnectionsEditor::MoveActionDown);
}

void TConnectionsTab::FromActionBtnClick() {
  Editor.Grid.Row = StringGrid1->SelectedRow();
  // Without the hook, or with the pool window closed, the editor gets null.
  Editor.AddPoolActions(ActionPoolProfile ? ActionPoolProfile() : nullptr);
  ShowGrid();
}

void TConnectionsTab::KeyButtonClick() {
  KeyPanel->CreateMapper();
  // Each click flips the panel between hidden and shown, and the button's text names the next
  // action.
  const bool show = KeyPanel->isHidden();
  KeyPanel->setVisible(show);
  KeyButton->setText(show ? QStringLiteral("Hide &Keys") : QStringLiteral("Show &Keys"));
}

} // namespace loomway
