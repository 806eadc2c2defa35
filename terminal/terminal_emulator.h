// The contract between a terminal control and the emulator that interprets the host's bytes,
// owns the screen buffer, turns keys into bytes and paints the buffer on the control's canvas.
// A terminal and an emulator are linked one to one through a process-wide list of pairs.
#pragma once

#include "terminal/personality.h"
#include "terminal/terminal_buffer.h"
#include "terminal/terminal_control.h"

#include "terminal/shift_state.h"
#include <cstddef>

#include <cstdint>
#include <memory>
#include <string>

namespace loomway {

class TIpCharSetMapping;

// Bit 15 of a key code: the control reports an automatic repeat of a held key.
inline constexpr std::uint16_t kKeyRepeatBit = 0x8000;

// Cursor and rendition saved by DECSC: the position counts from the screen's top-left cell
// whatever the addressing mode, which is saved with it. Until the first DECSC, Saved is false and
// a restore goes home with the buffer's default rendition.
struct TSavedCursor {
  bool Saved = false;
  std::uint8_t Attr = 0;
  TColor BackColor = 0;
  int CharSet = 0;
  int Col = 1;
  TColor ForeColor = 0;
  int Row = 1;
  bool OriginMode = false;
};

class TIpTerminalEmulator {
public:
  TIpTerminalEmulator(const TIpTerminalEmulator &) = delete;
  TIpTerminalEmulator &operator=(const TIpTerminalEmulator &) = delete;
  virtual ~TIpTerminalEmulator();

  TTerminalControl *Terminal() const { return terminal_; }
  TIpTerminalBuffer &Buffer() { return *buffer_; }
  const TIpTerminalBuffer &Buffer() const { return *buffer_; }

  // Names the terminal type for telnet negotiation; only held here.
  std::string TelnetTermType;

  virtual bool NeedsUpdate();
  virtual void SetTerminal(TTerminalControl *value);
  virtual void ClearScreen() {}
  virtual void ClearAll() {}
  // Sends one byte to the host link; with echo allowed and a half-duplex terminal it is also
  // shown locally.
  virtual void SendChar(std::uint8_t ch, bool echoAllowed);
  virtual void BlinkPaint(bool) {}
  virtual bool HasBlinkingText() { return false; }
  // Sets key to 0 when the emulator consumed it.
  virtual void KeyDown(std::uint16_t &, TShiftState) {}
  virtual void KeyPress(std::uint8_t &) {}
  // Paints what changed since the last paint; answers false.
  virtual bool LazyPaint() { return false; }
  // Paints the cells under the canvas's clip rectangle.
  virtual void Paint() {}
  virtual void ProcessBlock(const std::uint8_t *, std::size_t) {}
  // The control's font changed.
  virtual void FontChanged() {}
  // The terminal the emulator is, whose codes the printer port looks for.
  virtual TTerminalPersonality Personality() const { return TTerminalPersonality::Vt100; }
  // The character-set map whose fonts the control measures cells for; none for the TTY.
  virtual const TIpCharSetMapping *CharSetMap() const { return nullptr; }

  // The linked terminal is being destroyed: forget it without calling it.
  void TerminalDestroyed(TTerminalControl *terminal);
  // For the control's own fallback emulator: paints on and sends through terminal without
  // being linked to it, so the control can still report no attached emulator.
  void UseAsFallbackFor(TTerminalControl *terminal) { terminal_ = terminal; }

protected:
  explicit TIpTerminalEmulator(std::string telnetTermType);
  // Forwards the buffer's cursor-moved event to the terminal.
  void HookCursorMoved();

  std::unique_ptr<TIpTerminalBuffer> buffer_;
  TTerminalControl *terminal_ = nullptr;
  TSavedCursor SavedCursor;
};

// The process-wide (terminal, emulator) pairs.
void LinkTerminal(TTerminalControl *terminal, TIpTerminalEmulator *emulator);
void UnlinkTerminal(TTerminalControl *terminal, bool notify);
bool IsLinked(const TTerminalControl *terminal, const TIpTerminalEmulator *emulator);

// Brightens each of red, green and blue by 128, capped at 255: the bold colour of a colour.
constexpr TColor Brighten(TColor c) {
  TColor out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    TColor v = ((c >> shift) & 0xFF) + 128;
    out |= (v > 255 ? 255 : v) << shift;
  }
  return out;
}

} // namespace loomway
