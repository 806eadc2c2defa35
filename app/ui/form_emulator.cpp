/*
 * Keeps the VT100 emulator behind its TIpTerminalEmulator base. CreateFormEmulator builds it and
 * sets it up, and each helper reaches the emulator's extra fields through a static_cast.
 */
#include "app/ui/form_emulator.h"

#include <utility>

#include "terminal/vt100_emulator_ex.h"

namespace loomway {

void TFormEmulatorDeleter::operator()(TIpTerminalEmulator *emulator) const {
  // The deleter is defined here, where the emulator's headers are included.
  delete emulator;
}

TFormEmulator CreateFormEmulator() {
  auto emulator = std::make_unique<TIpVT100EmulatorEx>();
  SetUpProgramEmulator(*emulator);
  // release runs only after the setup has returned, so if the setup throws, the unique_ptr still
  // frees the emulator.
  return TFormEmulator(emulator.release());
}

void SetKeyHandled(TIpTerminalEmulator &emulator, bool handled) {
  // Every helper expects an emulator made by CreateFormEmulator, because static_cast does not
  // check the type.
  static_cast<TIpVT100EmulatorEx &>(emulator).KeyHandled = handled;
}

bool KeyHandled(TIpTerminalEmulator &emulator) {
  return static_cast<TIpVT100EmulatorEx &>(emulator).KeyHandled;
}

void SetHostCharSet(TIpTerminalEmulator &emulator, THostCharSet charSet) {
  static_cast<TIpVT100EmulatorEx &>(emulator).HostCharSet = charSet;
}

void SetPersonality(TIpTerminalEmulator &emulator, TTerminalPersonality personality) {
  UsePersonality(static_cast<TIpVT100EmulatorEx &>(emulator), personality);
}

std::string TakeHookedKeyBytes(TIpTerminalEmulator &emulator) {
  // The field is left empty, so a second call with no new key returns "".
  return std::exchange(static_cast<TIpVT100EmulatorEx &>(emulator).HookedKeyBytes, std::string());
}

} // namespace loomway
