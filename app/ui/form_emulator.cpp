#include "app/ui/form_emulator.h"

#include <utility>

#include "terminal/vt100_emulator_ex.h"

namespace loomway {

namespace {
// The form's colour tables.
constexpr const char *kColors = "Black=$0; Red=$80; Green=$8000; Yellow=$8080; Blue=$800000; "
                                "Magenta=$800080; Cyan=$808000; White=$C0C0C0; ";
constexpr const char *kBoldColors = "Black=$808080; Red=$8080FF; Green=$80FF80; "
                                    "Yellow=$80FFFF; Blue=$FF8080; Magenta=$FF80FF; "
                                    "Cyan=$FFFF80; White=$FFFFFF; ";
} // namespace

void TFormEmulatorDeleter::operator()(TIpTerminalEmulator *emulator) const {
  delete emulator;
}

TFormEmulator CreateFormEmulator() {
  auto emulator = std::make_unique<TIpVT100EmulatorEx>();
  emulator->TelnetTermType = "vt100";
  emulator->Answerback = "Loomway";
  emulator->DisplayUpperASCII = false;
  // Keys go on to the window's own key handling, which sends them to the host.
  emulator->HandleHookedKeys = true;
  emulator->SetForeColorsStr(kColors);
  emulator->SetBackColorsStr(kColors);
  emulator->SetBoldColorsStr(kBoldColors);
  return TFormEmulator(emulator.release());
}

void SetKeyHandled(TIpTerminalEmulator &emulator, bool handled) {
  static_cast<TIpVT100EmulatorEx &>(emulator).KeyHandled = handled;
}

bool KeyHandled(TIpTerminalEmulator &emulator) {
  return static_cast<TIpVT100EmulatorEx &>(emulator).KeyHandled;
}

void SetHostCharSet(TIpTerminalEmulator &emulator, THostCharSet charSet) {
  static_cast<TIpVT100EmulatorEx &>(emulator).HostCharSet = charSet;
}

std::string TakeHookedKeyBytes(TIpTerminalEmulator &emulator) {
  return std::exchange(static_cast<TIpVT100EmulatorEx &>(emulator).HookedKeyBytes, std::string());
}

} // namespace loomway
