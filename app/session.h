// The core of one connected terminal: the session's state and handlers (Go/Stop, the connection
// events, the receive path, the key path, the 500 ms tick, text capture), and the terminal it
// owns: the program's emulator and the view a window shows (buffer, selection, scrollback,
// printer port). It acts on the widgets only through TSessionView.
//
// Threads: every handler runs on the window thread (the thread that created the session). The
// telnet reader only posts: each received chunk goes to the window thread through
// TWindowThread and is processed there one at a time, in arrival order, so no state is shared
// between threads and nothing is locked. The reader keeps the throttle's pause for itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/print_queue.h"
#include "app/session_log.h"
#include "app/session_view.h"
#include "app/window_thread.h"
#include "bridge/host_bridge.h"
#include "keymap/key_notation.h"
#include "platform/clock.h"
#include "platform/host_connection.h"
#include "profiles/auto_login.h"
#include "profiles/loomway_setting.h"
#include "terminal/terminal_view.h"
#include "terminal/vt100_emulator_ex.h"
#include "text/host_charset.h"

namespace loomway {

// What a terminal shortcut does (Break is the session's own).
enum class TTerminalShortcut { None, Paste, Copy, PageUp, PageDown, Oldest, Live, Break };

// The terminal's own shortcut for a key (virtual-key code and shift state), None for others:
// Shift+Insert and Ctrl+Shift+V paste, Ctrl+Shift+C copies, Shift+PgUp/PgDn/Home/End scroll,
// Ctrl+Break (Ctrl+Pause) sends a break.
TTerminalShortcut TerminalShortcutOf(int key, TShiftState shift);

class TLoomwaySession {
public:
  // Takes over the connection and its events. The session must be created on the window thread.
  TLoomwaySession(TSessionView &view, TWindowThread &windowThread,
                  std::unique_ptr<THostConnection> connection, TClock &clock);
  // Ends the session (EndSession) and stops the reader in any case before the state it reads
  // goes.
  ~TLoomwaySession();
  // The window is closing: a live connection ends now, while its disconnect events still find
  // the session whole, so the last print job and the log's last lines still arrive here; the
  // session log and capture close.
  void EndSession();
  TLoomwaySession(const TLoomwaySession &) = delete;
  TLoomwaySession &operator=(const TLoomwaySession &) = delete;

  // The program's folder, ending in "/"; the window sets it at start.
  std::string ExeFolder;
  // Makes the connection for a Go whose protocol the one in hand does not speak (the one in
  // hand goes); unset, such a Go fails as that connection refuses the protocol.
  std::function<std::unique_ptr<THostConnection>(TProtocol)> NewConnection;
  // The profile chosen in ConnectToCombo; none until a title is chosen.
  std::unique_ptr<TLoomwaySetting> CurrentProfile;
  // The live key bindings of CurrentProfile.
  TKeyMapTable KeyMapTable;

  // The profile the connection speaks for: the one chosen at the last Go (kept until the next),
  // else CurrentProfile; none before a title is chosen.
  const TLoomwaySetting *ConnectionProfile() const;
  // ExeFolder + the encoded title of ConnectionProfile + "/". Empty without a profile, for a
  // title that names no folder of its own, and when the folder (links followed) would be the
  // program's folder or hold it.
  std::string DataFolder() const;
  // A title chosen in ConnectToCombo: replaces CurrentProfile and its key bindings.
  void ChooseProfile(const std::string &title);
  // No title chosen: Go has nothing to connect and no profile's key bindings apply.
  void ClearProfile();

  // Handlers of the main window.
  void GoOrStop();     // "&Go" / "&Stop" and "C&onnect/Disconnect"
  void LaunchEditor(); // "Launch &Editor"
  void ResetUpload();
  void OnConnected();
  void OnConnect();
  void OnData(std::string chunk);
  void OnDisconnected();
  void OnDisconnect();
  // The program's terminal: the view a window shows, and its emulator.
  TTerminalView &Terminal() { return terminal_; }
  TIpVT100EmulatorEx &Emulator() { return emulator_; }

  // A key the window hands over: the emulator's translation, then KeyDown, then KeyPress of
  // the character it types (which the emulator then only echoes, when half duplex).
  void Key(const TKeyStroke &stroke);
  // A key-down of the terminal: `key` is a virtual-key code, set to 0 when consumed here.
  void KeyDown(int &key, TShiftState shift);
  // A character typed on the terminal, to the host in its character set: under UTF-8 as its
  // UTF-8 bytes; under Latin-1 up to U+00FF as one byte and any other as "?"; under PC line
  // drawing up to U+00FF as one byte and any other not at all.
  void KeyPress(char32_t character);
  void KeyPress(char character) { KeyPress(static_cast<char32_t>(static_cast<unsigned char>(character))); }
  // "&Paste" and the paste shortcuts: the clipboard's text (UTF-8) to the host, when
  // connected, with each line end as CR and in the host's character set. What does not go out
  // at once (a long paste) is fed to the connection as it takes it, without holding the window.
  void PasteText(std::string_view text);
  // "Send &Break": the connection's break signal.
  void SendBreak();
  // An answer of the terminal to a host query (cursor position, attributes, answerback): sent
  // when the profile has VT100 keys on.
  void TerminalAnswer(std::string_view bytes);
  // Pasted bytes not yet handed to the connection.
  std::size_t PastePending() const { return pasteQueue_.size() - pasteSent_; }
  void Tick();
  void ToggleCapture();
  void ToggleActivityLamp();
  // The terminal's columns or rows changed (the emulator's 80/132 switch): an SSH host is told.
  void TerminalSizeChanged(int columns, int rows);

  // Print jobs from the terminal's printer port (TPrintQueue holds them on the window thread):
  // the bytes of a job still arriving, its rest (or a whole job), and a screen printed on its
  // own. Each is sent where the connection's profile says, on the spooler's thread; its record
  // waits Running in PrintJobs until the outcome is back; a job that could not go there is kept
  // in a file, and a line in the terminal says so.
  void PrintJobPart(std::string part) { printQueue_.Part(std::move(part)); }
  void PrintJob(std::string bytes) { printQueue_.Finish(std::move(bytes)); }
  void ScreenPrint(std::string screen) { printQueue_.Screen(std::move(screen)); }
  // How long a print command may run before it is killed; also how long the window's close
  // waits for jobs still being sent before it keeps them unsent.
  std::chrono::milliseconds PrintTimeLimit{30000};
  // The most of one job held in memory while it arrives; beyond it the job goes on in its file.
  void SetPrintMemoryLimit(std::uint64_t bytes) { printQueue_.MemoryLimit = bytes; }
  // "Print Jobs": this session's jobs and how many were refused; one whose bytes are still at
  // hand may be sent again (as a new job) or saved to a file (throws std::runtime_error naming
  // the file when it cannot be written).
  const std::vector<TPrintJobRecord> &PrintJobs() const { return printQueue_.Records(); }
  std::size_t RefusedPrintJobs() const { return printQueue_.Refused(); }
  bool CanResendPrintJob(std::size_t index) const { return printQueue_.CanResend(index); }
  void ResendPrintJob(std::size_t index) { printQueue_.Resend(index); }
  void SavePrintJob(std::size_t index, const std::string &fileName) const {
    printQueue_.Save(index, fileName);
  }
  // The session log of the current connection (closed when there is none).
  const TSessionLog &SessionLog() const { return sessionLog_; }
  // A row that left the terminal's screen, for a text log.
  void ScreenLine(std::string_view line);

  // The window is closing while a handler waits with its events flowing (the connect, the
  // editor probe, an upload's pause): every wait ends at once (the connect is cancelled without
  // an error, the probe abandoned, the upload reset) and no handler starts another. The window
  // destroys the session once the handler has returned.
  void EndWaits();

  // Called on the window thread for each chunk the reader posted; a chunk that arrives while
  // another is being handled (the window handling its events meanwhile) waits its turn.
  void ReceiveChunk(std::string chunk);

  THostConnection &Connection() { return *link_; }
  THostBridge &Bridge() { return bridge_; }
  TAutoLoginEngine &AutoLogin() { return autoLogin_; }

  // Unit state of the main window told by the receive path.
  int ChunkCounter = 0;
  bool CaptureOn = false;
  // Chunks that reach the terminal between two throttle pauses of the reader.
  static constexpr int kThrottleChunks = 100;

private:
  void WireConnection();
  // A connection that speaks the protocol, from NewConnection when the one in hand does not.
  void UseConnectionFor(TProtocol protocol);
  // The program's terminal as the window shows it: 25 rows over 1000 stored, on black, painted
  // as bytes arrive, the program's emulator; its print jobs, leaving rows, answers and size
  // changes come here.
  void SetUpTerminal();
  // Shows text in the terminal, as if the host had sent it: queued, and handed to the emulator
  // by a call posted to the window thread (one for every write before it).
  void Show(std::string_view text);
  // A terminal shortcut other than Break.
  void RunShortcut(TTerminalShortcut shortcut);
  // Disconnects, ignoring errors; the events raised meanwhile run at once, in order.
  void OwnDisconnect();
  void CloseCapture();
  // Where the connection's print jobs go and wait.
  TPrintRoute PrintRoute() const;
  // Asks the user, once per profile and exact command or log name, before the profile runs a
  // program or writes outside the log folder; false when the window closed meanwhile.
  bool AskProfileUses(const TLoomwaySetting &profile);
  // A session log that stopped writing says so, once, in the terminal and the status bar.
  void TellLogFailure();
  // The host's stream ended: an open print job is finished and the session log closed, a text
  // log with the rows still on the screen.
  void EndStream();
  void ClearRequests(); // the request files of DataFolder
  TBridgeProfile BridgeProfile() const;
  // Whether typed or pasted input of that size may be queued for the host (with what is left of
  // a paste); says in the status bar when it may not, and takes that back once input goes out
  // again.
  bool InputFits(std::size_t size);
  // What an SSH connection needs of the profile, with the way back for a typed password.
  TSshLogin SshLogin(const TLoomwaySetting &profile);
  // "Remember" ticked: the password is sealed into the profile's file; not ticked: a password
  // remembered before is forgotten. Errors are told, and the connection goes on.
  void RememberPassword(const std::string &title, const std::string &password, bool remember);
  // Whether the connection's profile has VT100 keys on, and its character set.
  bool Vt100Keys() const;
  THostCharSet CharSet() const;
  // Writes typed input (a key's bytes) when it fits; the view returns to the live screen.
  void WriteInput(std::string_view bytes);
  // Hands the connection the next pieces of the paste while it has little waiting, and comes
  // back later while any is left.
  void PumpPaste();
  void DropPaste();

  TSessionView &view_;
  TWindowThread &windowThread_;
  // Before the connection and the bridge, which show text in it.
  TTerminalView terminal_;
  TIpVT100EmulatorEx emulator_;
  // Received bytes posted to the window thread and not yet handled: the reader holds off while
  // they are many. Declared before the connection, so it outlives the reader.
  std::atomic<std::size_t> backlog_{0};
  std::unique_ptr<THostConnection> link_;
  int columns_ = 0, rows_ = 0; // the terminal's size as last told, for a new connection
  THostBridge bridge_;
  TAutoLoginEngine autoLogin_;
  std::uint32_t lampColor_ = kLampFace;
  std::FILE *captureFile_ = nullptr;
  void OpenSessionLog();
  TSessionLog sessionLog_;

  const std::thread::id windowThreadId_ = std::this_thread::get_id();
  bool ownDisconnect_ = false;
  bool inputRefused_ = false;
  std::set<std::string> phraseWarned_; // titles told that their PinPort phrase is lost
  bool connecting_ = false;            // inside the connect's wait
  bool waitsEnded_ = false;
  // A copy of CurrentProfile taken at Go: host, port, on-connect text, auto-login pairs,
  // PinPort answer, editor check and data folder of the connection.
  std::unique_ptr<TLoomwaySetting> connectionProfile_;
  bool receiving_ = false;
  std::string pasteQueue_;
  std::size_t pasteSent_ = 0;
  bool pastePumpPosted_ = false;
  std::deque<std::string> waitingChunks_;
  // Pauses owed by the reader: set on the window thread, taken by the reader.
  std::atomic<int> owedPauses_{0};
  // Posted calls check this so they never run after the session is gone.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  // Last, so that its spooler's thread ends before anything it reaches goes.
  TPrintQueue printQueue_;
};

} // namespace loomway
