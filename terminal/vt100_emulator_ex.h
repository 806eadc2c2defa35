// The program's VT100 emulator: editable SGR colour tables, bold shown as a brighter colour, and
// keys that the VT100 translation took handed back to the main window's own key handling.
#pragma once

#include "terminal/personality.h"
#include "terminal/vt100_emulator.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>

namespace loomway {

inline constexpr std::array<std::string_view, 8> kColorNames = {
    "Black", "Red", "Green", "Yellow", "Blue", "Magenta", "Cyan", "White",
};

using TColorTable = std::array<TColor, 8>;

TColorTable BrightenedTable(const TColorTable &colors);

// "Black=$0; Red=$80; ..." and back. Parsing keeps the slots the text does not name; a text
// without one usable entry resets the table to defaults.
std::string ColorTableToText(const TColorTable &colors);
void ColorTableFromText(TColorTable &colors, std::string_view text, const TColorTable &defaults);

class TAsciiTerminal;

class TIpVT100EmulatorEx final : public TIpVT100Emulator {
public:
  TIpVT100EmulatorEx();
  ~TIpVT100EmulatorEx() override;

  // The terminal the emulator is. An ASCII terminal (Wyse 50, Wyse 60, ADDS Viewpoint) reads
  // the host's bytes and translates keys with its own interpreter, on the same buffer, painting
  // and colours; the VT100 is the emulator as it always was.
  void SetPersonality(TTerminalPersonality personality);
  TTerminalPersonality Personality() const override;
  // The ASCII terminal's interpreter, nullptr for the VT100.
  const TAsciiTerminal *AsciiTerminal() const { return ascii_.get(); }

  // Keys the translation consumed go on to the main window unless it marked them handled. The
  // bytes the translation gave are then kept in HookedKeyBytes rather than sent, so the main
  // window decides whether they go to the host (a binding of its own wins over them).
  bool HandleHookedKeys = false;
  std::string HookedKeyBytes;
  // Set by the main window when its own key handling consumed a key-down.
  bool KeyHandled = false;

  TColorTable ForeColors = kSgrColors;
  TColorTable BackColors = kSgrColors;
  TColorTable BoldColors = BrightenedTable(kSgrColors);

  std::string ForeColorsStr() const { return ColorTableToText(ForeColors); }
  std::string BackColorsStr() const { return ColorTableToText(BackColors); }
  std::string BoldColorsStr() const { return ColorTableToText(BoldColors); }
  void SetForeColorsStr(std::string_view text) { ColorTableFromText(ForeColors, text, kSgrColors); }
  void SetBackColorsStr(std::string_view text) { ColorTableFromText(BackColors, text, kSgrColors); }
  void SetBoldColorsStr(std::string_view text) {
    ColorTableFromText(BoldColors, text, BrightenedTable(kSgrColors));
  }

  // The bold colour of the last SGR foreground code (a bright one counts as its normal one).
  // Before the first one it is the bold colour of white, the colour of the default silver text.
  TColor BoldColor() const {
    return boldIndex_ < 0 ? BoldColors[7] : BoldColors[static_cast<std::size_t>(boldIndex_)];
  }

  void SelectForeColor(int code) override;
  void SelectBackColor(int code) override;
  void ProcessCommand() override;
  void ProcessBlock(const std::uint8_t *data, std::size_t count) override;
  // The plain reference ProcessBlock is held to; an ASCII terminal's is its bytes one at a time.
  void ProcessBlockByteByByte(const std::uint8_t *data, std::size_t count);
  void KeyDown(std::uint16_t &key, TShiftState shift) override;
  void SendChar(std::uint8_t ch, bool echoAllowed) override;

private:
  // The colour that a colour as SgrEffect gives it selects, after current.
  TColor PickFore(unsigned color, TColor current);
  TColor PickBack(unsigned color, TColor current);

  int boldIndex_ = -1;
  bool hooking_ = false; // inside KeyDown with HandleHookedKeys: SendChar keeps the bytes
  TTerminalPersonality personality_ = TTerminalPersonality::Vt100;
  std::unique_ptr<TAsciiTerminal> ascii_;
};

// Sets the emulator up as the program runs it: its terminal type, answerback and colour tables,
// and keys handed back to the main window (HandleHookedKeys). The window, loomway-replay, the
// fuzz target and the tests all start from this, so what they check is the program's emulator.
// The host's character set is the profile's, set by the caller.
void SetUpProgramEmulator(TIpVT100EmulatorEx &emulator,
                          TTerminalPersonality personality = TTerminalPersonality::Vt100);
// The terminal an emulator already set up is from now on (the next Go's profile asks for it).
void UsePersonality(TIpVT100EmulatorEx &emulator, TTerminalPersonality personality);

// What a PC key that the VT100 keyboard map leaves out sends, as a terminal of today sends it:
// F5-F10 and the editing block (Home, End, Insert, Delete, PgUp, PgDn) as ESC [ n ~, in the
// keyboard map's notation ("\e" for ESC). Empty for any other key code.
std::string_view ExtraKeySequence(std::uint16_t key);
// What a VT220 sends for a function key the VT100's map and ExtraKeySequence see otherwise:
// F6-F20 as ESC [ n ~ (F11 and F12 no longer the VT100's BS and LF; Shift with F1-F10 gives
// F11-F20). Empty for any other key.
std::string_view Vt220KeySequence(std::uint16_t key, TShiftState shift);

} // namespace loomway
