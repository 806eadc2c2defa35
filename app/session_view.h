// What the session core needs of the main window's widgets. The Qt window implements it; tests
// use a recording fake. Every method is called on the window thread, except WriteString.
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
};

} // namespace loomway
