// Key bindings as text: key names, the key-map table, the stored form of a bound sequence in
// "KEYMAP_EX-" lines, and the form a sequence is shown and typed in.
//
// Key codes are the virtual-key numbers that profiles and the key panel use (8 backspace,
// 13 enter, 33..40 paging and arrows, 48..57 digits, 65..90 letters, 96..105 keypad digits,
// 112..135 F1..F24, 186..222 punctuation).
#pragma once

#include "terminal/shift_state.h"

#include <array>
#include <string>
#include <string_view>

namespace loomway {

inline constexpr int kKeyCodeCount = 255;
inline constexpr int kShiftStateCount = 8;

// The table column of a set of modifiers: Alt 1 + Shift 2 + Ctrl 4, 0 to 7.
int ShiftStateIndex(TShiftState modifiers);
// The modifiers of an index 0 to 7.
TShiftState ShiftStateOfIndex(int index);

// Byte strings for key codes 1 to 255 by the 8 modifier states; empty means not bound.
struct TKeyMapTable {
  std::array<std::array<std::string, kShiftStateCount>, kKeyCodeCount> Entries;

  // Key code 1 to 255, state index 0 to 7; out of range is a programming error (throws).
  std::string &At(int keyCode, int stateIndex) { return Entries.at(keyCode - 1).at(stateIndex); }
  const std::string &At(int keyCode, int stateIndex) const { return Entries.at(keyCode - 1).at(stateIndex); }
  // For keys that come from outside (the key path): an unknown code or state is not bound.
  const std::string &Lookup(int keyCode, int stateIndex) const;
};

// A key code and its modifiers, as read back from a key name.
struct TKeyChord {
  int KeyCode = 0; // 0: no key
  TShiftState Modifiers = 0;
};

// The key's own name without modifiers; empty for codes that name no key.
std::string KeyOwnName(int keyCode);
// "Shift+", "Ctrl+", "Alt+" for the modifiers held, in that order, then the key's own name;
// empty as a whole when the key has no name.
std::string KeyName(int keyCode, TShiftState modifiers);
// The reverse: prefixes "Shift+", "Ctrl+" or "^", "Alt+" in any order and case, then the
// first key code from 8 on whose own name matches the rest without regard to case.
TKeyChord KeyFromName(std::string_view name);

void ClearKeyMap(TKeyMapTable &table);
// One "KEYMAP_EX-" line, ending in CR LF, per bound entry, by key code then state index.
std::string KeyMapToText(const TKeyMapTable &table);
// Replaces the table by the bindings of the text's lines; lines that name no key are skipped.
void LoadKeyMapText(TKeyMapTable &table, std::string_view text);

// How a table holds a binding of the NUL byte alone (DecodeSequence gives it for "#$000").
inline constexpr std::string_view kNullBinding = "{null}";
// The bytes a bound key sends: its entry, with a binding of the NUL byte alone sent as that byte.
std::string_view BoundKeyBytes(std::string_view entry);

// Stored form: bytes 32 to 125 stand for themselves, every other byte is "#$" and three
// decimal digits.
std::string EncodeSequence(std::string_view bytes);
// "#$" and up to three digits become that byte (low 8 bits); an unreadable escape becomes
// "?". "#$000" alone is held as "{null}".
std::string DecodeSequence(std::string_view text);

// The Key Sequence box's form: <ESC>, <CR>, <13> and the like for the bytes that cannot be
// shown, and "Ctrl+", "Shift+", "Alt+" for the letter pairs C+, S+, A+.
std::string SequenceToDisplay(std::string_view stored);
// The stored form of a typed sequence (pass it through DecodeSequence for the bytes).
std::string DisplayToSequence(std::string_view text);

} // namespace loomway
