#include "app/ui/loomway_form.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCryptographicHash>
#include <QFileDialog>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QShowEvent>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "app/command_line.h"
#include "app/protocol_connection.h"
#include "app/session.h"
#include "app/ui/activity_lamp.h"
#include "app/ui/editor_command_dialog.h"
#include "app/ui/form_emulator.h"
#include "app/ui/print_jobs_dialog.h"
#include "app/ui/ssh_dialogs.h"
#include "bridge/data_folder.h"
#include "platform/clock.h"
#include "platform/exe_folder.h"
#include "profiles/loomway_setting.h"
#include "terminal/ui/ip_terminal.h"
#include "ui_support/window_support.h"

namespace loomway {

namespace {

// The designed window: its client area is 635 x 545 under the menu.
constexpr int kDesignWidth = 635;
constexpr int kDesignClientHeight = 545;

} // namespace

TLoomwayForm::TLoomwayForm(QWidget *parent) : QMainWindow(parent) {
  setObjectName("LoomwayForm");
  setWindowTitle("Loomway");
  BuildLayout();
  BuildMenus();
  BuildPopupMenu();
  resize(kDesignWidth, kDesignClientHeight + menuBar()->sizeHint().height());
  FormCreate();
  ComposePages();
}

TLoomwayForm::~TLoomwayForm() {
  // The session ends a live connection first; its events still find the window and the session
  // whole, so the last print job and log lines reach it.
  if (session_)
    session_->EndSession();
  session_.reset();
  if (IpTerminal1)
    IpTerminal1->SetEmulator(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Layout

void TLoomwayForm::BuildLayout() {
  auto *central = new QWidget(this);
  auto *column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  BottomPanel = new QWidget(central);
  BottomPanel->setObjectName("BottomPanel");
  BottomPanel->setFixedHeight(41);
  auto *row = new QHBoxLayout(BottomPanel);
  row->setContentsMargins(8, 4, 8, 4);
  auto *hostLabel = new QLabel("Remote Host:", BottomPanel);
  ConnectToCombo = new QComboBox(BottomPanel);
  ConnectToCombo->setObjectName("ConnectToCombo");
  ConnectToCombo->setEditable(false);
  ConnectToCombo->setMinimumWidth(180);
  ConnectToCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  hostLabel->setBuddy(ConnectToCombo);
  Button1 = new QPushButton("&Go", BottomPanel);
  Button1->setObjectName("Button1");
  Label5 = new QLabel(BottomPanel);
  Label5->setObjectName("Label5");
  Label5->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Label5->setMinimumWidth(40);
  Shape1 = new TActivityLamp(BottomPanel);
  Button2 = new QPushButton("Launch &Editor", BottomPanel);
  Button2->setObjectName("Button2");
  Button2->setEnabled(false);
  row->addWidget(hostLabel);
  row->addWidget(ConnectToCombo);
  row->addWidget(Button1);
  row->addStretch(1);
  row->addWidget(Label5);
  row->addWidget(Shape1);
  row->addWidget(Button2);
  column->addWidget(BottomPanel);

  PageControl1 = new QTabWidget(central);
  PageControl1->setObjectName("PageControl1");
  PageControl1->setDocumentMode(true);
  VTTab = new QWidget;
  VTTab->setObjectName("VTTab");
  auto *vt = new QVBoxLayout(VTTab);
  vt->setContentsMargins(0, 0, 0, 0);
  vt->setSpacing(0);
  IpTerminal1 = new TIpTerminalEx(VTTab);
  IpTerminal1->setObjectName("IpTerminal1");
  vt->addWidget(IpTerminal1, 1);
  StatusBar1 = new QStatusBar(VTTab);
  StatusBar1->setObjectName("StatusBar1");
  StatusBar1->setSizeGripEnabled(false);
  const int widths[3] = {50, 200, 50};
  for (int i = 0; i < 3; ++i) {
    StatusPanels[i] = new QLabel(StatusBar1);
    StatusPanels[i]->setMinimumWidth(widths[i]);
    StatusPanels[i]->setFrameShape(QFrame::StyledPanel);
    StatusBar1->addWidget(StatusPanels[i], i == 2 ? 1 : 0);
  }
  StatusPanels[1]->setAlignment(Qt::AlignCenter);
  StatusPanels[1]->setFixedWidth(200);
  StatusPanels[0]->setFixedWidth(50);
  vt->addWidget(StatusBar1);
  PageControl1->addTab(VTTab, "E&mulator");
  // The profile editor fills this page.
  ConnectionsTab = new QWidget;
  ConnectionsTab->setObjectName("ConnectionsTab");
  PageControl1->addTab(ConnectionsTab, "Connec&tions");
  column->addWidget(PageControl1, 1);
  setCentralWidget(central);

  // The terminal as the form sets it up.
  IpTerminal1->SetRows(25);
  IpTerminal1->SetScrollbackRows(1000);
  IpTerminal1->SetScrollback(false);
  IpTerminal1->SetUseLazyDisplay(false);
  IpTerminal1->SetColor(0x000000);
  TerminalFont font;
  font.Name = "Courier New";
  font.Size = 9; // 12 pixels high on a 96-dpi screen
  font.Color = 0xC0C0C0;
  IpTerminal1->SetFont(font);
  emulator_ = CreateFormEmulator();
  IpVT100EmulatorEx1 = emulator_.get();
  IpTerminal1->SetEmulator(IpVT100EmulatorEx1);
  IpTerminal1->setEnabled(false);
  IpTerminal1->Printer().OnJob = [this](std::string job) {
    if (session_)
      session_->PrintJob(std::move(job));
  };
  IpTerminal1->Printer().OnJobPart = [this](std::string part) {
    if (session_)
      session_->PrintJobPart(std::move(part));
  };
  IpTerminal1->Printer().OnScreenJob = [this](std::string screen) {
    if (session_)
      session_->ScreenPrint(std::move(screen));
  };
  IpTerminal1->SetOnScreenLine([this](std::string_view line) {
    if (session_)
      session_->ScreenLine(line);
  });

  connect(Button1, &QPushButton::clicked, this, [this] { Guard([this] { Button1Click(); }); });
  connect(Button2, &QPushButton::clicked, this, [this] { Guard([this] { Button2Click(); }); });
  connect(ConnectToCombo, &QComboBox::activated, this, [this] { Guard([this] { ConnectToComboChange(); }); });
  IpTerminal1->OnKeyDown = [this](int &key, TShiftState shift) {
    Guard([&] { session_->IpTerminal1KeyDown(key, shift); });
  };
  IpTerminal1->OnKeyPress = [this](char32_t &key) {
    const char32_t typed = key;
    Guard([&] { session_->IpTerminal1KeyPress(typed); });
  };
  IpTerminal1->OnSizeChanged = [this](int columns, int rows) {
    Guard([&] { session_->TerminalSizeChanged(columns, rows); });
  };
  IpTerminal1->OnMouseUp = [this](Qt::MouseButton button, TShiftState, const QPoint &) {
    IpTerminal1MouseUp(button, QCursor::pos());
  };
  IpTerminal1->OnSendToHost = [this](std::string_view bytes) {
    if (session_)
      Guard([&] { session_->TerminalAnswer(bytes); });
  };
  // A selection is offered to other programs as the X11 primary selection at once.
  IpTerminal1->OnSelected = [this] { IpTerminal1->CopyToClipboard(QClipboard::Selection); };

  timer1_ = new QTimer(this);
  timer1_->setInterval(500);
  connect(timer1_, &QTimer::timeout, this, [this] { Guard([this] { session_->Timer1Timer(); }); });
}

void TLoomwayForm::BuildMenus() {
  auto add = [this](QMenu *menu, const char *caption, void (TLoomwayForm::*handler)(),
                    bool checkable = false) {
    QAction *action = menu->addAction(caption);
    action->setCheckable(checkable);
    connect(action, &QAction::triggered, this, [this, handler] { Guard([&] { (this->*handler)(); }); });
    return action;
  };
  QMenu *file = menuBar()->addMenu("&File");
  Open1 = add(file, "&Open", &TLoomwayForm::Open1Click);
  New1 = add(file, "&New", &TLoomwayForm::New1Click);
  file->addSeparator();
  SaveScreenSettings1 = add(file, "&Save Settings", &TLoomwayForm::SaveScreenSettings1Click);
  QMenu *edit = menuBar()->addMenu("&Edit");
  ShrinkOnSvcConnect1 = add(edit, "&Shrink On Svc Connect", &TLoomwayForm::ShrinkOnSvcConnect1Click, true);
  ShrinkOnSvcConnect1->setChecked(true);
  LaunchEditoronConnect1 =
      add(edit, "&Launch Editor on Connect", &TLoomwayForm::LaunchEditoronConnect1Click, true);
  LaunchEditoronConnect1->setChecked(true);
  EditorCommand1 = add(edit, "Editor &Command...", &TLoomwayForm::EditorCommand1Click);
  edit->addSeparator();
  FullSize1 = add(edit, "&Full Size", &TLoomwayForm::FullSize1Click);
  edit->addSeparator();
  // The session owns the capture state; the check mark only shows it.
  CaptureText1 = add(edit, "Capture Text", &TLoomwayForm::CaptureText1Click, true);
  QMenu *display = menuBar()->addMenu("&Display");
  Font1 = add(display, "&Font", &TLoomwayForm::Font1Click);
  QMenu *connection = menuBar()->addMenu("&Connection");
  ConnectDisconnect1 = add(connection, "C&onnect/Disconnect", &TLoomwayForm::Button1Click);
  connection->addSeparator();
  PinPortDecoder1 = add(connection, "&PinPort Decoder", &TLoomwayForm::PinPortDecoder1Click);
  connection->addSeparator();
  ResetUpload1 = add(connection, "&Reset Upload", &TLoomwayForm::ResetUpload1Click);
  connection->addSeparator();
  PrintJobs1 = add(connection, "Print Jobs", &TLoomwayForm::PrintJobs1Click);
  SendBreak1 = add(connection, "Send &Break", &TLoomwayForm::SendBreak1Click);
}

void TLoomwayForm::BuildPopupMenu() {
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  AddtoActions1 = PopupMenu1->addAction("&Add to Actions");
  Copy1 = PopupMenu1->addAction("&Copy");
  Paste1 = PopupMenu1->addAction("&Paste");
  connect(AddtoActions1, &QAction::triggered, this, [this] {
    Guard([this] {
      // The selection goes to the clipboard first; the actions window takes it from there.
      Copy1Click();
      AddSelectionToActions();
    });
  });
  connect(Copy1, &QAction::triggered, this, [this] { Guard([this] { Copy1Click(); }); });
  connect(Paste1, &QAction::triggered, this, [this] { Guard([this] { Paste1Click(); }); });
}

void TLoomwayForm::Guard(const std::function<void()> &handler) {
  // After the window closed there is no session: late events find nothing to do.
  if (!session_)
    return;
  const THandlerRunning running(*this);
  RunHandler(this, [&] {
    try {
      handler();
    } catch (const std::exception &error) {
      if (!closeRequested_)
        throw;
      ShowError(QString::fromLocal8Bit(error.what()));
    }
  });
}

TLoomwayForm::THandlerRunning::~THandlerRunning() {
  // A close asked for while the handler waited goes ahead now that it has returned.
  if (--form.handlersRunning_ == 0 && form.closePending_) {
    form.closePending_ = false;
    QMetaObject::invokeMethod(&form, &QWidget::close, Qt::QueuedConnection);
  }
}

// ---------------------------------------------------------------------------------------------
// Start, show, close

void TLoomwayForm::FormCreate() {
  SetLampColor(kLampFace);
  fullHeight_ = -1;
  clock_ = std::make_unique<TSystemClock>();
  TSessionView &view = *this;
  TWindowThread &windowThread = *this;
  sshDialogs_ = std::make_unique<TSshDialogs>(this);
  session_ = std::make_unique<TLoomwaySession>(
      view, windowThread, std::make_unique<TProtocolConnection>(sshDialogs_.get()), *clock_);
  session_->ExeFolder = ExeFolder();
  session_->TerminalSizeChanged(IpTerminal1->Columns(), IpTerminal1->Rows());
  const QStringList titles =
      Latin1(ListProfiles(session_->ExeFolder)).split(QRegularExpression("\r\n|\n|\r"), Qt::SkipEmptyParts);
  ConnectToCombo->addItems(titles);
  if (!titles.isEmpty()) {
    ConnectToCombo->setCurrentIndex(0);
    Guard([this] { ConnectToComboChange(); });
  }
  Guard([this] { LoadPreferences(); });
  timer1_->start();
}

void TLoomwayForm::FormShow() {
  if (fullHeight_ == -1)
    fullHeight_ = height();
}

void TLoomwayForm::showEvent(QShowEvent *event) {
  QMainWindow::showEvent(event);
  if (!event->spontaneous())
    FormShow();
}

void TLoomwayForm::resizeEvent(QResizeEvent *event) {
  QMainWindow::resizeEvent(event);
  // The full height follows every size the user (or the font dialog) gives the full window, so
  // a restore after the bridge's shrink returns to the height the window had just before it.
  if (fullHeight_ != -1 && !windowShrunk_)
    fullHeight_ = height();
}

void TLoomwayForm::EndBoxes() {
  closeRequested_ = true;
  if (sshDialogs_)
    sshDialogs_->EndQuestions();
  for (QMessageBox *box : findChildren<QMessageBox *>())
    box->reject();
}

void TLoomwayForm::ShowError(const QString &text) {
  if (closeRequested_)
    StatusPanels[2]->setText(text);
  else
    ShowErrorMessage(this, text);
}

void TLoomwayForm::closeEvent(QCloseEvent *event) {
  EndBoxes();
  // A handler below us waits with the events flowing (connect, probe, upload pause): its wait
  // ends now and the window closes once it has returned, never under its feet.
  if (handlersRunning_ > 0) {
    closePending_ = true;
    session_->EndWaits();
    event->ignore();
    return;
  }
  // Closing always goes ahead; the preferences are saved first.
  Guard([this] { SavePreferences(); });
  timer1_->stop();
  // Off the screen first: the session's end may wait for print jobs still being sent.
  hide();
  // Ending the session ends a live connection; its disconnect events run now, while the
  // session is still there to take the last print job and log lines.
  if (session_)
    session_->EndSession();
  session_.reset();
  QMainWindow::closeEvent(event);
}

// ---------------------------------------------------------------------------------------------
// Handlers

void TLoomwayForm::Button1Click() {
  // Go connects what the box shows, as last saved.
  if (!session_->Connection().Connected())
    ChooseShownProfile();
  session_->Button1Click();
}
void TLoomwayForm::Button2Click() {
  session_->Button2Click();
}
void TLoomwayForm::ResetUpload1Click() {
  session_->ResetUpload1Click();
}
void TLoomwayForm::CaptureText1Click() {
  // The check mark follows the session's state, not the click.
  CaptureText1->setChecked(session_->CaptureOn);
  session_->CaptureText1Click();
}

void TLoomwayForm::ConnectToComboChange() {
  // A host named on the command line has no profile file: its item carries the URL.
  if (const QString url = ConnectToCombo->currentData().toString(); !url.isEmpty()) {
    std::string error;
    if (const std::optional<THostUrl> parsed = ParseHostUrl(Bytes(url), error)) {
      UseUrlProfile(*session_, *parsed);
      return;
    }
  }
  session_->ConnectToComboChange(Bytes(ConnectToCombo->currentText()));
}

void TLoomwayForm::ChooseShownProfile() {
  // A connection keeps the profile it was opened with; the next one reads the box again.
  if (session_->Connection().Connected())
    return;
  if (ConnectToCombo->currentIndex() < 0) {
    session_->ClearProfile();
    return;
  }
  ConnectToComboChange();
}

void TLoomwayForm::ConnectToProfile(const QString &title) {
  const int index = ConnectToCombo->findText(title, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (index < 0)
    return;
  ConnectToCombo->setCurrentIndex(index);
  Guard([this] {
    ConnectToComboChange();
    Button1Click();
  });
}

void TLoomwayForm::ConnectToUrl(const THostUrl &url) {
  const QString text = Latin1(HostUrlText(url));
  ConnectToCombo->addItem(text, text);
  ConnectToCombo->setCurrentIndex(ConnectToCombo->count() - 1);
  Guard([this] {
    ConnectToComboChange();
    Button1Click();
  });
}

void TLoomwayForm::New1Click() {
  ConnectionsTab->setVisible(true);
  PageControl1->setCurrentWidget(ConnectionsTab);
}

void TLoomwayForm::SaveScreenSettings1Click() {
  SavePreferences();
}
void TLoomwayForm::ShrinkOnSvcConnect1Click() {
  SavePreferences();
}
void TLoomwayForm::LaunchEditoronConnect1Click() {
  SavePreferences();
}

void TLoomwayForm::EditorCommand1Click() {
  TEditorCommandDialog dialog(EditorCommand, QString::fromLocal8Bit(session_->ExeFolder + "Vellix.exe"),
                              this);
  if (dialog.exec() != QDialog::Accepted)
    return;
  EditorCommand = dialog.Command();
  SavePreferences();
}

void TLoomwayForm::FullSize1Click() {
  if (windowShrunk_ || height() < fullHeight_)
    RestoreFullSize();
}

void TLoomwayForm::ShrinkWindow() {
  // Marked first: the resizes below are the bridge's, not a new full height.
  windowShrunk_ = true;
  PageControl1->hide();
  repaint();
  const int client = centralWidget()->height();
  const int newHeight = height() - client + BottomPanel->height();
  setMinimumHeight(0);
  resize(width(), newHeight);
}

void TLoomwayForm::RestoreFullSize() {
  // Only a window the bridge shrank goes back; a full window keeps the size the user gave it.
  if (!windowShrunk_)
    return;
  PageControl1->show();
  resize(width(), fullHeight_);
  windowShrunk_ = false;
}

void TLoomwayForm::Font1Click() {
  const TerminalFont current = IpTerminal1->Font();
  const QFont shown = IpTerminal1->QtTerminalFont();
  // A name such as "Courier New" is drawn by whichever face the font system puts in its place
  // (Liberation Mono here); the dialog lists real faces, so it opens on that one.
  const QString face = QFontInfo(shown).family();
  QFont start(face);
  start.setPointSize(shown.pointSize());
  start.setBold(shown.bold());
  start.setItalic(shown.italic());
  start.setUnderline(shown.underline());
  start.setStrikeOut(shown.strikeOut());
  bool ok = false;
  const QFont chosen = QFontDialog::getFont(&ok, start, this, "Font", QFontDialog::MonospacedFonts);
  if (!ok)
    return;
  TerminalFont font = current;
  if (chosen.family() != face)
    font.Name = Bytes(chosen.family());
  font.Size = chosen.pointSize() > 0 ? chosen.pointSize() : font.Size;
  font.Style = (chosen.bold() ? fsBold : 0) | (chosen.italic() ? fsItalic : 0) |
               (chosen.underline() ? fsUnderline : 0) | (chosen.strikeOut() ? fsStrikeOut : 0);
  // OK on the font already shown changes nothing, not even the saved settings.
  if (font == current)
    return;
  IpTerminal1->SetFont(font);
  QCoreApplication::processEvents();
  GrowToTerminal();
  SavePreferences();
}

void TLoomwayForm::GrowToTerminal() {
  // Grow (never shrink) the window to 80 x 25 cells of the terminal's font plus a small margin.
  // The cells are what the terminal draws, so they are what is measured.
  constexpr int kMargin = 4;
  const int needWidth =
      80 * IpTerminal1->CharWidth() + kMargin + (width() - IpTerminal1->viewport()->width());
  if (width() < needWidth) {
    resize(needWidth, height());
    // The horizontal bar goes once the columns fit; the rows get its room.
    QCoreApplication::processEvents();
  }
  const int fullHeight = windowShrunk_ ? fullHeight_ : height();
  const int needHeight =
      25 * IpTerminal1->CharHeight() + kMargin + (fullHeight - IpTerminal1->viewport()->height());
  if (fullHeight >= needHeight)
    return;
  // A shrunk window grows when it is restored.
  if (windowShrunk_)
    fullHeight_ = needHeight;
  else
    resize(width(), needHeight);
}

void TLoomwayForm::IpTerminal1MouseUp(Qt::MouseButton button, const QPoint &globalPos) {
  if (button == Qt::MiddleButton) {
    Guard([this] { PastePrimarySelection(); });
    return;
  }
  if (button != Qt::RightButton)
    return;
  const QMimeData *mime = QApplication::clipboard()->mimeData();
  Paste1->setEnabled(mime && mime->hasText() && !mime->text().isEmpty());
  Copy1->setEnabled(IpTerminal1->HaveSelection());
  AddtoActions1->setEnabled(Copy1->isEnabled());
  if (!Paste1->isEnabled() && !Copy1->isEnabled())
    return;
  PopupMenu1->popup(globalPos);
}

void TLoomwayForm::Copy1Click() {
  if (!IpTerminal1->HaveSelection())
    return;
  IpTerminal1->CopyToClipboard();
  IpTerminal1->ClearSelection();
}

void TLoomwayForm::Paste1Click() {
  session_->PasteText(QApplication::clipboard()->text().toUtf8().toStdString());
}

void TLoomwayForm::PastePrimarySelection() {
  QClipboard *clipboard = QApplication::clipboard();
  const QClipboard::Mode mode =
      clipboard->supportsSelection() ? QClipboard::Selection : QClipboard::Clipboard;
  session_->PasteText(clipboard->text(mode).toUtf8().toStdString());
}

void TLoomwayForm::SendBreak1Click() {
  session_->SendBreak1Click();
}

// ---------------------------------------------------------------------------------------------
// Preferences

void TLoomwayForm::LoadPreferences() {
  QSettings settings("Harbrook", "Loomway");
  if (settings.contains("LaunchOnConnect"))
    LaunchEditoronConnect1->setChecked(settings.value("LaunchOnConnect").toInt() != 0);
  if (settings.contains("ShrinkOnSVCConnect"))
    ShrinkOnSvcConnect1->setChecked(settings.value("ShrinkOnSVCConnect").toInt() != 0);
  if (settings.contains("EditorCommand"))
    EditorCommand = settings.value("EditorCommand").toString();
  TerminalFont font = IpTerminal1->Font();
  if (settings.contains("FontName"))
    font.Name = Bytes(settings.value("FontName").toString());
  if (settings.contains("FontSize"))
    font.Size = settings.value("FontSize").toInt();
  if (settings.contains("FontStyle")) {
    const QString style = settings.value("FontStyle").toString().toLower();
    font.Style = 0;
    if (style.contains("bold"))
      font.Style |= fsBold;
    if (style.contains("italic"))
      font.Style |= fsItalic;
    if (style.contains("underline"))
      font.Style |= fsUnderline;
    if (style.contains("strikeout"))
      font.Style |= fsStrikeOut;
  }
  if (!(font == IpTerminal1->Font()))
    IpTerminal1->SetFont(font);
  if (settings.contains("AppHeight"))
    resize(width(), settings.value("AppHeight").toInt());
  if (settings.contains("AppWidth"))
    resize(settings.value("AppWidth").toInt(), height());
  // The most of one print job held in memory while it arrives, in MiB (at least 1).
  if (settings.contains("PrintJobMemoryMiB"))
    session_->SetPrintMemoryLimit(std::uint64_t(std::max(1, settings.value("PrintJobMemoryMiB").toInt()))
                                  << 20);
}

void TLoomwayForm::SavePreferences() {
  QSettings settings("Harbrook", "Loomway");
  const TerminalFont &font = IpTerminal1->Font();
  settings.setValue("LaunchOnConnect", LaunchEditoronConnect1->isChecked() ? 1 : 0);
  settings.setValue("ShrinkOnSVCConnect", ShrinkOnSvcConnect1->isChecked() ? 1 : 0);
  settings.setValue("EditorCommand", EditorCommand);
  settings.setValue("FontName", Latin1(font.Name));
  settings.setValue("FontSize", font.Size);
  // A window shrunk for the editor is saved at its full height, so the next start shows it whole.
  settings.setValue("AppHeight", windowShrunk_ ? fullHeight_ : height());
  settings.setValue("AppWidth", width());
  QString style;
  if (font.Style & fsBold)
    style += "bold,";
  if (font.Style & fsItalic)
    style += "italic,";
  if (font.Style & fsUnderline)
    style += "underline,";
  if (font.Style & fsStrikeOut)
    style += "strikeout";
  settings.setValue("FontStyle", style);
  settings.sync();
  if (settings.status() != QSettings::NoError)
    throw std::runtime_error("The settings could not be written to " + settings.fileName().toStdString());
}

// ---------------------------------------------------------------------------------------------
// What the session shows

void TLoomwayForm::SetStatusText(int panel, const std::string &text) {
  if (panel >= 0 && panel < 3)
    StatusPanels[panel]->setText(Latin1(text));
}

void TLoomwayForm::SetGoCaption(const std::string &caption) {
  Button1->setText(Latin1(caption));
  Button1->repaint();
}

void TLoomwayForm::SetChunkLabel(const std::string &text) {
  Label5->setText(Latin1(text));
}

void TLoomwayForm::SetLampColor(std::uint32_t color) {
  // The lamp is off in the face colour of the panels.
  Shape1->SetColor(color == kLampFace ? BgrFromColor(palette().color(QPalette::Button)) : color);
}

void TLoomwayForm::EnableEditorButton(bool enabled) {
  Button2->setEnabled(enabled);
}
void TLoomwayForm::EnableTerminal(bool enabled) {
  IpTerminal1->setEnabled(enabled);
  // A connection opened with Go leaves the focus on the button; typing belongs to the terminal.
  if (enabled)
    IpTerminal1->setFocus();
}
void TLoomwayForm::EnableConnectToCombo(bool enabled) {
  ConnectToCombo->setEnabled(enabled);
}
void TLoomwayForm::SyncConnectionsTitle() {
  // A host named by a URL has no title on the Connections page.
  if (ConnectToCombo->currentData().toString().isEmpty())
    SelectConnectionsTitle(ConnectToCombo->currentIndex());
}
void TLoomwayForm::ShowEmulatorPage() {
  PageControl1->setCurrentWidget(VTTab);
}
void TLoomwayForm::FocusTerminal() {
  IpTerminal1->setFocus();
}
bool TLoomwayForm::ShrinkOnSvcConnect() {
  return ShrinkOnSvcConnect1->isChecked();
}

void TLoomwayForm::ShowMessage(const std::string &text) {
  if (closeRequested_) {
    SetStatusText(2, text);
    return;
  }
  if (ErrorMessageHook) {
    ErrorMessageHook(this, Latin1(text));
    return;
  }
  QMessageBox::information(this, QApplication::applicationName(), Latin1(text));
}

QString TLoomwayForm::RunCaptureDialog() {
  if (captureDialog_)
    return captureDialog_();
  QFileDialog dialog(this, "Capture Text");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix("txt");
  dialog.setNameFilters({"Text File (*.txt)", "Comma Separated  (*.csv)", "All Files (*)"});
  // The question about an existing file is the session's own.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return {};
  return dialog.selectedFiles().first();
}

std::optional<std::string> TLoomwayForm::AskCaptureFileName() {
  const QString name = RunCaptureDialog();
  if (name.isEmpty())
    return std::nullopt;
  return name.toLocal8Bit().toStdString();
}

QMessageBox::StandardButton TLoomwayForm::Ask(const QString &title, const QString &text) {
  if (questionBox_)
    return questionBox_(title, text);
  return QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
}

TCaptureAnswer TLoomwayForm::AskCaptureOverwrite() {
  switch (Ask("Capture File: file exists", "Do you want to overwrite the existing file?")) {
  case QMessageBox::Yes: return TCaptureAnswer::Yes;
  case QMessageBox::No: return TCaptureAnswer::No;
  default: return TCaptureAnswer::Cancel;
  }
}

void TLoomwayForm::SetCaptureChecked(bool checked) {
  CaptureText1->setChecked(checked);
}
void TLoomwayForm::WriteString(std::string_view bytes) {
  IpTerminal1->WriteString(bytes);
}
void TLoomwayForm::SetKeyHandled(bool handled) {
  loomway::SetKeyHandled(*emulator_, handled);
}
bool TLoomwayForm::KeyHandled() {
  return loomway::KeyHandled(*emulator_);
}

void TLoomwayForm::LaunchEditor(const std::string &program, const std::string &argument,
                                const std::string &workFolder) {
  // The preference, when set, names the editor in place of the session's default.
  const TEditorProgram editor =
      FindEditor(EditorCommand.isEmpty() ? program : EditorCommand.toLocal8Bit().toStdString(), workFolder);
  std::string problem = editor.Problem;
  if (problem.empty() && !StartDetached(editor.Path, argument, workFolder))
    problem = "The editor \"" + editor.Path + "\" could not be started.";
  if (!problem.empty())
    ShowError(QString::fromLocal8Bit(problem) + "\nChoose the editor under Edit > Editor Command.");
}

void TLoomwayForm::ProcessMessages() {
  QCoreApplication::processEvents();
}
void TLoomwayForm::SetPrinting(bool on) {
  IpTerminal1->Printer().SetEnabled(on);
}
void TLoomwayForm::EndPrintJob() {
  IpTerminal1->EndPrintJob();
}
void TLoomwayForm::StartScreenLines() {
  IpTerminal1->StartScreenLines();
}
void TLoomwayForm::EndScreenLines() {
  IpTerminal1->EndScreenLines();
}

void TLoomwayForm::PrintJobs1Click() {
  TPrintJobsDialog dialog(*session_, this);
  printJobsDialog_ = &dialog;
  dialog.exec();
  printJobsDialog_ = nullptr;
}

void TLoomwayForm::PrintJobsChanged() {
  if (printJobsDialog_)
    printJobsDialog_->Fill();
}

std::string TLoomwayForm::KeyTranslation() {
  return TakeHookedKeyBytes(*emulator_);
}

void TLoomwayForm::RunShortcut(TTerminalShortcut shortcut) {
  switch (shortcut) {
  case TTerminalShortcut::Paste: Paste1Click(); break;
  case TTerminalShortcut::Copy:
    if (IpTerminal1->HaveSelection())
      IpTerminal1->CopyToClipboard();
    break;
  case TTerminalShortcut::PageUp: IpTerminal1->ScrollPageUp(); break;
  case TTerminalShortcut::PageDown: IpTerminal1->ScrollPageDown(); break;
  case TTerminalShortcut::Oldest: IpTerminal1->ScrollToOldest(); break;
  case TTerminalShortcut::Live: IpTerminal1->ScrollToLive(); break;
  case TTerminalShortcut::None:
  case TTerminalShortcut::Break: break;
  }
}

void TLoomwayForm::ShowLiveScreen() {
  IpTerminal1->ReturnToScreen();
}

void TLoomwayForm::UseCharSet(THostCharSet charSet) {
  SetHostCharSet(*emulator_, charSet);
}

void TLoomwayForm::UseTerminal(TTerminalPersonality personality) {
  SetPersonality(*emulator_, personality);
}

// ---------------------------------------------------------------------------------------------
// Profile uses the user allows

namespace {

// Where the allowed uses are kept: one key per use, the SHA-256 of its text (a command or path
// holds characters a settings key cannot), the text itself as the value for a reader of the file.
QString AllowedUseKey(const std::string &use) {
  const QByteArray hash = QCryptographicHash::hash(QByteArray(use.data(), static_cast<qsizetype>(use.size())),
                                                   QCryptographicHash::Sha256);
  return "AllowedProfileUses/" + QString::fromLatin1(hash.toHex());
}

} // namespace

bool TLoomwayForm::AskAllow(const std::string &question) {
  QMessageBox box(QMessageBox::Warning, QApplication::applicationName(), QString::fromLocal8Bit(question),
                  QMessageBox::NoButton, this);
  box.setObjectName("AllowQuestion");
  box.setTextFormat(Qt::PlainText);
  QPushButton *allow = box.addButton("&Allow", QMessageBox::AcceptRole);
  QPushButton *refuse = box.addButton("&Don't Allow", QMessageBox::RejectRole);
  box.setDefaultButton(refuse);
  box.setEscapeButton(refuse);
  allowQuestion_ = &box;
  box.exec();
  allowQuestion_ = nullptr;
  return box.clickedButton() == allow;
}

void TLoomwayForm::CancelQuestion() {
  if (allowQuestion_)
    allowQuestion_->reject();
}

bool TLoomwayForm::UseAllowed(const std::string &use) {
  return QSettings("Harbrook", "Loomway").contains(AllowedUseKey(use));
}

void TLoomwayForm::RememberAllowed(const std::string &use) {
  QSettings settings("Harbrook", "Loomway");
  settings.setValue(AllowedUseKey(use), QString::fromLocal8Bit(use));
}

void TLoomwayForm::PostAfter(std::chrono::milliseconds delay, std::function<void()> call) {
  QTimer::singleShot(delay, this, [this, call = std::move(call)] {
    if (!session_)
      return;
    const THandlerRunning running(*this);
    Guard(call);
  });
}

void TLoomwayForm::Post(std::function<void()> call) {
  // Posted calls run the receive path, which may wait too (an upload's pause).
  QMetaObject::invokeMethod(
      this,
      [this, call = std::move(call)] {
        if (!session_)
          return;
        const THandlerRunning running(*this);
        call();
      },
      Qt::QueuedConnection);
}

} // namespace loomway
