// What the session core needs of the main window's widgets. The Qt window implements it; tests
// use a recording fake. Every method is called on the window thread, except WriteString.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bridge/bridge_view.h"

#include "terminal/personality.h"
#include "text/host_charset.h"

namespace loomway {

// Activity lamp colours, 0x00BBGGRR. kLampFace stands for the panel's face colour (the lamp
// is off); it is neither of the two blink colours, so the first chunk always turns it green.
inline constexpr std::uint32_t kLampGreen = 0xC0DCC0;
inline constexpr std::uint32_t kLampSilver = 0xC0C0C0;
inline constexpr std::uint32_t kLampFace = 0xFF00000F;

// The answer to the capture file's "file exists" question.
enum class TCaptureAnswer { Yes, No, Cancel };

// What a terminal shortcut asks of the window (Break is the session's own).
enum class TTerminalShortcut { None, Paste, Copy, PageUp, PageDown, Oldest, Live, Break };

// The bridge's part (status text, focus, shrinking, messages, terminal output, the editor's
// start, event handling) is TBridgeView's.
class TSessionView : public TBridgeView {
public:
  // Button1 ("&Go" / "&Stop"), repainted at once.
  virtual void SetGoCaption(const std::string &caption) = 0;
  // Label5: the byte count of the last received chunk.
  virtual void SetChunkLabel(const std::string &text) = 0;
  // Shape1, the activity lamp.
  virtual void SetLampColor(std::uint32_t color) = 0;
  // Button2 "Launch &Editor".
  virtual void EnableEditorButton(bool enabled) = 0;
  // IpTerminal1 (disabled while not connected).
  virtual void EnableTerminal(bool enabled) = 0;
  // ConnectToCombo ("Remote Host:").
  virtual void EnableConnectToCombo(bool enabled) = 0;
  // Selects in the Connections tab's title combo the index that ConnectToCombo shows.
  virtual void SyncConnectionsTitle() = 0;
  // Makes "E&mulator" the active page.
  virtual void ShowEmulatorPage() = 0;

  // Back to the full window size.
  virtual void RestoreFullSize() = 0;

  // SaveTextFileDialog2: the chosen capture file, or nothing when cancelled.
  virtual std::optional<std::string> AskCaptureFileName() = 0;
  // "Capture File: file exists" / "Do you want to overwrite the existing file?" (Yes, No, Cancel).
  virtual TCaptureAnswer AskCaptureOverwrite() = 0;
  // Check mark of "Capture Text".
  virtual void SetCaptureChecked(bool checked) = 0;

  // The emulator's KeyHandled mark: set when our key handling consumed a key-down.
  virtual void SetKeyHandled(bool handled) = 0;
  virtual bool KeyHandled() = 0;

  // The terminal's printer port: on, its jobs reach the session's PrintJob; off, print data is
  // shown. EndPrintJob hands the terminal every queued byte, then finishes an open job.
  virtual void SetPrinting(bool on) = 0;
  virtual void EndPrintJob() = 0;
  // The terminal's rows as they leave its screen, for a text log: from StartScreenLines each
  // reaches the session's ScreenLine; EndScreenLines hands the terminal every queued byte, then
  // the rows still on the screen down to the last with text, and stops.
  virtual void StartScreenLines() = 0;
  virtual void EndScreenLines() = 0;
  // A print job was added to the session's list or its outcome came back.
  virtual void PrintJobsChanged() {}
  // Takes the bytes the terminal's VT100 translation gave the key-down being handled; empty
  // when it gave none (a modifier key, or a second call).
  virtual std::string KeyTranslation() = 0;
  // Carries out a shortcut: the clipboard's text to PasteText, the selection to the clipboard,
  // or the terminal's view moved.
  virtual void RunShortcut(TTerminalShortcut shortcut) = 0;
  // Input went to the host: a terminal showing its stored rows shows the live screen again.
  virtual void ShowLiveScreen() = 0;
  // The connection's character set, for the terminal's display of upper bytes.
  virtual void UseCharSet(THostCharSet charSet) = 0;
  // The terminal the connection's profile asks for, set before the connection opens.
  virtual void UseTerminal(TTerminalPersonality personality) { (void)personality; }

  // A profile would run a program or write a file outside the log folder: the question (which
  // names the command or path) is put to the user, true when they allow it. Asked inside a
  // handler; CancelQuestion (a window closing) ends an open one with false.
  virtual bool AskAllow(const std::string &question) = 0;
  virtual void CancelQuestion() {}
  // What the user allowed before, kept in their own settings (never in a profile): `use` names
  // the profile's file and the exact command or log name.
  virtual bool UseAllowed(const std::string &use) = 0;
  virtual void RememberAllowed(const std::string &use) = 0;
};

} // namespace loomway
