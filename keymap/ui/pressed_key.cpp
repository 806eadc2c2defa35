#include "keymap/ui/pressed_key.h"

#include "terminal/ui/virtual_keys.h"

namespace loomway {

TPressedKey PressedKey(const QKeyEvent &event) {
  TPressedKey key;
  key.KeyCode = VirtualKeyFromEvent(event).code;
  const Qt::KeyboardModifiers held = event.modifiers();
  if (held.testFlag(Qt::AltModifier))
    key.Modifiers |= 1;
  if (held.testFlag(Qt::ShiftModifier))
    key.Modifiers |= 2;
  if (held.testFlag(Qt::ControlModifier))
    key.Modifiers |= 4;
  return key;
}

} // namespace loomway
