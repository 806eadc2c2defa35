#include "terminal/vt100_emulator.h"

#include <cstdio>

namespace loomway {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  return -1;
}

} // namespace

void TIpVT100Emulator::KeyDown(std::uint16_t &key, TShiftState shift) {
  TranslateKey(key, shift);
}

void TIpVT100Emulator::TranslateKey(std::uint16_t &key, TShiftState shift) {
  if ((key & kKeyRepeatBit) != 0) {
    if (!modes_.AutoRepeat) {
      key = 0; // the repeat is swallowed
      return;
    }
    key &= static_cast<std::uint16_t>(~kKeyRepeatBit);
  }
  const bool numLock = key == 0x90;
  char code[16];
  std::snprintf(code, sizeof code, "\\x%02X", key);
  const std::string name = keyboardMap_.GetValue(code);
  if (name.empty()) {
    return;
  }
  std::string binding = name;
  if ((shift & ssAlt) != 0) {
    binding.insert(0, "alt+");
  }
  if ((shift & ssCtrl) != 0) {
    binding.insert(0, "ctrl+");
  }
  if ((shift & ssShift) != 0) {
    binding.insert(0, "shift+");
  }
  std::string vtKey = keyboardMap_.GetValue(binding);
  if (vtKey.empty()) {
    return;
  }
  // A final "c" (cursor key) or "k" (keypad key) becomes the digit of the current mode.
  char &last = vtKey.back();
  if (last == 'c') {
    last = parser_.VT52() ? '0' : modes_.CursorKeysApp ? '2' : '1';
  } else if (last == 'k') {
    last = parser_.VT52() ? (modes_.KeypadApp ? '4' : '3') : (modes_.KeypadApp ? '6' : '5');
  }
  const std::string sequence = keyboardMap_.GetValue(vtKey);
  if (sequence.empty()) {
    return;
  }
  SendSequence(sequence);
  key = 0;
  if (numLock && terminal_ != nullptr) {
    terminal_->ToggleNumLock(); // Num Lock is PF1 here; the PC's toggle stays as it was
  }
}

// Sends a sequence text of the keyboard map: "\e" is ESC, "\x" and two hex digits a byte.
// Nothing after an escape is echoed locally.
void TIpVT100Emulator::SendSequence(std::string_view text) {
  bool escapeSent = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c != '\\') {
      SendChar(static_cast<std::uint8_t>(c), !escapeSent);
      ++i;
      continue;
    }
    if (i + 1 == text.size()) {
      break; // a backslash at the very end sends nothing
    }
    const char next = text[i + 1];
    if (next == 'e') {
      SendChar(0x1B, false);
      escapeSent = true;
      i += 2;
    } else if (next == 'x' && i + 3 < text.size()) {
      const int hi = HexDigit(text[i + 2]);
      const int lo = HexDigit(text[i + 3]);
      const auto byte = static_cast<std::uint8_t>(hi < 0 || lo < 0 ? '?' : hi * 16 + lo);
      if (byte == 13) {
        SendChar(13, true);
        if (buffer_->UseNewLineMode()) {
          SendChar(10, true);
        }
      } else if (byte == 27) {
        SendChar(27, false);
        escapeSent = true;
      } else {
        SendChar(byte, !escapeSent);
      }
      i += 4;
    } else {
      SendChar('\\', true);
      SendChar(static_cast<std::uint8_t>(next), true);
      i += 2;
    }
  }
}

void TIpVT100Emulator::KeyPress(std::uint8_t &ch) {
  SendChar(ch, true);
  if (ch == 13 && buffer_->UseNewLineMode()) {
    SendChar(10, true);
  }
}

} // namespace loomway
