#pragma once

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <functional>
#include <memory>

#include "app/session_view.h"
#include "app/ui/form_emulator.h"
#include "app/window_thread.h"

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTimer;

namespace loomway {

class TActivityLamp;
class TAutoLoginActionForm;
class TConnectionsTab;
class TIpTerminalEx;
class TIpTerminalEmulator;
class TLoomwaySession;
class TPrintJobsDialog;
class TSshDialogs;
class TSystemClock;
struct THostUrl;

// The main window: top panel, the Emulator and Connections pages, menus and status bar. Every
// handler hands its event to the session and shows what the session says.
class TLoomwayForm : public QMainWindow, private TSessionView, private TWindowThread {
  Q_OBJECT
public:
  explicit TLoomwayForm(QWidget *parent = nullptr);
  ~TLoomwayForm() override;

  // The question box of the capture file; tests put an answer in its place.
  using QuestionBox = std::function<QMessageBox::StandardButton(const QString &title, const QString &text)>;
  void SetQuestionBox(QuestionBox box) { questionBox_ = std::move(box); }
  // The save dialog of the capture file; an empty answer is a cancel.
  using SaveDialog = std::function<QString()>;
  void SetCaptureDialog(SaveDialog dialog) { captureDialog_ = std::move(dialog); }

  // Window operations.
  void ShrinkWindow() override;
  void RestoreFullSize() override;
  void LoadPreferences();
  void SavePreferences();
  bool IsShrunk() const { return windowShrunk_; }
  int FullHeight() const { return fullHeight_; }

  // Controls, named as the form names them; tests drive them.
  QComboBox *ConnectToCombo = nullptr;
  QPushButton *Button1 = nullptr; // "&Go" / "&Stop"
  QPushButton *Button2 = nullptr; // "Launch &Editor"
  QLabel *Label5 = nullptr;
  TActivityLamp *Shape1 = nullptr;
  QWidget *BottomPanel = nullptr;
  QTabWidget *PageControl1 = nullptr;
  QWidget *VTTab = nullptr;
  QWidget *ConnectionsTab = nullptr;
  TIpTerminalEx *IpTerminal1 = nullptr;
  QStatusBar *StatusBar1 = nullptr;
  QLabel *StatusPanels[3] = {};
  QMenu *PopupMenu1 = nullptr;
  QAction *AddtoActions1 = nullptr, *Copy1 = nullptr, *Paste1 = nullptr;
  QAction *Open1 = nullptr, *New1 = nullptr, *SaveScreenSettings1 = nullptr;
  QAction *ShrinkOnSvcConnect1 = nullptr, *LaunchEditoronConnect1 = nullptr, *EditorCommand1 = nullptr;
  QAction *FullSize1 = nullptr, *CaptureText1 = nullptr, *Font1 = nullptr;
  QAction *ConnectDisconnect1 = nullptr, *PinPortDecoder1 = nullptr, *ResetUpload1 = nullptr;
  QAction *PrintJobs1 = nullptr; // "Print Jobs"
  QAction *SendBreak1 = nullptr;

  // Handlers.
  void FormCreate();
  void FormShow();
  void Button1Click();
  void Button2Click();
  void ConnectToComboChange();
  void Font1Click();
  void FullSize1Click();
  void ShrinkOnSvcConnect1Click();
  void LaunchEditoronConnect1Click();
  void SaveScreenSettings1Click();
  void EditorCommand1Click();
  void Open1Click() {}
  void New1Click();
  void CaptureText1Click();
  void ResetUpload1Click();
  void IpTerminal1MouseUp(Qt::MouseButton button, const QPoint &globalPos);
  void Copy1Click();
  void Paste1Click();
  void PinPortDecoder1Click();
  void PrintJobs1Click();
  void SendBreak1Click();
  // The middle button: the X11 primary selection (else the clipboard) to the host.
  void PastePrimarySelection();

  // What the command line asked for, once the window is shown: choose the profile and press
  // "&Go", or connect to a host named by a URL under a profile that is never saved.
  void ConnectToProfile(const QString &title);
  void ConnectToUrl(const THostUrl &url);
  // Makes the profile the Remote Host box shows, as last saved, the one the next Go connects.
  void ChooseShownProfile();

  // The "Editor command" preference: the program "Launch &Editor" starts; empty for Vellix.exe
  // in the program's folder.
  QString EditorCommand;

  // The session behind the window.
  TLoomwaySession &Session() { return *session_; }
  TIpTerminalEmulator *IpVT100EmulatorEx1 = nullptr;

protected:
  void showEvent(QShowEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void closeEvent(QCloseEvent *event) override;

private:
  // TSessionView: what the session shows through the window.
  void SetStatusText(int panel, const std::string &text) override;
  void SetGoCaption(const std::string &caption) override;
  void SetChunkLabel(const std::string &text) override;
  void SetLampColor(std::uint32_t color) override;
  void EnableEditorButton(bool enabled) override;
  void EnableTerminal(bool enabled) override;
  void EnableConnectToCombo(bool enabled) override;
  void SyncConnectionsTitle() override;
  void ShowEmulatorPage() override;
  void FocusTerminal() override;
  bool WindowShrunk() override { return windowShrunk_; }
  bool ShrinkOnSvcConnect() override;
  void ShowMessage(const std::string &text) override;
  std::optional<std::string> AskCaptureFileName() override;
  TCaptureAnswer AskCaptureOverwrite() override;
  void SetCaptureChecked(bool checked) override;
  void WriteString(std::string_view bytes) override;
  void SetKeyHandled(bool handled) override;
  bool KeyHandled() override;
  void LaunchEditor(const std::string &program, const std::string &argument,
                    const std::string &workFolder) override;
  void ProcessMessages() override;
  void SetPrinting(bool on) override;
  void EndPrintJob() override;
  void StartScreenLines() override;
  void EndScreenLines() override;
  void PrintJobsChanged() override;
  std::string KeyTranslation() override;
  void RunShortcut(TTerminalShortcut shortcut) override;
  void ShowLiveScreen() override;
  void UseCharSet(THostCharSet charSet) override;
  void UseTerminal(TTerminalPersonality personality) override;
  // A profile's print command or outside log file: asked in a message box, the allowed ones
  // remembered in the user's settings.
  bool AskAllow(const std::string &question) override;
  void CancelQuestion() override;
  bool UseAllowed(const std::string &use) override;
  void RememberAllowed(const std::string &use) override;
  // TWindowThread: calls queued to the window thread.
  void Post(std::function<void()> call) override;
  void PostAfter(std::chrono::milliseconds delay, std::function<void()> call) override;

  void BuildLayout();
  void BuildMenus();
  void BuildPopupMenu();
  // The Connections page and the Auto Login Actions window (form_pages.cpp); after FormCreate.
  void ComposePages();
  // Brings the Connections page's title combo to this index of ConnectToCombo.
  void SelectConnectionsTitle(int index);
  // Hands the clipboard's text to the Auto Login Actions window.
  void AddSelectionToActions();
  // Runs a handler; an exception becomes a message box with its text and the program goes on.
  void Guard(const std::function<void()> &handler);
  // Counts a handler of the session on the stack for as long as it lives.
  struct THandlerRunning {
    explicit THandlerRunning(TLoomwayForm &f) : form(f) { ++form.handlersRunning_; }
    ~THandlerRunning();
    TLoomwayForm &form;
  };
  // A close was asked for: no box opens from now on (what it would say goes to the status
  // bar), and the message boxes and login questions still open are closed, since no one may be
  // left to answer them and the close waits for the handler that opened them.
  void EndBoxes();
  void ShowError(const QString &text);
  QMessageBox::StandardButton Ask(const QString &title, const QString &text);
  QString RunCaptureDialog();
  void GrowToTerminal();

  int fullHeight_ = -1;
  bool windowShrunk_ = false;
  bool shown_ = false;
  // See EndBoxes.
  bool closeRequested_ = false;
  int handlersRunning_ = 0;   // handlers of the session on the stack
  bool closePending_ = false; // a close came while one ran
  QTimer *timer1_ = nullptr;
  QuestionBox questionBox_;
  SaveDialog captureDialog_;
  TFormEmulator emulator_;
  std::unique_ptr<TSystemClock> clock_;
  std::unique_ptr<TSshDialogs> sshDialogs_; // the SSH login's questions; outlives the session
  std::unique_ptr<TLoomwaySession> session_;
  TConnectionsTab *connections_ = nullptr;
  TAutoLoginActionForm *actions_ = nullptr;
  TPrintJobsDialog *printJobsDialog_ = nullptr; // while "Print Jobs" is open
  QPointer<QMessageBox> allowQuestion_;         // while AskAllow's box is open
};

} // namespace loomway
