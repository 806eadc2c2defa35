#pragma once

#include <memory>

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

} // namespace loomway
