// The VT100 emulator: feeds received bytes to the VT100 parser, executes each command on the
// screen buffer, keeps the terminal modes and character sets, answers host queries through the
// terminal's host link, translates keys through the keyboard map and paints the buffer with the
// character-set map's fonts, double-size lines and blinking text.
#pragma once

#include "terminal/line_attr_array.h"
#include "terminal/terminal_emulator.h"
#include "terminal/terminal_maps.h"
#include "terminal/vt100_parser.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace loomway {

// Names of the character sets by index, as the character-set map knows them.
inline constexpr std::array<std::string_view, 5> kCharSetNames = {
    "VT100-USASCII", "VT100-UK", "VT100-linedraw", "VT100-ROM1", "VT100-ROM2",
};
inline constexpr int kCharSetLineDraw = 2;

// The eight SGR colours (30-37, 40-47), 0x00BBGGRR.
inline constexpr std::array<TColor, 8> kSgrColors = {
    0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0,
};

// All ones when index (an SGR code less its colour base) names one of the eight colours, else
// zero. The colour selectors see every SGR code and choose with it rather than with a branch.
constexpr std::uint32_t SgrColourMask(unsigned index) {
  return 0u - static_cast<std::uint32_t>(index < 8);
}

// The attribute bits one SGR code clears and sets.
struct SgrEffect {
  std::uint8_t clear = 0;
  std::uint8_t set = 0;
};

constexpr std::array<SgrEffect, 48> MakeSgrEffects() {
  std::array<SgrEffect, 48> t{};
  t[0].clear = 0xFF;
  t[1].set = kAttrBold;
  t[4].set = kAttrUnderline;
  t[5].set = kAttrBlink;
  t[7].set = kAttrReverse;
  t[8].set = kAttrInvisible;
  t[22].clear = kAttrBold;
  t[24].clear = kAttrUnderline;
  t[25].clear = kAttrBlink;
  t[27].clear = kAttrReverse;
  t[28].clear = kAttrInvisible;
  return t;
}

inline constexpr std::array<SgrEffect, 48> kSgrEffects = MakeSgrEffects();

struct TVT100Modes {
  bool AnsiMode = true;       // DECANM: false in VT52 mode
  bool CursorKeysApp = false; // DECCKM
  bool KeypadApp = false;     // DECKPAM / DECKPNM
  bool AutoRepeat = true;     // DECARM
  bool Columns132 = false;    // DECCOLM
  bool InsertMode = false;    // IRM
  bool NewLineMode = false;   // LNM
  bool OriginMode = false;    // DECOM
  bool ReverseScreen = false; // DECSCNM
  bool AutoWrap = true;       // DECAWM
  bool SmoothScroll = false;  // DECSCLM, recorded only
  bool Interlace = false;     // DECINLM, recorded only
  bool ShiftedOut = false;    // SO in force (G1 selected)
};

struct TPaintRun {
  int First = 0; // buffer columns, inclusive
  int Last = 0;
  TColor Fore = 0;
  TColor Back = 0;
  std::uint8_t Attr = 0;
  std::uint8_t CharSet = 0;
};

struct TBlinkRegion {
  int Row = 0;
  int First = 0;
  int Last = 0;
};

class TIpVT100Emulator : public TIpTerminalEmulator {
public:
  TIpVT100Emulator();
  ~TIpVT100Emulator() override;

  // Sent on ENQ.
  std::string Answerback = "Zozuduzed";
  // Bytes 0x7F-0xFF are written unchanged instead of through the line-drawing translation.
  bool DisplayUpperASCII = false;
  // Draw every character set in the terminal's own font.
  bool IgnoreGraphicsFont = false;

  const TVT100Modes &Modes() const { return modes_; }
  bool FullRepaint() const { return fullRepaint_; }
  std::uint32_t LEDs() const { return leds_; }
  int G0CharSet() const { return g0CharSet_; }
  int G1CharSet() const { return g1CharSet_; }
  TIpVT100Parser &Parser() { return parser_; }
  TIpLineAttrArray &LineAttrs() { return lineAttrs_; }
  TIpKeyboardMapping &KeyboardMap() { return keyboardMap_; }
  TIpCharSetMapping &CharSetMapping() { return charSetMap_; }
  const TIpCharSetMapping *CharSetMap() const override { return &charSetMap_; }
  // The cells with the blink attribute in the rows shown when the last block that changed the
  // display was done.
  const std::vector<TBlinkRegion> &BlinkRegions() const;

  void ProcessBlock(const std::uint8_t *data, std::size_t count) override;
  // Executes the parser's current command.
  virtual void ProcessCommand();
  // One SGR code, of any kind; codes outside 30-37 (40-47) are ignored.
  virtual void SelectForeColor(int code);
  virtual void SelectBackColor(int code);
  void ClearScreen() override;
  void ClearAll() override;

  // Keyboard.
  void KeyDown(std::uint16_t &key, TShiftState shift) override;
  void KeyPress(std::uint8_t &ch) override;

  // Painting.
  void SetTerminal(TerminalControl *value) override;
  void FontChanged() override;
  bool NeedsUpdate() override;
  bool LazyPaint() override;
  void Paint() override;
  void BlinkPaint(bool on) override;
  bool HasBlinkingText() override { return !BlinkRegions().empty(); }

protected:
  // The VT100 key translation; sets key to 0 when the key was in the map.
  void TranslateKey(std::uint16_t &key, TShiftState shift);
  // Sends a whole answer to the host, only while the terminal is the master of a host link.
  void SendAnswer(std::string_view text);
  // Applies the SGR codes with the given colour selectors: a final class passes its own, which
  // are then inlined instead of being two virtual calls per code.
  template <typename Fore, typename Back> void SelectGraphicRendition(Fore selectFore, Back selectBack);

private:
  void WriteUpper(std::uint8_t b);
  void SetMode(bool value);
  void SetColumns132(bool value);
  void SetOriginMode(bool value);
  void SetReverseScreen(bool value);
  void SelectGraphicRendition();
  void FullReset();
  void SetLineAttr(std::uint8_t value);
  void InvalidateRow(int row);
  void SendSequence(std::string_view text);

  void KeepBlinkRows();
  void PaintRow(int row, int from, int to, bool bufferColumns, bool drawText);
  void PaintRuns(int row);
  void PaintBackground(int row, int from, int to);

  TIpVT100Parser parser_;
  TIpKeyboardMapping keyboardMap_;
  TIpCharSetMapping charSetMap_;
  TIpLineAttrArray lineAttrs_;
  TVT100Modes modes_;
  bool fullRepaint_ = false;
  std::uint32_t leds_ = 0;
  int g0CharSet_ = 0;
  int g1CharSet_ = 0;

  // Painting state, sized once so that painting does not allocate.
  TerminalFont graphicsFont_;
  TerminalFont drawFont_;
  std::string fontName_;
  std::string pieceText_;
  std::array<std::uint8_t, TIpTerminalBuffer::kMaxColCount + 1> text_{};
  std::vector<TPaintRun> runs_;
  // Rows with blinking cells and their attributes (blinkCols_ each) as the last block left
  // them; the regions follow from them on demand.
  std::vector<int> blinkRows_;
  std::vector<std::uint8_t> blinkAttrs_;
  int blinkCols_ = 0;
  mutable bool blinkRegionsDue_ = false;
  mutable std::vector<TBlinkRegion> blinkRegions_;
};

template <typename Fore, typename Back>
void TIpVT100Emulator::SelectGraphicRendition(Fore selectFore, Back selectBack) {
  TIpTerminalBuffer &b = *buffer_;
  for (int i = 0; i < parser_.ArgumentCount; ++i) {
    const int code = parser_.GetArgument(i);
    const SgrEffect effect = code >= 0 && code < static_cast<int>(kSgrEffects.size())
                                 ? kSgrEffects[static_cast<std::size_t>(code)]
                                 : SgrEffect{};
    b.SetCharAttrs(static_cast<std::uint8_t>((b.CharAttrs() & ~effect.clear) | effect.set));
    if (code == 0) {
      b.SetForeColor(b.DefForeColor());
      b.SetBackColor(b.DefBackColor());
    }
    // Every code goes to both colour selectors, which ignore the codes that are not theirs:
    // in a stream of mixed codes the kind of the next one cannot be guessed, so sorting the
    // codes here would cost a mispredicted branch for about every other one.
    selectFore(code);
    selectBack(code);
  }
}

} // namespace loomway
