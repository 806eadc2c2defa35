#include "keymap/key_notation.h"

#include "platform/text_file.h"
#include "text/text_case.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

namespace loomway {

namespace {

constexpr std::string_view kKeyMapMark = "KEYMAP_EX-";

std::string ReplaceFirst(std::string text, std::string_view find, std::string_view by, bool ignoreCase) {
  const std::size_t at = ignoreCase ? FindText(text, find) : text.find(find);
  if (at != std::string::npos)
    text.replace(at, find.size(), by);
  return text;
}

// Blanks and control bytes, as a line read from a file may carry them.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ')
    text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
    text.remove_suffix(1);
  return text;
}

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string ThreeDigits(long value) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "%03ld", value);
  return digits;
}

std::string EscapedByte(unsigned char byte) {
  return "#$" + ThreeDigits(byte);
}

// Key names as a US keyboard layout shows them, for the codes that have no fixed name.
// The keypad operators carry "Num" so that they do not read back as the main keys.
std::string_view LayoutKeyName(int keyCode) {
  switch (keyCode) {
  case 12: return "Num 5";
  case 16: return "Shift";
  case 17: return "Ctrl";
  case 18: return "Alt";
  case 19: return "Pause";
  case 20: return "Caps Lock";
  case 44: return "Prnt Scrn";
  case 91: return "Left Windows";
  case 92: return "Right Windows";
  case 93: return "Application";
  case 106: return "Num *";
  case 107: return "Num +";
  case 109: return "Num -";
  case 110: return "Num Del";
  case 111: return "Num /";
  case 144: return "Num Lock";
  case 145: return "Scroll Lock";
  case 186: return ";";
  case 187: return "=";
  case 188: return ",";
  case 189: return "-";
  case 190: return ".";
  case 191: return "/";
  case 192: return "`";
  case 219: return "[";
  case 220: return "\\";
  case 221: return "]";
  case 222: return "'";
  default: return {};
  }
}

// Strips the modifier prefixes off a key name and returns what is left.
std::string_view StripModifiers(std::string_view name, TShiftState &modifiers) {
  for (;;) {
    if (StartsWithText(name, "Shift+")) {
      modifiers |= ssShift;
      name.remove_prefix(6);
    } else if (StartsWithText(name, "Ctrl+")) {
      modifiers |= ssCtrl;
      name.remove_prefix(5);
    } else if (StartsWithText(name, "^")) {
      modifiers |= ssCtrl;
      name.remove_prefix(1);
    } else if (StartsWithText(name, "Alt+")) {
      modifiers |= ssAlt;
      name.remove_prefix(4);
    } else {
      return name;
    }
  }
}

} // namespace

const std::string &TKeyMapTable::Lookup(int keyCode, int stateIndex) const {
  static const std::string kUnbound;
  if (keyCode < 1 || keyCode > kKeyCodeCount || stateIndex < 0 || stateIndex >= kShiftStateCount)
    return kUnbound;
  return At(keyCode, stateIndex);
}

int ShiftStateIndex(TShiftState modifiers) {
  return ((modifiers & ssAlt) ? 1 : 0) | ((modifiers & ssShift) ? 2 : 0) | ((modifiers & ssCtrl) ? 4 : 0);
}

TShiftState ShiftStateOfIndex(int index) {
  return static_cast<TShiftState>(((index & 1) ? ssAlt : 0) | ((index & 2) ? ssShift : 0) |
                                  ((index & 4) ? ssCtrl : 0));
}

std::string KeyOwnName(int keyCode) {
  static constexpr std::string_view kNavigation[] = {"Space", "PgUp", "PgDn",  "End", "Home",
                                                     "Left",  "Up",   "Right", "Down"};
  switch (keyCode) {
  case 8: return "BkSp";
  case 9: return "Tab";
  case 13: return "Enter";
  case 27: return "Esc";
  case 45: return "Ins";
  case 46: return "Del";
  default: break;
  }
  if (keyCode >= 32 && keyCode <= 40)
    return std::string(kNavigation[keyCode - 32]);
  if ((keyCode >= 48 && keyCode <= 57) || (keyCode >= 65 && keyCode <= 90))
    return std::string(1, static_cast<char>(keyCode));
  if (keyCode >= 96 && keyCode <= 105)
    return std::string(1, static_cast<char>('0' + keyCode - 96));
  if (keyCode >= 112 && keyCode <= 135)
    return "F" + std::to_string(keyCode - 111);
  return std::string(LayoutKeyName(keyCode));
}

std::string KeyName(int keyCode, TShiftState modifiers) {
  std::string name = KeyOwnName(keyCode);
  if (name.empty())
    return name;
  std::string prefix;
  if (modifiers & ssShift)
    prefix += "Shift+";
  if (modifiers & ssCtrl)
    prefix += "Ctrl+";
  if (modifiers & ssAlt)
    prefix += "Alt+";
  return prefix + name;
}

TKeyChord KeyFromName(std::string_view name) {
  TKeyChord chord;
  const std::string_view rest = StripModifiers(name, chord.Modifiers);
  if (rest.empty())
    return {};
  // The names made once: an import looks up every line's key.
  static const std::array<std::string, kKeyCodeCount + 1> names = [] {
    std::array<std::string, kKeyCodeCount + 1> made;
    for (int code = 8; code <= kKeyCodeCount; ++code)
      made[static_cast<std::size_t>(code)] = KeyOwnName(code);
    return made;
  }();
  for (int code = 8; code <= kKeyCodeCount; ++code) {
    if (SameText(names[static_cast<std::size_t>(code)], rest)) {
      chord.KeyCode = code;
      return chord;
    }
  }
  return {};
}

void ClearKeyMap(TKeyMapTable &table) {
  for (auto &row : table.Entries)
    row.fill(std::string());
}

std::string KeyMapToText(const TKeyMapTable &table) {
  std::string text;
  for (int code = 1; code <= kKeyCodeCount; ++code)
    for (int state = 0; state < kShiftStateCount; ++state)
      if (const std::string &entry = table.At(code, state); !entry.empty())
        text += std::string(kKeyMapMark) + KeyName(code, ShiftStateOfIndex(state)) + "=" +
                EncodeSequence(entry) + "\r\n";
  return text;
}

void LoadKeyMapText(TKeyMapTable &table, std::string_view text) {
  ClearKeyMap(table);
  for (const std::string &line : SplitLines(text)) {
    const std::size_t lineEquals = line.find('=');
    if (line.size() <= kKeyMapMark.size() || lineEquals == std::string::npos)
      continue; // names no key, or binds nothing
    const std::string_view rest = std::string_view(line).substr(kKeyMapMark.size());
    const std::size_t restEquals = rest.find('=');
    const std::string_view name = Trim(rest.substr(0, restEquals));
    TKeyChord chord = KeyFromName(name);
    std::size_t valueStart = lineEquals + 1;
    // The key named "=" leaves only its modifiers before the first "="; its line reads
    // "KEYMAP_EX-Shift+==...", so the sequence starts after the second "=".
    TShiftState ignored = 0;
    if (chord.KeyCode == 0 && StripModifiers(name, ignored).empty() && restEquals != std::string_view::npos &&
        lineEquals == kKeyMapMark.size() + restEquals && valueStart < line.size() &&
        line[valueStart] == '=') {
      chord = KeyFromName(std::string(name) + "=");
      ++valueStart;
    }
    if (chord.KeyCode != 0)
      table.At(chord.KeyCode, ShiftStateIndex(chord.Modifiers)) =
          DecodeSequence(std::string_view(line).substr(valueStart));
  }
}

std::string_view BoundKeyBytes(std::string_view entry) {
  return entry == kNullBinding ? std::string_view("\0", 1) : entry;
}

std::string EncodeSequence(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 32 && byte <= 125)
      text.push_back(c);
    else
      text += EscapedByte(byte);
  }
  return text;
}

std::string DecodeSequence(std::string_view text) {
  if (text == "#$000")
    return std::string(kNullBinding);
  // One pass, with the same result as replacing the first "#$" escape again and again: the
  // decoded byte goes back in front of the unread text, so an escape it forms is decoded too.
  std::string out;
  out.reserve(text.size());
  std::size_t next = 0;
  int pending = -1;
  const auto read = [&]() -> int {
    if (pending >= 0)
      return std::exchange(pending, -1);
    return next < text.size() ? static_cast<unsigned char>(text[next++]) : -1;
  };
  for (int c = read(); c >= 0; c = read()) {
    if (c != '$' || out.empty() || out.back() != '#') {
      out.push_back(static_cast<char>(c));
      continue;
    }
    out.pop_back();
    const std::string_view digits = text.substr(next, 3);
    next += digits.size();
    pending = AllDigits(digits) ? std::stoi(std::string(digits)) & 0xFF : '?';
  }
  return out;
}

std::string SequenceToDisplay(std::string_view bytes) {
  std::string text;
  for (const char c : DecodeSequence(bytes)) {
    const auto byte = static_cast<unsigned char>(c);
    switch (byte) {
    case 0: text += "<NULL>"; break;
    case 8: text += "<DEL>"; break;
    case 9: text += "<TAB>"; break;
    case 10: text += "<LF>"; break;
    case 13: text += "<CR>"; break;
    case 27: text += "<ESC>"; break;
    default:
      if (byte >= 32 && byte <= 126)
        text.push_back(c);
      else
        text += "<" + std::to_string(byte) + ">";
    }
  }
  text = ReplaceFirst(std::move(text), "C+", "Ctrl+", false);
  text = ReplaceFirst(std::move(text), "S+", "Shift+", false);
  return ReplaceFirst(std::move(text), "A+", "Alt+", false);
}

std::string DisplayToSequence(std::string_view typed) {
  std::string text = ReplaceFirst(std::string(typed), "Ctrl+", "<Ctrl>+", true);
  text = ReplaceFirst(std::move(text), "Shift+", "<Shift>+", true);
  text = ReplaceFirst(std::move(text), "Alt+", "<Alt>+", true);

  struct Named {
    std::string_view Name;
    std::string_view Stored;
    bool IgnoreCase;
  };
  static constexpr Named kNames[] = {
      {"NULL", "#$000", false}, {"DEL", "#$008", false}, {"TAB", "#$009", false},
      {"LF", "#$010", false},   {"CR", "#$013", false},  {"ESC", "#$027", false},
      {"CTRL", "C", true},      {"SHIFT", "S", true},    {"ALT", "A", true},
  };
  std::string stored;
  std::string name;
  bool inName = false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte >= 127) {
      if (!inName)
        stored += EscapedByte(byte);
    } else if (c == '<') {
      name.clear();
      inName = true;
    } else if (c == '>' && inName) {
      inName = false;
      // A number too long for a 32-bit value is no number, and so no known name either.
      if (AllDigits(name) && name.size() <= 10 && std::stol(name) <= 0x7FFFFFFF) {
        stored += "#$" + ThreeDigits(std::stol(name));
        continue;
      }
      for (const Named &known : kNames)
        if (known.IgnoreCase ? SameText(name, known.Name) : name == known.Name)
          stored += known.Stored;
    } else if (inName) {
      name.push_back(c);
    } else {
      stored.push_back(c);
    }
  }
  return stored;
}

} // namespace loomway
