// A Qt key event as the key panel and the PinPort Decoder read it: the virtual-key number and
// the modifiers held, weighted as ShiftStateIndex weighs them (Alt 1, Shift 2, Ctrl 4).
#pragma once

class QKeyEvent;

namespace loomway {

struct TPressedKey {
  int KeyCode = 0; // 0 when the key has no virtual-key number
  unsigned Modifiers = 0;
};

TPressedKey PressedKey(const QKeyEvent &event);

} // namespace loomway
