// What the session core needs of the main window's widgets. The Qt window implements it; tests
// use a recording fake. Every method is called on the window thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bridge/bridge_view.h"

namespace loomway {

// Activity lamp colours, 0x00BBGGRR. kLampFace stands for the panel's face colour (the lamp
// is off); it is neither of the two blink colours, so the first chunk always turns it green.
inline constexpr std::uint32_t kLampGreen = 0xC0DCC0;
inline constexpr std::uint32_t kLampSilver = 0xC0C0C0;
inline constexpr std::uint32_t kLampFace = 0xFF00000F;

// The answer to the capture file's "file exists" question.
enum class TCaptureAnswer { Yes, No, Cancel };

// The bridge's part (status text, focus, shrinking, messages, the editor's start, event
// handling) is TBridgeView's.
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

  // A print job was added to the session's list or its outcome came back.
  virtual void PrintJobsChanged() {}
  // The clipboard's text (UTF-8), for the paste shortcuts; and text (UTF-8) put on it.
  virtual std::string ClipboardText() = 0;
  virtual void CopyToClipboard(const std::string &text) = 0;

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
