/*
 * Reads a Qt key event as the virtual-key number and modifier set the panels compare against.
 */
#include "keymap/ui/pressed_key.h"

#include "terminal/ui/virtual_keys.h"

namespace loomway {

TPressedKey PressedKey(const QKeyEvent &event) {
  TPressedKey key;
  key.KeyCode = VirtualKeyFromEvent(event).code;
  key.Modifiers = ShiftStateFromQt(event.modifiers());
  return key;
}

} // namespace loomway
