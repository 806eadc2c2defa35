#include "terminal/vt100_emulator_ex.h"

#include "terminal/ascii_terminal.h"

#include <cstdio>
#include <limits>

namespace loomway {

namespace {

// Characters a colour text may use; everything else (blanks included) is dropped.
constexpr std::string_view kColorTextChars = ";=$1234567890ABCDEFabcdeflkrdgnbtloywumhiLKRDGNBTOYWUMHI";

// A decimal number, or a hexadecimal one after "$".
bool ParseColorValue(std::string_view s, TColor &out) {
  const bool hex = !s.empty() && s[0] == '$';
  if (hex) {
    s.remove_prefix(1);
  }
  if (s.empty() || s.size() > (hex ? 8u : 10u)) {
    return false;
  }
  std::uint64_t v = 0;
  for (char c : s) {
    int d = -1;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (hex && c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    }
    if (d < 0) {
      return false;
    }
    v = v * (hex ? 16 : 10) + static_cast<std::uint64_t>(d);
  }
  if (!hex && v > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    return false;
  }
  out = static_cast<TColor>(v);
  return true;
}

} // namespace

TColorTable BrightenedTable(const TColorTable &colors) {
  TColorTable out{};
  for (std::size_t i = 0; i < colors.size(); ++i) {
    out[i] = Brighten(colors[i]);
  }
  return out;
}

std::string ColorTableToText(const TColorTable &colors) {
  std::string text;
  char hex[16];
  for (std::size_t i = 0; i < colors.size(); ++i) {
    std::snprintf(hex, sizeof hex, "%X", colors[i]);
    text.append(kColorNames[i]).append("=$").append(hex).append("; ");
  }
  return text;
}

void ColorTableFromText(TColorTable &colors, std::string_view input, const TColorTable &defaults) {
  std::string text;
  for (char c : input) {
    if (c == '\r') {
      text += ';';
    } else if (kColorTextChars.find(c) != std::string_view::npos) {
      text += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
  }
  text += ';';
  int stored = 0;
  std::string_view rest = text;
  for (std::size_t semi = rest.find(';'); semi != std::string_view::npos; semi = rest.find(';')) {
    const std::size_t eq = rest.find('=');
    const std::string_view entry = rest;
    rest.remove_prefix(semi + 1);
    TColor value = 0;
    if (eq == std::string_view::npos || eq > semi ||
        !ParseColorValue(entry.substr(eq + 1, semi - eq - 1), value)) {
      continue;
    }
    const std::string_view name = entry.substr(0, eq);
    for (std::size_t i = 0; i < kColorNames.size(); ++i) {
      std::string upper(kColorNames[i]);
      for (char &c : upper) {
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      }
      if (name == upper) {
        colors[i] = value;
        ++stored;
        break;
      }
    }
  }
  if (stored == 0) {
    colors = defaults;
  }
}

TIpVT100EmulatorEx::TIpVT100EmulatorEx() = default;
TIpVT100EmulatorEx::~TIpVT100EmulatorEx() = default;

void TIpVT100EmulatorEx::SetPersonality(TTerminalPersonality personality) {
  personality_ = personality;
  buffer_->SetCursorVisible(true); // a cursor the last terminal hid comes back with the next
  if (personality == TTerminalPersonality::Vt100 || personality == TTerminalPersonality::Vt220) {
    ascii_.reset();
    buffer_->SetUseAutoWrapDelay(true); // the ASCII terminals wrap at once, a VT100 waits
    return;
  }
  ascii_ = std::make_unique<TAsciiTerminal>(personality,
                                            TAsciiTerminalHost{*buffer_, [this] { return terminal_; },
                                                               [this](std::uint8_t b) { WriteUpper(b); },
                                                               [this] { return Answerback; }});
}

TTerminalPersonality TIpVT100EmulatorEx::Personality() const {
  return personality_;
}

void TIpVT100EmulatorEx::ProcessBlock(const std::uint8_t *data, std::size_t count) {
  if (ascii_ == nullptr) {
    TIpVT100Emulator::ProcessBlock(data, count);
    return;
  }
  ascii_->Process(data, count);
  if (buffer_->HasDisplayChanged()) {
    KeepBlinkRows();
  }
}

void TIpVT100EmulatorEx::ProcessBlockByteByByte(const std::uint8_t *data, std::size_t count) {
  if (ascii_ == nullptr) {
    TIpVT100Emulator::ProcessBlockByteByByte(data, count);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    ProcessBlock(data + i, 1);
  }
}

void UsePersonality(TIpVT100EmulatorEx &emulator, TTerminalPersonality personality) {
  emulator.TelnetTermType = PersonalityName(personality);
  emulator.SetVt220(personality == TTerminalPersonality::Vt220);
  emulator.SetPersonality(personality);
}

void SetUpProgramEmulator(TIpVT100EmulatorEx &emulator, TTerminalPersonality personality) {
  // The colour tables as the program stores them.
  constexpr std::string_view kColors = "Black=$0; Red=$80; Green=$8000; Yellow=$8080; Blue=$800000; "
                                       "Magenta=$800080; Cyan=$808000; White=$C0C0C0; ";
  constexpr std::string_view kBoldColors = "Black=$808080; Red=$8080FF; Green=$80FF80; "
                                           "Yellow=$80FFFF; Blue=$FF8080; Magenta=$FF80FF; "
                                           "Cyan=$FFFF80; White=$FFFFFF; ";
  UsePersonality(emulator, personality);
  emulator.Answerback = "Loomway";
  emulator.DisplayUpperASCII = false;
  // Keys go on to the main window's own key handling, which sends them to the host.
  emulator.HandleHookedKeys = true;
  emulator.SetForeColorsStr(kColors);
  emulator.SetBackColorsStr(kColors);
  emulator.SetBoldColorsStr(kBoldColors);
}

void TIpVT100EmulatorEx::SelectForeColor(int code) {
  buffer_->SetForeColor(PickFore(SgrEffectOf(code).fore, buffer_->ForeColor()));
}

void TIpVT100EmulatorEx::SelectBackColor(int code) {
  buffer_->SetBackColor(PickBack(SgrEffectOf(code).back, buffer_->BackColor()));
}

// The bright colours (90-97, 100-107) are the bold colours: that is how this terminal shows
// brightness.
TColor TIpVT100EmulatorEx::PickFore(unsigned color, TColor current) {
  const unsigned index = color & 7;
  boldIndex_ = color < 16 ? static_cast<int>(index) : boldIndex_;
  const TColor named = ((color & 8) != 0 ? BoldColors : ForeColors)[index];
  return color < 16 ? named : color == kSgrDefault ? buffer_->DefForeColor() : current;
}

TColor TIpVT100EmulatorEx::PickBack(unsigned color, TColor current) {
  const TColor named = ((color & 8) != 0 ? BoldColors : BackColors)[color & 7];
  return color < 16 ? named : color == kSgrDefault ? buffer_->DefBackColor() : current;
}

// Bold switches the text to the bold colour, whichever order the codes came in.
void TIpVT100EmulatorEx::ProcessCommand() {
  if (Parser().Command != VT100Command::SGR) {
    TIpVT100Emulator::ProcessCommand();
    return;
  }
  // The class is final, so its own selectors are called directly here.
  SelectGraphicRendition([this](int, unsigned color, TColor fore) { return PickFore(color, fore); },
                         [this](int, unsigned color, TColor back) { return PickBack(color, back); });
  TIpTerminalBuffer &b = *buffer_;
  b.SetForeColor((b.CharAttrs() & kAttrBold) != 0 ? BoldColor() : b.ForeColor());
}

std::string_view ExtraKeySequence(std::uint16_t key) {
  switch (key) {
  case 0x21: return "\\e[5~";  // PgUp
  case 0x22: return "\\e[6~";  // PgDn
  case 0x23: return "\\e[4~";  // End
  case 0x24: return "\\e[1~";  // Home
  case 0x2D: return "\\e[2~";  // Insert
  case 0x2E: return "\\e[3~";  // Delete
  case 0x74: return "\\e[15~"; // F5
  case 0x75: return "\\e[17~"; // F6
  case 0x76: return "\\e[18~"; // F7
  case 0x77: return "\\e[19~"; // F8
  case 0x78: return "\\e[20~"; // F9
  case 0x79: return "\\e[21~"; // F10
  default: return {};
  }
}

std::string_view Vt220KeySequence(std::uint16_t key, TShiftState shift) {
  // By function key number: F6-F20 as the VT220's top row sends them; F1-F5 are none of its.
  static constexpr std::array<std::string_view, 21> kFunctionKeys = {
      "",        "",        "",        "",        "",        "",        "\\e[17~",
      "\\e[18~", "\\e[19~", "\\e[20~", "\\e[21~", "\\e[23~", "\\e[24~", "\\e[25~",
      "\\e[26~", "\\e[28~", "\\e[29~", "\\e[31~", "\\e[32~", "\\e[33~", "\\e[34~",
  };
  constexpr std::uint16_t kF1 = 0x70;
  constexpr std::uint16_t kF20 = 0x83;
  if (key < kF1 || key > kF20 || (shift & (ssCtrl | ssAlt)) != 0) {
    return {};
  }
  std::size_t number = key - kF1 + 1u;
  if ((shift & ssShift) != 0) {
    // A PC keyboard stops at F12: shifted, F1-F10 are the VT220's F11-F20.
    if (number > 10) {
      return {};
    }
    number += 10;
  }
  return kFunctionKeys[number];
}

void TIpVT100EmulatorEx::KeyDown(std::uint16_t &key, TShiftState shift) {
  const std::uint16_t remembered = key;
  KeyHandled = false;
  HookedKeyBytes.clear();
  hooking_ = HandleHookedKeys;
  if (ascii_ != nullptr) {
    // The terminal's own keyboard: a key it has no code for goes on as an ordinary one.
    const std::string_view bytes =
        ascii_->KeySequence(key & static_cast<std::uint16_t>(~kKeyRepeatBit), shift);
    for (const char c : bytes) {
      SendChar(static_cast<std::uint8_t>(c), false);
    }
    key = bytes.empty() ? key : 0;
  } else {
    const bool swallowedRepeat = (key & kKeyRepeatBit) != 0 && !Modes().AutoRepeat;
    if (const std::string_view vt220 =
            Vt220() && !swallowedRepeat ? Vt220KeySequence(key & ~kKeyRepeatBit, shift) : std::string_view();
        !vt220.empty()) {
      SendSequence(vt220);
      key = 0;
    } else {
      TranslateKey(key, shift);
    }
    if (const std::string_view extra = key != 0 ? ExtraKeySequence(key) : std::string_view();
        !extra.empty()) {
      SendSequence(extra);
      key = 0;
    }
  }
  hooking_ = false;
  if (!KeyHandled && HandleHookedKeys) {
    key = remembered; // the main window handles the key as an ordinary one
  }
  KeyHandled = false;
}

// With hooked keys the main window sends every key itself: what a key-down translated is kept
// for it, and a typed character (KeyPress) is only echoed here.
void TIpVT100EmulatorEx::SendChar(std::uint8_t ch, bool echoAllowed) {
  if (!HandleHookedKeys) {
    TIpVT100Emulator::SendChar(ch, echoAllowed);
    return;
  }
  if (hooking_) {
    HookedKeyBytes.push_back(static_cast<char>(ch));
  }
  if (echoAllowed && terminal_ != nullptr && terminal_->HalfDuplex()) {
    ProcessBlock(&ch, 1);
  }
}

} // namespace loomway
