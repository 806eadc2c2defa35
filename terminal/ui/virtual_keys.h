#pragma once

#include "terminal/shift_state.h"

#include <QKeyEvent>
#include <cstdint>

namespace loomway {

// Profiles, key names and the emulators' key tables speak Windows virtual-key numbers; this is
// where a Qt key event becomes one.
struct VirtualKey {
  int code = 0;          // 1..255, 0 when the key has no virtual-key number
  bool extended = false; // the arrow block, keypad Enter and keypad "/"; keypad keys are not
};

VirtualKey VirtualKeyFromQt(int qtKey, Qt::KeyboardModifiers mods);
VirtualKey VirtualKeyFromEvent(const QKeyEvent &event);
TShiftState ShiftStateFromQt(Qt::KeyboardModifiers mods);

// The code the emulator sees: a keypad navigation key (NumLock off) becomes its keypad digit,
// keypad Enter becomes VK_EXECUTE, and an auto-repeat is marked with bit 15.
uint16_t EmulatorKeyCode(VirtualKey key, bool autoRepeat);

// The character a key types, as a code point, or -1 when it types none (what the key-press event
// carries). Control keys give their control codes as a PC keyboard does.
int TypedCharFromEvent(const QKeyEvent &event);

bool IsModifierKey(int qtKey);

} // namespace loomway
