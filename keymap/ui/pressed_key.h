// A Qt key event as the key panel and the PinPort Decoder read it: the virtual-key number and
// the modifiers held.
#pragma once

#include "terminal/shift_state.h"

class QKeyEvent;

namespace loomway {

struct TPressedKey {
  int KeyCode = 0; // 0 when the key has no virtual-key number
  TShiftState Modifiers = 0;
};

TPressedKey PressedKey(const QKeyEvent &event);

} // namespace loomway
