#include "terminal/ui/virtual_keys.h"

#include <unordered_map>

namespace loomway {
namespace {

// Keys whose virtual-key number does not depend on the keypad flag. Shifted punctuation maps to
// the key that carries it on a US layout, since a virtual key names a key, not a character.
const std::unordered_map<int, int> &MainKeys() {
  static const std::unordered_map<int, int> table = {
      {Qt::Key_Backspace, 0x08},  {Qt::Key_Tab, 0x09},         {Qt::Key_Backtab, 0x09},
      {Qt::Key_Clear, 0x0C},      {Qt::Key_Return, 0x0D},      {Qt::Key_Enter, 0x0D},
      {Qt::Key_Shift, 0x10},      {Qt::Key_Control, 0x11},     {Qt::Key_Alt, 0x12},
      {Qt::Key_Pause, 0x13},      {Qt::Key_CapsLock, 0x14},    {Qt::Key_Escape, 0x1B},
      {Qt::Key_Space, 0x20},      {Qt::Key_PageUp, 0x21},      {Qt::Key_PageDown, 0x22},
      {Qt::Key_End, 0x23},        {Qt::Key_Home, 0x24},        {Qt::Key_Left, 0x25},
      {Qt::Key_Up, 0x26},         {Qt::Key_Right, 0x27},       {Qt::Key_Down, 0x28},
      {Qt::Key_Select, 0x29},     {Qt::Key_Printer, 0x2A},     {Qt::Key_Execute, 0x2B},
      {Qt::Key_Print, 0x2C},      {Qt::Key_Insert, 0x2D},      {Qt::Key_Delete, 0x2E},
      {Qt::Key_Help, 0x2F},       {Qt::Key_Meta, 0x5B},        {Qt::Key_Menu, 0x5D},
      {Qt::Key_NumLock, 0x90},    {Qt::Key_ScrollLock, 0x91},  {Qt::Key_Semicolon, 0xBA},
      {Qt::Key_Colon, 0xBA},      {Qt::Key_Equal, 0xBB},       {Qt::Key_Plus, 0xBB},
      {Qt::Key_Comma, 0xBC},      {Qt::Key_Less, 0xBC},        {Qt::Key_Minus, 0xBD},
      {Qt::Key_Underscore, 0xBD}, {Qt::Key_Period, 0xBE},      {Qt::Key_Greater, 0xBE},
      {Qt::Key_Slash, 0xBF},      {Qt::Key_Question, 0xBF},    {Qt::Key_QuoteLeft, 0xC0},
      {Qt::Key_AsciiTilde, 0xC0}, {Qt::Key_BracketLeft, 0xDB}, {Qt::Key_BraceLeft, 0xDB},
      {Qt::Key_Backslash, 0xDC},  {Qt::Key_Bar, 0xDC},         {Qt::Key_BracketRight, 0xDD},
      {Qt::Key_BraceRight, 0xDD}, {Qt::Key_Apostrophe, 0xDE},  {Qt::Key_QuoteDbl, 0xDE},
      {Qt::Key_Exclam, 0x31},     {Qt::Key_At, 0x32},          {Qt::Key_NumberSign, 0x33},
      {Qt::Key_Dollar, 0x34},     {Qt::Key_Percent, 0x35},     {Qt::Key_AsciiCircum, 0x36},
      {Qt::Key_Ampersand, 0x37},  {Qt::Key_Asterisk, 0x38},    {Qt::Key_ParenLeft, 0x39},
      {Qt::Key_ParenRight, 0x30},
  };
  return table;
}

// Keys of the numeric keypad that have their own virtual-key numbers.
const std::unordered_map<int, int> &KeypadKeys() {
  static const std::unordered_map<int, int> table = {
      {Qt::Key_Asterisk, 0x6A}, {Qt::Key_Plus, 0x6B},  {Qt::Key_Minus, 0x6D},
      {Qt::Key_Period, 0x6E},   {Qt::Key_Comma, 0x6E}, {Qt::Key_Slash, 0x6F},
      {Qt::Key_Delete, 0x2E},   {Qt::Key_Enter, 0x0D}, {Qt::Key_Return, 0x0D},
  };
  return table;
}

bool IsArrowBlockKey(int qtKey) {
  switch (qtKey) {
  case Qt::Key_Insert:
  case Qt::Key_Delete:
  case Qt::Key_Home:
  case Qt::Key_End:
  case Qt::Key_PageUp:
  case Qt::Key_PageDown:
  case Qt::Key_Left:
  case Qt::Key_Up:
  case Qt::Key_Right:
  case Qt::Key_Down: return true;
  default: return false;
  }
}

} // namespace

VirtualKey VirtualKeyFromQt(int qtKey, Qt::KeyboardModifiers mods) {
  const bool keypad = mods.testFlag(Qt::KeypadModifier);
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
    return {qtKey, false};
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
    return {keypad ? 0x60 + (qtKey - Qt::Key_0) : qtKey, false};
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
    return {0x70 + (qtKey - Qt::Key_F1), false};
  if (keypad) {
    // Keypad Enter and "/" are the extended keys of the keypad; its navigation keys (NumLock
    // off) are not, which is how they are told from the arrow block.
    auto found = KeypadKeys().find(qtKey);
    if (found != KeypadKeys().end())
      return {found->second, qtKey == Qt::Key_Enter || qtKey == Qt::Key_Return || qtKey == Qt::Key_Slash};
  }
  auto found = MainKeys().find(qtKey);
  if (found == MainKeys().end())
    return {};
  return {found->second, !keypad && IsArrowBlockKey(qtKey)};
}

VirtualKey VirtualKeyFromEvent(const QKeyEvent &event) {
  // X sends Ctrl+Pause as the keysym Break, which Qt reports as no key at all: read the keysym.
  constexpr quint32 kXkBreak = 0xFF6B, kXkPause = 0xFF13;
  if ((event.key() == 0 || event.key() == Qt::Key_unknown) &&
      (event.nativeVirtualKey() == kXkBreak || event.nativeVirtualKey() == kXkPause))
    return VirtualKeyFromQt(Qt::Key_Pause, event.modifiers());
  return VirtualKeyFromQt(event.key(), event.modifiers());
}

TShiftState ShiftStateFromQt(Qt::KeyboardModifiers mods) {
  TShiftState state = 0;
  if (mods.testFlag(Qt::ShiftModifier))
    state |= ssShift;
  if (mods.testFlag(Qt::AltModifier))
    state |= ssAlt;
  if (mods.testFlag(Qt::ControlModifier))
    state |= ssCtrl;
  return state;
}

uint16_t EmulatorKeyCode(VirtualKey key, bool autoRepeat) {
  int code = key.code;
  if (!key.extended) {
    switch (code) {
    case 0x0C: code = 0x65; break; // clear -> keypad 5
    case 0x21: code = 0x69; break; // page up -> keypad 9
    case 0x22: code = 0x63; break; // page down -> keypad 3
    case 0x23: code = 0x61; break; // end -> keypad 1
    case 0x24: code = 0x67; break; // home -> keypad 7
    case 0x25: code = 0x64; break; // left -> keypad 4
    case 0x26: code = 0x68; break; // up -> keypad 8
    case 0x27: code = 0x66; break; // right -> keypad 6
    case 0x28: code = 0x62; break; // down -> keypad 2
    case 0x2D: code = 0x60; break; // insert -> keypad 0
    case 0x2E: code = 0x6E; break; // delete -> keypad decimal point
    default: break;
    }
  } else if (code == 0x0D) {
    code = 0x2B; // keypad Enter is the VT100 keypad's ENTER
  }
  if (autoRepeat)
    code |= 0x8000;
  return static_cast<uint16_t>(code);
}

int TypedCharFromEvent(const QKeyEvent &event) {
  const auto mods = event.modifiers();
  const bool ctrl = mods.testFlag(Qt::ControlModifier);
  // Alt with a key is a menu accelerator on a PC and types nothing.
  if (mods.testFlag(Qt::AltModifier) && !ctrl)
    return -1;
  const int key = event.key();
  switch (key) {
  case Qt::Key_Return:
  case Qt::Key_Enter: return ctrl ? 0x0A : 0x0D;
  case Qt::Key_Backspace: return ctrl ? 0x7F : 0x08;
  case Qt::Key_Tab:
  case Qt::Key_Backtab: return 0x09;
  case Qt::Key_Escape: return 0x1B;
  case Qt::Key_Delete: return -1; // a PC's Delete key types nothing; it travels as a key only
  default: break;
  }
  if (ctrl && key >= Qt::Key_At && key <= Qt::Key_Underscore)
    return key - Qt::Key_At; // Ctrl+A .. Ctrl+Z, Ctrl+[ ... as control codes
  const QString text = event.text();
  if (text.isEmpty())
    return -1;
  const QList<uint> points = text.toUcs4();
  return points.isEmpty() || points.front() > 0x10FFFF ? -1 : static_cast<int>(points.front());
}

bool IsModifierKey(int qtKey) {
  switch (qtKey) {
  case Qt::Key_Shift:
  case Qt::Key_Control:
  case Qt::Key_Alt:
  case Qt::Key_Meta:
  case Qt::Key_AltGr: return true;
  default: return false;
  }
}

} // namespace loomway
