#pragma once

#include <memory>
#include <string>

#include "terminal/personality.h"
#include "text/host_charset.h"

namespace loomway {

class TIpTerminalEmulator;

// The main window's VT100 emulator, set up as the form sets it. Kept behind this small door so
// the window's own code needs none of the emulator's headers.
struct TFormEmulatorDeleter {
  void operator()(TIpTerminalEmulator *emulator) const;
};
using TFormEmulator = std::unique_ptr<TIpTerminalEmulator, TFormEmulatorDeleter>;

TFormEmulator CreateFormEmulator();
// The emulator's KeyHandled mark.
void SetKeyHandled(TIpTerminalEmulator &emulator, bool handled);
bool KeyHandled(TIpTerminalEmulator &emulator);
// How the emulator shows the host's upper bytes.
void SetHostCharSet(TIpTerminalEmulator &emulator, THostCharSet charSet);
// Which terminal the emulator is.
void SetPersonality(TIpTerminalEmulator &emulator, TTerminalPersonality personality);
// Takes what the emulator's VT100 translation gave the last key-down (kept, not sent).
std::string TakeHookedKeyBytes(TIpTerminalEmulator &emulator);

} // namespace loomway
