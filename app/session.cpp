#include "app/session.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <utility>

#include "platform/exe_folder.h"
#include "platform/print_sink.h"
#include "platform/tcp_connect.h"
#include "platform/text_file.h"
#include "text/utf8.h"

namespace loomway {

namespace fs = std::filesystem;

namespace {

constexpr int kConnectTimeoutMs = 10000;
constexpr auto kThrottlePause = std::chrono::milliseconds(10);
// A paste is handed over a line (at most this much) at a time while the connection has less
// than this waiting, at most kPasteStep per turn of the window, then again after kPastePause.
constexpr std::size_t kPastePiece = 1024;
constexpr std::size_t kPasteStep = 64 * 1024;
constexpr auto kPastePause = std::chrono::milliseconds(10);

// Virtual-key codes of the shortcuts.
constexpr int kVkPause = 0x13, kVkPrior = 0x21, kVkNext = 0x22, kVkEnd = 0x23, kVkHome = 0x24,
              kVkInsert = 0x2D, kVkC = 0x43, kVkV = 0x56;

} // namespace

TTerminalShortcut TerminalShortcutOf(int key, TShiftState shift) {
  using S = TTerminalShortcut;
  if (shift == ssShift) {
    switch (key) {
    case kVkInsert: return S::Paste;
    case kVkPrior: return S::PageUp;
    case kVkNext: return S::PageDown;
    case kVkHome: return S::Oldest;
    case kVkEnd: return S::Live;
    default: return S::None;
    }
  }
  if (shift == (ssShift | ssCtrl))
    return key == kVkV ? S::Paste : key == kVkC ? S::Copy : S::None;
  if (shift == ssCtrl && key == kVkPause)
    return S::Break;
  return S::None;
}

TLoomwaySession::TLoomwaySession(TSessionView &view, TWindowThread &windowThread,
                                 std::unique_ptr<THostConnection> connection, TClock &clock)
    : ExeFolder(loomway::ExeFolder()), view_(view), windowThread_(windowThread), link_(std::move(connection)),
      bridge_(view, *link_, clock), autoLogin_(*link_),
      printQueue_({[this] { return PrintRoute(); },
                   [this](const std::string &line) { Show("\r\n" + line + "\r\n"); },
                   [this] { view_.PrintJobsChanged(); },
                   [this](std::function<void()> call) {
                     std::weak_ptr<int> alive = alive_;
                     windowThread_.Post([alive, call = std::move(call)] {
                       if (!alive.expired())
                         call();
                     });
                   }},
                  clock) {
  bridge_.Profile = [this] { return BridgeProfile(); };
  bridge_.StopAutoLogin = [this] { autoLogin_.StopAutoLogin(); };
  bridge_.ShowText = [this](std::string_view text) { Show(text); };
  SetUpTerminal();
  WireConnection();
  // Profile saves killed midway at an earlier run left their temporary files here.
  RemoveLeftoverTempFiles(ExeFolder);
}

TLoomwaySession::~TLoomwaySession() {
  EndSession();
}

void TLoomwaySession::SetUpTerminal() {
  terminal_.SetRows(25);
  terminal_.SetScrollbackRows(1000);
  terminal_.SetScrollback(false);
  terminal_.UseLazyDisplay = false;
  terminal_.SetColor(0x000000);
  SetUpProgramEmulator(emulator_);
  emulator_.SetTerminal(&terminal_);
  TPrinterPort &printer = terminal_.Printer();
  printer.OnJob = [this](std::string job) { PrintJob(std::move(job)); };
  printer.OnJobPart = [this](std::string part) { PrintJobPart(std::move(part)); };
  printer.OnScreenJob = [this](std::string screen) { ScreenPrint(std::move(screen)); };
  terminal_.OnScreenLine = [this](std::string_view line) { ScreenLine(line); };
  terminal_.OnSendToHost = [this](std::string_view bytes) { TerminalAnswer(bytes); };
  terminal_.OnSizeChanged = [this](int columns, int rows) { TerminalSizeChanged(columns, rows); };
  link_->SetTerminalSize(terminal_.Columns(), terminal_.Rows());
}

void TLoomwaySession::Show(std::string_view text) {
  if (!terminal_.Write(text))
    return;
  std::weak_ptr<int> alive = alive_;
  windowThread_.Post([this, alive] {
    if (!alive.expired())
      terminal_.HandleData();
  });
}

void TLoomwaySession::EndSession() {
  OwnDisconnect(); // after a close by the host this only ends the reader, raising nothing
  EndStream();     // in case the host's close has not been handled yet
  CloseCapture();
  // Jobs still being sent finish, or are kept, before the session goes.
  printQueue_.Stop(PrintTimeLimit);
}

void TLoomwaySession::EndStream() {
  terminal_.EndPrintJob();
  printQueue_.Release(); // no more screens can join those waiting
  if (sessionLog_.IsOpen() && sessionLog_.Mode() == TSessionLogMode::Text)
    terminal_.EndScreenLines();
  sessionLog_.Close();
  TellLogFailure();
}

void TLoomwaySession::WireConnection() {
  THostConnection &link = *link_;
  link.OnConnected = [this] { OnConnected(); };
  link.OnConnect = [this] { OnConnect(); };
  link.OnWaiting = [this] { view_.ProcessMessages(); };
  link.OnDisconnect = [this] { OnDisconnect(); };
  std::weak_ptr<int> alive = alive_;
  link.OnDisconnected = [this, alive] {
    // Inside our own Disconnect the event runs at once, in the spot the handlers expect it;
    // a close by the host is noticed anywhere, and handled after the chunks before it.
    // The thread is asked first: only the window thread may look at ownDisconnect_.
    if (std::this_thread::get_id() == windowThreadId_ && ownDisconnect_) {
      OnDisconnected();
      return;
    }
    windowThread_.Post([this, alive] {
      if (!alive.expired())
        OnDisconnected();
    });
  };
  link.OnNotice = [this](const std::string &text) {
    Show(text + "\r\n");
    view_.SetStatusText(1, text);
  };
  link.Backlog = [this] { return backlog_.load(); };
  link.OnDataAvailable = [this, alive](const std::string &chunk) {
    backlog_ += chunk.size();
    windowThread_.Post([this, alive, chunk] {
      if (!alive.expired())
        ReceiveChunk(chunk);
    });
    if (const int owed = owedPauses_.exchange(0); owed > 0)
      std::this_thread::sleep_for(owed * kThrottlePause);
  };
}

void TLoomwaySession::UseConnectionFor(TProtocol protocol) {
  if (link_->Speaks(protocol) || !NewConnection)
    return;
  // Only between connections: the one in hand is closed, so it raises nothing more.
  link_ = NewConnection(protocol);
  WireConnection();
  if (columns_ > 0)
    link_->SetTerminalSize(columns_, rows_);
  bridge_.UseConnection(*link_);
  autoLogin_.UseConnection(*link_);
}

const TLoomwaySetting *TLoomwaySession::ConnectionProfile() const {
  return connectionProfile_ ? connectionProfile_.get() : CurrentProfile.get();
}

std::string TLoomwaySession::DataFolder() const {
  const TLoomwaySetting *profile = ConnectionProfile();
  if (!profile || !IsUsableTitle(profile->Title))
    return {};
  // Names from the host land here: never among the program's own files.
  std::string folder = ExeFolder + EncodeFileName(profile->Title) + "/";
  return IsSeparateDataFolder(folder, ExeFolder) ? folder : std::string();
}

TBridgeProfile TLoomwaySession::BridgeProfile() const {
  TBridgeProfile bridge;
  bridge.ExeFolder = ExeFolder;
  bridge.DataFolder = DataFolder();
  if (const TLoomwaySetting *profile = ConnectionProfile()) {
    bridge.Host = profile->GetHost();
    bridge.EditorCheck = profile->GetEditorCheck();
  }
  return bridge;
}

void TLoomwaySession::ChooseProfile(const std::string &title) {
  CurrentProfile.reset();
  CurrentProfile = std::make_unique<TLoomwaySetting>(title, ExeFolder);
  LoadKeyMapText(KeyMapTable, CurrentProfile->GetKeyMapText());
}

void TLoomwaySession::ClearProfile() {
  CurrentProfile.reset();
  LoadKeyMapText(KeyMapTable, {});
}

void TLoomwaySession::OwnDisconnect() {
  DropPaste();
  ownDisconnect_ = true;
  try {
    link_->Disconnect();
  } catch (const std::exception &) {
  }
  ownDisconnect_ = false;
}

void TLoomwaySession::ClearRequests() {
  // Requests left from an earlier connection are never sent.
  if (const std::string folder = DataFolder(); !folder.empty()) {
    std::error_code error;
    for (const fs::path &file : RequestFiles(folder))
      fs::remove(file, error);
    // Items whose writing a kill cut short left their temporaries.
    RemoveLeftoverTempFiles(folder);
  }
}

void TLoomwaySession::GoOrStop() {
  // A click that comes while the connect waits must not change what that connection speaks for.
  if (!CurrentProfile || waitsEnded_ || connecting_)
    return;
  view_.EnableEditorButton(false);
  const bool connected = link_->Connected();
  if (!connected) {
    // The connection speaks for the profile chosen now, whatever is chosen while it lasts.
    connectionProfile_ = std::make_unique<TLoomwaySetting>(*CurrentProfile);
  }
  ClearRequests();
  view_.ShowEmulatorPage();
  if (connected) {
    OwnDisconnect();
    bridge_.EditorSessionActive = false;
    view_.SetGoCaption("&Go");
    return;
  }
  const std::string host = connectionProfile_->GetHost();
  if (host.empty() || !AskProfileUses(*connectionProfile_))
    return;
  printQueue_.TakeLeftovers(PrintRoute());
  // In place before the connection opens, so before any data can arrive.
  terminal_.Printer().SetEnabled(connectionProfile_->GetPrintTo() != TPrintTo::None);
  UsePersonality(emulator_, connectionProfile_->GetTerminal());
  autoLogin_.PinPortPending = connectionProfile_->GetPinPortVersion();
  // A phrase sealed under a key that is gone (a new key was made since) cannot be answered
  // with; say so once rather than answer with an empty phrase unnoticed.
  if (connectionProfile_->PinPortPhraseUnreadable() && phraseWarned_.insert(connectionProfile_->Title).second)
    view_.ShowMessage("The PinPort phrase of \"" + connectionProfile_->Title +
                      "\" was sealed with a key this user no longer has: enter the phrase again on the "
                      "Connections tab and save the profile.");
  UseConnectionFor(connectionProfile_->GetProtocol());
  link_->SetTerminalType(connectionProfile_->GetTermType());
  link_->SetTransport(connectionProfile_->GetProtocol(), SshLogin(*connectionProfile_));
  connecting_ = true;
  try {
    link_->Connect(host, connectionProfile_->GetPort(), kConnectTimeoutMs);
  } catch (const TConnectCancelled &) {
    connecting_ = false;
    return; // the user said Cancel (or the window closed): nothing to tell, the caption stays "&Go"
  } catch (const std::exception &) {
    connecting_ = false;
    if (waitsEnded_)
      return; // cancelled by the window's close: nobody is left to tell
    throw;
  }
  connecting_ = false;
  view_.SetGoCaption("&Stop");
}

void TLoomwaySession::EndWaits() {
  waitsEnded_ = true;
  view_.CancelQuestion();
  bridge_.EndWaits();
  if (connecting_)
    link_->Disconnect(); // gives up the connect at its next step, closing a login question
}

TSshLogin TLoomwaySession::SshLogin(const TLoomwaySetting &profile) {
  TSshLogin login;
  login.User = profile.GetSshUser();
  login.KeyFile = profile.GetSshKeyFile();
  login.Password = profile.GetSshPassword();
  // A profile named on the command line has no file: nothing is remembered for it.
  std::error_code error;
  login.CanRemember = fs::is_regular_file(profile.FileName(), error);
  login.OnPasswordChoice = [this, title = profile.Title](const std::string &password, bool remember) {
    RememberPassword(title, password, remember);
  };
  return login;
}

void TLoomwaySession::RememberPassword(const std::string &title, const std::string &password, bool remember) {
  try {
    // The file as it is now gets the password (or loses it); nothing else of it changes.
    TLoomwaySetting saved(title, ExeFolder);
    if (!remember && !saved.HasSshPassword())
      return;
    saved.SetSshPassword(remember ? password : std::string());
    saved.SaveToFile();
    // The profiles in memory follow, so the next Go offers it.
    for (TLoomwaySetting *profile : {CurrentProfile.get(), connectionProfile_.get()})
      if (profile && profile->Title == title)
        profile->SetValue("SSHPASSWORD", saved.Value("SSHPASSWORD"));
  } catch (const std::exception &error) {
    view_.ShowMessage(std::string("The password could not be remembered: ") + error.what());
  }
}

void TLoomwaySession::TerminalSizeChanged(int columns, int rows) {
  columns_ = columns;
  rows_ = rows;
  link_->SetTerminalSize(columns, rows);
}

void TLoomwaySession::LaunchEditor() {
  bridge_.LaunchEditor();
}

void TLoomwaySession::ResetUpload() {
  bridge_.ResetUpload();
}

void TLoomwaySession::OnConnected() {
  // Before the host's first byte is cut into frames and text, and shown.
  const THostCharSet charSet = CharSet();
  bridge_.CharSet = charSet;
  emulator_.HostCharSet = charSet;
  view_.SetStatusText(2, "Connected.");
  if (const TLoomwaySetting *profile = ConnectionProfile()) {
    if (const std::string text = profile->GetOnConnect(); !text.empty())
      autoLogin_.SendScriptText(text);
  }
  view_.EnableTerminal(true);
  view_.SyncConnectionsTitle();
  OpenSessionLog();
  autoLogin_.AutoLoginText.clear();
  // A frame cut off by the end of an earlier connection must not swallow this one's text.
  bridge_.ResetFrame();
}

void TLoomwaySession::OnConnect() {
  if (const TLoomwaySetting *profile = ConnectionProfile())
    autoLogin_.StartAutoLogin(*profile);
  else
    autoLogin_.AutoLoginList.clear();
  view_.EnableConnectToCombo(false);
}

void TLoomwaySession::ReceiveChunk(std::string chunk) {
  waitingChunks_.push_back(std::move(chunk));
  if (receiving_)
    return;
  receiving_ = true;
  while (!waitingChunks_.empty()) {
    std::string next = std::move(waitingChunks_.front());
    waitingChunks_.pop_front();
    const std::size_t size = next.size();
    try {
      OnData(std::move(next));
    } catch (const std::exception &) {
      // A write to a host that has just gone: the disconnect events tidy up.
    }
    backlog_ -= size;
  }
  receiving_ = false;
}

void TLoomwaySession::OnData(std::string chunk) {
  view_.SetChunkLabel(std::to_string(chunk.size()));
  ToggleActivityLamp();
  bridge_.TakeControlBytes(chunk);
  if (!bridge_.CutFrames(chunk))
    return;
  if (const TLoomwaySetting *profile = ConnectionProfile())
    autoLogin_.ProcessAutoLogin(chunk, *profile);
  sessionLog_.Write(chunk);
  TellLogFailure();
  if (CaptureOn && captureFile_) {
    std::fwrite(chunk.data(), 1, chunk.size(), captureFile_);
    std::fflush(captureFile_);
  }
  if (chunk.empty())
    return;
  if (bridge_.ProbeState == 1 && chunk.find("OK") != std::string::npos)
    bridge_.ProbeState = 2;
  Show(chunk);
  // Said after the prompt it is about.
  if (std::string notice = autoLogin_.TakeNotice(); !notice.empty())
    Show(notice);
  if (++ChunkCounter > kThrottleChunks) {
    ChunkCounter = 0;
    owedPauses_.fetch_add(1);
  }
}

void TLoomwaySession::ToggleActivityLamp() {
  lampColor_ = lampColor_ == kLampGreen ? kLampSilver : kLampGreen;
  view_.SetLampColor(lampColor_);
}

void TLoomwaySession::OnDisconnected() {
  // Raised however the connection ended, after the chunks before it and before any line of
  // ours: what arrived of a print job is printed, and the log ends with the session.
  EndStream();
  DropPaste();
  view_.SetStatusText(2, "Disconnected.");
  view_.SetGoCaption("&Go");
  bridge_.AbandonUpload();
  view_.RestoreFullSize();
  view_.EnableEditorButton(false);
  inputRefused_ = false;
  // A host that stopped reading was cut off by the connection itself: say why.
  if (const std::string reason = link_->CloseReason(); !reason.empty())
    view_.ShowMessage(reason);
}

void TLoomwaySession::OnDisconnect() {
  view_.SetStatusText(2, "NOT connected.");
  view_.SetGoCaption("&Go");
  bridge_.EditorSessionActive = false;
  Show("Disconnected.\r\n");
  view_.EnableTerminal(false);
  lampColor_ = kLampFace;
  view_.SetLampColor(lampColor_);
  view_.EnableConnectToCombo(true);
}

bool TLoomwaySession::Vt100Keys() const {
  const TLoomwaySetting *profile = ConnectionProfile();
  return profile && profile->GetVt100Keys();
}

THostCharSet TLoomwaySession::CharSet() const {
  const TLoomwaySetting *profile = ConnectionProfile();
  return profile ? profile->GetCharSet() : THostCharSet::PcLineDrawing;
}

void TLoomwaySession::WriteInput(std::string_view bytes) {
  if (InputFits(bytes.size())) {
    link_->Write(bytes);
    terminal_.ReturnToScreen();
  }
}

void TLoomwaySession::Key(const TKeyStroke &stroke) {
  if (stroke.Code != 0) {
    std::uint16_t code = stroke.Code;
    emulator_.KeyDown(code, stroke.Shift);
    if (code == 0)
      return; // the emulator took the key: no key event, no character
  }
  int key = stroke.Key;
  KeyDown(key, stroke.Shift);
  if (stroke.Typed < 0)
    return;
  KeyPress(static_cast<char32_t>(stroke.Typed));
  if (stroke.Typed != 0 && stroke.Typed <= 0xFF) {
    auto byte = static_cast<std::uint8_t>(stroke.Typed);
    emulator_.KeyPress(byte);
  }
}

void TLoomwaySession::RunShortcut(TTerminalShortcut shortcut) {
  switch (shortcut) {
  case TTerminalShortcut::Paste: PasteText(view_.ClipboardText()); break;
  case TTerminalShortcut::Copy:
    if (terminal_.HaveSelection())
      view_.CopyToClipboard(terminal_.SelectionText());
    break;
  case TTerminalShortcut::PageUp: terminal_.ScrollPageUp(); break;
  case TTerminalShortcut::PageDown: terminal_.ScrollPageDown(); break;
  case TTerminalShortcut::Oldest: terminal_.ScrollToOldest(); break;
  case TTerminalShortcut::Live: terminal_.ScrollToLive(); break;
  case TTerminalShortcut::None:
  case TTerminalShortcut::Break: break;
  }
}

// A binding of the profile wins over the terminal's shortcuts, which win over the VT100
// translation of the key.
void TLoomwaySession::KeyDown(int &key, TShiftState shift) {
  // Taken whether used or not, so that it never goes out for a later key.
  const std::string translation = std::exchange(emulator_.HookedKeyBytes, std::string());
  if (key == 0) {
    // A key without a virtual-key code (a letter of a Greek or Cyrillic layout) only types its
    // character; no earlier key's handling may swallow it.
    emulator_.KeyHandled = false;
    return;
  }
  const bool connected = link_->Connected();
  if (key >= 1 && key <= kKeyCodeCount && connected) {
    const std::string &bytes = KeyMapTable.At(key, ShiftStateIndex(shift));
    if (!bytes.empty()) {
      WriteInput(BoundKeyBytes(bytes));
      key = 0;
    }
  }
  if (key != 0) {
    if (const TTerminalShortcut shortcut = TerminalShortcutOf(key, shift);
        shortcut != TTerminalShortcut::None) {
      key = 0;
      if (shortcut == TTerminalShortcut::Break)
        SendBreak();
      else
        RunShortcut(shortcut);
    }
  }
  if (key != 0 && connected && Vt100Keys() && !translation.empty()) {
    WriteInput(translation);
    key = 0;
  }
  if (key == 0)
    emulator_.KeyHandled = true;
}

void TLoomwaySession::KeyPress(char32_t character) {
  if (emulator_.KeyHandled)
    return;
  const THostCharSet charSet = CharSet();
  if (character > 0xFF && charSet == THostCharSet::PcLineDrawing)
    return;
  std::string bytes;
  if (character >= 0x80 && charSet == THostCharSet::Utf8)
    AppendUtf8(bytes, character);
  if (!link_->Connected() || !InputFits(std::max<std::size_t>(bytes.size(), 2))) // CR may go out as CR LF
    return;
  if (!bytes.empty())
    link_->Write(bytes);
  else
    link_->SendCh(character <= 0xFF ? static_cast<char>(character) : '?');
  terminal_.ReturnToScreen();
}

void TLoomwaySession::PasteText(std::string_view text) {
  if (!link_->Connected() || text.empty())
    return;
  const std::string bytes = HostBytesFromUtf8(PasteLineEnds(text), CharSet());
  if (!InputFits(bytes.size()))
    return;
  pasteQueue_.erase(0, pasteSent_);
  pasteSent_ = 0;
  pasteQueue_ += bytes;
  terminal_.ReturnToScreen();
  PumpPaste();
}

void TLoomwaySession::PumpPaste() {
  std::size_t handed = 0;
  try {
    while (PastePending() > 0 && handed < kPasteStep && link_->Waiting() < kPastePiece) {
      // A line at a time, so a host reading line by line sees the lines as they are typed.
      const std::string_view rest = std::string_view(pasteQueue_).substr(pasteSent_);
      const std::size_t end = rest.substr(0, kPastePiece).find('\r');
      const std::string_view piece = rest.substr(0, end == std::string_view::npos ? kPastePiece : end + 1);
      link_->Write(piece);
      pasteSent_ += piece.size();
      handed += piece.size();
    }
  } catch (const std::exception &) {
    DropPaste(); // the connection just went away: the rest is lost, as typed keys would be
    return;
  }
  if (handed > 0)
    ToggleActivityLamp();
  if (PastePending() == 0) {
    DropPaste();
    return;
  }
  if (pastePumpPosted_)
    return;
  pastePumpPosted_ = true;
  std::weak_ptr<int> alive = alive_;
  windowThread_.PostAfter(kPastePause, [this, alive] {
    if (alive.expired())
      return;
    pastePumpPosted_ = false;
    PumpPaste();
  });
}

void TLoomwaySession::DropPaste() {
  pasteQueue_.clear();
  pasteQueue_.shrink_to_fit();
  pasteSent_ = 0;
}

void TLoomwaySession::SendBreak() {
  if (!link_->Connected())
    return;
  try {
    link_->SendBreak();
  } catch (const std::exception &) {
    // A break into a connection that just went away goes nowhere, as a key would.
  }
}

void TLoomwaySession::TerminalAnswer(std::string_view bytes) {
  // Answers are small; a host that asks faster than it reads gets none once its queue is full.
  if (!Vt100Keys() || bytes.empty() || !link_->Connected() || bytes.size() > link_->InputRoom())
    return;
  try {
    link_->Write(bytes);
  } catch (const std::exception &) {
  }
}

bool TLoomwaySession::InputFits(std::size_t size) {
  // A paste still being fed counts as waiting for the host too.
  if (size + PastePending() <= link_->InputRoom()) {
    if (inputRefused_)
      view_.SetStatusText(2, "Connected.");
    inputRefused_ = false;
    return true;
  }
  inputRefused_ = true;
  view_.SetStatusText(2, "Input refused: too much waits for the host.");
  return false;
}

void TLoomwaySession::Tick() {
  printQueue_.Tick();
  sessionLog_.Flush(); // a text log's lines come a row at a time: written out twice a second
  TellLogFailure();
  if (bridge_.Polling || waitsEnded_)
    return; // the tick rests while a poll waits for the host, and once the window closes
  view_.EnableEditorButton(bridge_.EditorSessionActive);
  view_.EnableConnectToCombo(!link_->Connected());
  bridge_.CheckUploadWatchdog();
  if (!bridge_.UploadActive && bridge_.EditorSessionActive)
    bridge_.PollEditorRequests();
}

void TLoomwaySession::CloseCapture() {
  if (captureFile_)
    std::fclose(captureFile_);
  captureFile_ = nullptr;
}

void TLoomwaySession::ToggleCapture() {
  CaptureOn = !CaptureOn;
  if (CaptureOn) {
    const std::optional<std::string> name = view_.AskCaptureFileName();
    if (!name) {
      CaptureOn = false;
    } else {
      CloseCapture();
      std::error_code error;
      TCaptureAnswer answer = TCaptureAnswer::Yes;
      if (fs::exists(*name, error))
        answer = view_.AskCaptureOverwrite();
      if (answer == TCaptureAnswer::Cancel) {
        CaptureOn = false;
      } else {
        captureFile_ = std::fopen(name->c_str(), answer == TCaptureAnswer::Yes ? "wb" : "ab");
        if (!captureFile_) {
          view_.ShowMessage(std::string("File Capture Error :") + std::strerror(errno));
          CaptureOn = false;
        } else if (answer == TCaptureAnswer::No) {
          view_.ShowMessage("Data will be appended to \r\n" + *name);
        }
      }
    }
  } else {
    CloseCapture();
  }
  view_.SetCaptureChecked(CaptureOn);
}

namespace {

// A use of a profile the user allows: the profile's file, what it does and the exact command or
// log name, so a copied profile or an edited command asks again.
std::string ProfileUse(const TLoomwaySetting &profile, std::string_view what, std::string_view text) {
  return profile.FileName() + "\n" + std::string(what) + "\n" + std::string(text);
}

std::string PrintCommandText(const TLoomwaySetting &profile) {
  return JoinWords(PrintCommandLine(profile.GetPrintCommand(), profile.GetPrintDestination()));
}

std::string LogPattern(const TLoomwaySetting &profile) {
  const std::string pattern = profile.GetLogFile();
  return pattern.empty() ? std::string(kDefaultLogName) : pattern;
}

std::string LogName(const TLoomwaySetting &profile) {
  return ExpandLogName(LogPattern(profile), std::chrono::system_clock::now(), profile.GetHost(),
                       profile.Title);
}

} // namespace

bool TLoomwaySession::AskProfileUses(const TLoomwaySetting &profile) {
  struct TUse {
    std::string Key, Question;
  };
  std::vector<TUse> uses;
  if (profile.GetPrintTo() == TPrintTo::Command) {
    const std::string command = PrintCommandText(profile);
    uses.push_back({ProfileUse(profile, "print", command),
                    "This profile prints by running:\n\n" + command +
                        "\n\nThe host decides when it runs and what it reads. Allow this command?"});
  }
  if (profile.GetLogMode() != TSessionLogMode::Off) {
    const std::string pattern = LogPattern(profile);
    const std::string name = LogName(profile);
    if (!IsRelativeLogName(pattern) && !InLogFolder(name))
      uses.push_back({ProfileUse(profile, "log", pattern),
                      "This profile writes its session log to:\n\n" + name + "\n\noutside the log folder " +
                          DefaultLogFolder() + "; what the host sends is added to that file. Allow it?"});
  }
  for (const TUse &use : uses) {
    if (view_.UseAllowed(use.Key))
      continue;
    const bool allowed = view_.AskAllow("Profile \"" + profile.Title + "\": " + use.Question);
    if (waitsEnded_)
      return false; // the window closed while the question was open
    if (allowed)
      view_.RememberAllowed(use.Key);
  }
  return true;
}

void TLoomwaySession::OpenSessionLog() {
  sessionLog_.Close();
  TellLogFailure();
  const TLoomwaySetting *profile = ConnectionProfile();
  if (!profile || profile->GetLogMode() == TSessionLogMode::Off)
    return;
  const std::string pattern = LogPattern(*profile);
  const std::string name = LogName(*profile);
  std::string error;
  if (!InLogFolder(name)) {
    if (IsRelativeLogName(pattern))
      error = "a relative name may not leave the log folder " + DefaultLogFolder();
    else if (!view_.UseAllowed(ProfileUse(*profile, "log", pattern)))
      error = "it lies outside the log folder and the user did not allow it";
  }
  if (error.empty())
    error = sessionLog_.Open(name, profile->GetLogMode());
  if (!error.empty())
    Show("Session log not written: cannot open " + name + ": " + error + "\r\n");
  else if (profile->GetLogMode() == TSessionLogMode::Text)
    terminal_.StartScreenLines();
}

void TLoomwaySession::ScreenLine(std::string_view line) {
  sessionLog_.WriteLine(line);
  TellLogFailure();
}

void TLoomwaySession::TellLogFailure() {
  const std::string failure = sessionLog_.TakeFailure();
  if (failure.empty())
    return;
  const std::string text = "Session log stopped: cannot write " + sessionLog_.FileName() + ": " + failure;
  Show("\r\n" + text + "\r\n");
  view_.SetStatusText(2, text);
}

TPrintRoute TLoomwaySession::PrintRoute() const {
  TPrintRoute route;
  const std::string home = DataFolder().empty() ? ExeFolder : DataFolder();
  route.SpoolFolder = home + "print-spool/";
  route.Job.KeepFolder = home;
  route.Job.Limit = PrintTimeLimit;
  if (const TLoomwaySetting *profile = ConnectionProfile()) {
    route.Job.To = profile->GetPrintTo();
    route.Job.Command = PrintCommandLine(profile->GetPrintCommand(), profile->GetPrintDestination());
    AddJobOptions(route.Job.Command, "Loomway - " + profile->Title, profile->GetPrintRaw());
    route.Job.Folder = profile->GetPrintFolder();
    if (route.Job.To == TPrintTo::Command &&
        !view_.UseAllowed(ProfileUse(*profile, "print", PrintCommandText(*profile))))
      route.Job.Blocked = "the user did not allow this print command";
  }
  return route;
}

} // namespace loomway
