// Modifiers held with a key or a mouse button, as key events, the emulators and the key maps
// carry them. The key maps count their eight states differently (see ShiftStateIndex).
#pragma once

#include <cstdint>

namespace loomway {

using TShiftState = std::uint8_t;
// NOLINTBEGIN(readability-identifier-naming)
enum ShiftBits : TShiftState {
  ssShift = 0x01,
  ssAlt = 0x02,
  ssCtrl = 0x04,
};
// NOLINTEND(readability-identifier-naming)

} // namespace loomway
