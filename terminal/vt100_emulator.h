// The VT100 emulator: feeds received bytes to the VT100 parser, executes each command on the
// screen buffer, keeps the terminal modes and character sets, answers host queries through the
// terminal's host link, translates keys through the keyboard map and paints the buffer with the
// character-set map's fonts, double-size lines and blinking text.
#pragma once

#include "terminal/line_attr_array.h"
#include "terminal/row_paint.h"
#include "terminal/terminal_emulator.h"
#include "terminal/terminal_maps.h"
#include "terminal/vt100_parser.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "text/host_charset.h"
#include "text/utf8.h"

namespace loomway {

// Names of the character sets by index, as the character-set map knows them.
inline constexpr std::array<std::string_view, 5> kCharSetNames = {
    "VT100-USASCII", "VT100-UK", "VT100-linedraw", "VT100-ROM1", "VT100-ROM2",
};
inline constexpr int kCharSetLineDraw = 2;
// The set upper bytes of a Latin-1 host are written in: "VT100-ROM1" maps only 32-126, so the
// bytes from 0xA0 on are drawn in the terminal's own font as their Latin-1 characters.
inline constexpr int kCharSetLatin1Upper = 3;
// The VT220's DEC Supplemental set: not one of the map's sets (no cell holds it), its characters
// are written as the code points they stand for.
inline constexpr int kCharSetDecSupplemental = static_cast<int>(kCharSetNames.size());

// The character the DEC Supplemental set shows at a position 0x21-0x7E; 0 for a position it
// leaves empty.
char32_t DecSupplementalCode(std::uint8_t position);

// Line-drawing letters for the PC's box-drawing bytes 0xB0-0xDA, which hosts send with the
// upper half of code page 437 in mind.
inline constexpr std::string_view kUpperAsciiLineDraw = "aaaxuuukkuxkjjjkmvwtqnttmlvwtqnvvwwmmllnnjl";

// The eight SGR colours (30-37, 40-47), 0x00BBGGRR.
inline constexpr std::array<TColor, 8> kSgrColors = {
    0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0,
};

// The one of the eight SGR colours nearest to an RGB colour (0x00BBGGRR).
int NearestSgrColor(std::uint32_t rgb);

// The colour an SGR code selects for the foreground or the background: 0-7 one of the eight
// colours, 8-15 its bright form, or one of these.
inline constexpr std::uint8_t kSgrKeep = 16;    // no change
inline constexpr std::uint8_t kSgrDefault = 17; // the buffer's default colour

// All ones when a selected colour (as above) is one of the sixteen, else zero. The colour
// selectors see every SGR code and choose with it rather than with a branch.
constexpr std::uint32_t SgrColorMask(unsigned color) {
  return 0u - static_cast<std::uint32_t>(color < 16);
}

// What one SGR code does: the attribute bits it clears and sets and the colours it selects;
// extended for 38 and 48, which take the arguments after them.
struct SgrEffect {
  std::uint8_t clear = 0;
  std::uint8_t set = 0;
  std::uint8_t fore = kSgrKeep;
  std::uint8_t back = kSgrKeep;
  bool extended = false;
};

constexpr std::array<SgrEffect, 108> MakeSgrEffects() {
  std::array<SgrEffect, 108> t{};
  t[0] = {0xFF, 0, kSgrDefault, kSgrDefault};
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
  for (std::uint8_t i = 0; i < 8; ++i) {
    t[30 + i].fore = i;
    t[40 + i].back = i;
    t[90 + i].fore = static_cast<std::uint8_t>(8 + i);
    t[100 + i].back = static_cast<std::uint8_t>(8 + i);
  }
  t[39].fore = kSgrDefault;
  t[49].back = kSgrDefault;
  t[38].extended = true;
  t[48].extended = true;
  return t;
}

inline constexpr std::array<SgrEffect, 108> kSgrEffects = MakeSgrEffects();

constexpr SgrEffect SgrEffectOf(int code) {
  return static_cast<unsigned>(code) < kSgrEffects.size() ? kSgrEffects[static_cast<std::size_t>(code)]
                                                          : SgrEffect{};
}

// The modes only the emulator acts on. Those the buffer acts on are the buffer's alone: insert
// (IRM, UseInsertMode), new line (LNM, UseNewLineMode), origin (DECOM, not UseAbsAddress) and
// auto wrap (DECAWM, UseAutoWrap); VT52 (DECANM) is the parser's (VT52), as it reads the bytes
// after the switch differently.
struct TVT100Modes {
  bool CursorKeysApp = false; // DECCKM
  bool KeypadApp = false;     // DECKPAM / DECKPNM
  bool AutoRepeat = true;     // DECARM
  bool Columns132 = false;    // DECCOLM
  bool ReverseScreen = false; // DECSCNM
  bool SmoothScroll = false;  // DECSCLM, recorded only
  bool Interlace = false;     // DECINLM, recorded only
  bool ShiftedOut = false;    // SO in force (G1 selected)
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
  // The host's character set: with Latin-1, bytes 0xA0-0xFF show as their Latin-1 characters
  // (and 0x80-0x9F as nothing) instead of through the line-drawing translation.
  THostCharSet HostCharSet = THostCharSet::PcLineDrawing;
  // Draw every character set in the terminal's own font.
  bool IgnoreGraphicsFont = false;

  const TVT100Modes &Modes() const { return modes_; }
  bool FullRepaint() const { return fullRepaint_; }
  std::uint32_t LEDs() const { return leds_; }
  int G0CharSet() const { return gSets_[0]; }
  int G1CharSet() const { return gSets_[1]; }
  int G2CharSet() const { return gSets_[2]; }
  int G3CharSet() const { return gSets_[3]; }
  // The sets invoked into the left (0x20-0x7F) and right (0xA0-0xFF) halves, 0-3.
  int LeftSet() const { return gl_; }
  int RightSet() const { return gr_; }
  // The VT220's sequences and answers on top of the VT100's (the parser's Vt220).
  bool Vt220() const { return parser_.Vt220(); }
  void SetVt220(bool on);
  TIpVT100Parser &Parser() { return parser_; }
  TIpLineAttrArray &LineAttrs() { return lineAttrs_; }
  TIpKeyboardMapping &KeyboardMap() { return keyboardMap_; }
  TIpCharSetMapping &CharSetMapping() { return charSetMap_; }
  const TIpCharSetMapping *CharSetMap() const override { return &charSetMap_; }
  // The cells with the blink attribute in the rows shown when the last block that changed the
  // display was done.
  const std::vector<TBlinkRegion> &BlinkRegions() const;

  void ProcessBlock(const std::uint8_t *data, std::size_t count) override;
  // What ProcessBlock does, done the plain way: each byte through the parser's ProcessChar and
  // its answer acted on. The reference that tests and fuzzing hold ProcessBlock to.
  void ProcessBlockByteByByte(const std::uint8_t *data, std::size_t count);
  // Executes the parser's current command.
  virtual void ProcessCommand();
  // One SGR code, of any kind; codes outside 30-37 and 90-97 (40-47 and 100-107) are ignored.
  virtual void SelectForeColor(int code);
  virtual void SelectBackColor(int code);
  void ClearScreen() override;
  void ClearAll() override;

  // Keyboard.
  void KeyDown(std::uint16_t &key, TShiftState shift) override;
  void KeyPress(std::uint8_t &ch) override;

  // Painting.
  void SetTerminal(TTerminalControl *value) override;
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
  // Sends a sequence text of the keyboard map's notation through SendChar.
  void SendSequence(std::string_view text);
  // Applies the SGR codes with the given colour pickers, called once each with the last code
  // that selects a colour of their kind (-1 for none), the colour it selects (SgrEffect) and
  // the colour so far, and answering the new colour: a final class passes its own, which are
  // then inlined instead of being virtual calls.
  template <typename Fore, typename Back> void SelectGraphicRendition(Fore pickFore, Back pickBack);

  // Writes a byte from 0x80 on as the host's character set shows it.
  void WriteUpper(std::uint8_t b);
  // Notes the rows with blinking cells once a block changed the display.
  void KeepBlinkRows();

private:
  void WriteUtf8Text(const std::uint8_t *p, std::size_t n);
  // Characters U+0080-U+009F are controls that a terminal shows as nothing, as the bytes
  // 0x80-0x9F of a Latin-1 host; 0 is no character.
  static bool IsShownCode(char32_t c) { return c >= 0xA0; }
  void WriteDecoded(char32_t c);
  // A sequence of a UTF-8 host that a control, a sequence or plain text cut short shows as
  // U+FFFD.
  void EndUtf8() {
    if (utf8_.Pending()) {
      CutUtf8();
    }
  }
  void CutUtf8();
  void SetMode(bool value);
  void SetColumns132(bool value);
  void SetOriginMode(bool value);
  void SetReverseScreen(bool value);
  void RestoreCursor();
  // The VT220's character sets: G0-G3, the one invoked into the left half and a single shift
  // waiting for its character. translateText_ is set while the left half's text cannot be
  // written as it is (a single shift waits, or the set is DEC Supplemental).
  bool EightBitControls() const;
  void InvokeLeft(int set);
  void UpdateTranslation() {
    translateText_ = singleShift_ != 0 || gSets_[static_cast<std::size_t>(gl_)] == kCharSetDecSupplemental;
  }
  void WriteTranslated(const std::uint8_t *p, std::size_t n);
  void WriteInSet(int set, std::uint8_t position);
  bool WriteUpperFromSets(std::uint8_t ch);
  void ResetCharSets();
  [[gnu::noinline]] void Vt220Command();
  void SoftReset();
  // The extended colour selector (38 or 48) at argument at as the plain SGR code of the nearest
  // colour (30-37 or 90-97, 40-47 or 100-107), or -1, and the index of its last argument.
  struct Extended {
    int code;
    int last;
  };
  Extended ExtendedColor(int selector, int at) const;
  void SelectGraphicRendition();
  void FullReset();
  void SetLineAttr(std::uint8_t value);
  void InvalidateRow(int row);

  void PaintRow(int row, int from, int to, bool bufferColumns, bool drawText);
  // What the terminal says of its view and canvas, asked once per paint (BeginPaint).
  struct TPaintView {
    TTerminalCanvas *Canvas = nullptr;
    int CharWidth = 0;
    int CharHeight = 0;
    int OriginRow = 1;
    int OriginCol = 1;
    int ClientRows = 0;
    int ClientCols = 0;
  };
  void DrawRowPaint(const TRowPaint &paint, int row, std::uint8_t lineAttr);
  // The map's table of each character set, looked up again when the map has changed.
  void RefreshSetTables();
  TerminalFont &PieceFont(std::uint16_t font, bool doubleHeight);
  // Each paint entry point starts a new paint for PieceFont.
  void BeginPaint();
  void PaintBackground(int row, int from, int to);

  TIpVT100Parser parser_;
  TIpKeyboardMapping keyboardMap_;
  TIpCharSetMapping charSetMap_;
  TIpLineAttrArray lineAttrs_;
  TVT100Modes modes_;
  bool fullRepaint_ = false;
  std::uint32_t leds_ = 0;
  std::array<int, 4> gSets_{0, 0, kCharSetDecSupplemental, kCharSetDecSupplemental};
  int gl_ = 0;
  int gr_ = 2;
  int singleShift_ = 0;
  bool translateText_ = false;
  TUtf8Decoder utf8_; // the bytes of a UTF-8 host's character, which may come in two blocks

  // Painting state, sized once so that painting does not allocate.
  TerminalFont graphicsFont_;
  // The fonts of pieces (PieceFont) as the paint numbered Paint built them.
  struct TPieceFont {
    TerminalFont Font;
    std::uint32_t Paint = 0;
  };
  std::vector<TPieceFont> pieceFonts_;
  std::uint32_t paintCount_ = 0;
  // The fonts the last pieces of this paint used (2 * font, plus 1 when doubled in size).
  struct TKnownFont {
    int Key = -1;
    TerminalFont *Font = nullptr;
  };
  std::array<TKnownFont, 2> knownFonts_{};
  TPaintView paintView_;
  std::array<const TIpCharSetMapping::SetTable *, kCharSetNames.size()> setTables_{};
  // By the character set of a cell: every byte below this one is drawn as it is.
  std::array<std::uint16_t, 256> setLimits_{};
  std::uint32_t setTablesGeneration_ = 0;
  bool setTablesKnown_ = false;
  TRowPaintCache rowPaints_;    // what painting each row worked out
  bool rowPaintsReady_ = false; // sized for the buffer by this paint
  // Rows with blinking cells and their attributes (blinkCols_ each) as the last block left
  // them; the regions follow from them on demand.
  std::vector<int> blinkRows_;
  std::vector<std::uint8_t> blinkAttrs_;
  int blinkCols_ = 0;
  mutable bool blinkRegionsDue_ = false;
  mutable std::vector<TBlinkRegion> blinkRegions_;
};

template <typename Fore, typename Back>
void TIpVT100Emulator::SelectGraphicRendition(Fore pickFore, Back pickBack) {
  TIpTerminalBuffer &b = *buffer_;
  // The rendition is worked out in locals and stored once: nothing sees the steps between.
  // Of the colour codes only the last of each kind counts, so the pickers see just that one
  // (or -1, which selects nothing, when there was none).
  auto attrs = static_cast<unsigned>(b.CharAttrs());
  int foreCode = -1;
  int backCode = -1;
  unsigned foreColor = kSgrKeep;
  unsigned backColor = kSgrKeep;
  const std::int32_t *const args = parser_.Arguments();
  for (int i = 0, count = parser_.ArgumentCount; i < count; ++i) {
    int code = args[i];
    SgrEffect effect = SgrEffectOf(code);
    if (effect.extended) [[unlikely]] {
      // 38;5;n, 38;2;r;g;b and their 48 forms are one unit: their arguments are no codes.
      const Extended extended = ExtendedColor(code, i);
      code = extended.code;
      i = extended.last;
      effect = SgrEffectOf(code);
    }
    attrs = (attrs & ~unsigned{effect.clear}) | effect.set;
    // Chosen without a branch: in a stream of mixed codes the kind of the next one cannot be
    // guessed.
    const bool selectsFore = effect.fore != kSgrKeep;
    const bool selectsBack = effect.back != kSgrKeep;
    foreCode = selectsFore ? code : foreCode;
    foreColor = selectsFore ? effect.fore : foreColor;
    backCode = selectsBack ? code : backCode;
    backColor = selectsBack ? effect.back : backColor;
  }
  b.SetCharAttrs(static_cast<std::uint8_t>(attrs));
  b.SetForeColor(pickFore(foreCode, foreColor, b.ForeColor()));
  b.SetBackColor(pickBack(backCode, backColor, b.BackColor()));
}

} // namespace loomway
