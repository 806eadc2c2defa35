#include "terminal/vt100_emulator.h"

#include "terminal/vt100_parser_block.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace loomway {

namespace {

// Count arguments of the cursor moves take 0 as 1.
int CountOf(int n) {
  return n == 0 ? 1 : n;
}

// Index of the character set selected by an SCS final-byte code; -1 for none.
int CharSetForScsCode(int code) {
  switch (code) {
  case 0: return 2; // "0": line drawing
  case 1: return 3;
  case 2: return 4;
  case 60: return kCharSetDecSupplemental; // "<", only a VT220's parser passes it
  case 65: return 1;                       // "A": United Kingdom
  case 66: return 0;                       // "B": ASCII
  default: return -1;
  }
}

using EditFn = void (TIpTerminalBuffer::*)(int);
using EraseFn = void (TIpTerminalBuffer::*)();

EditFn EditOf(VT100Command c) {
  switch (c) {
  case VT100Command::DCH: return &TIpTerminalBuffer::DeleteChars;
  case VT100Command::DL: return &TIpTerminalBuffer::DeleteLines;
  case VT100Command::ECH: return &TIpTerminalBuffer::EraseChars;
  case VT100Command::ICH: return &TIpTerminalBuffer::InsertChars;
  default: return &TIpTerminalBuffer::InsertLines;
  }
}

// ED and EL with kind 0 (to the end), 1 (from the start) or 2 (all).
EraseFn EraseOf(VT100Command c, int kind) {
  static constexpr EraseFn kDisplay[] = {&TIpTerminalBuffer::EraseToEOW, &TIpTerminalBuffer::EraseFromBOW,
                                         &TIpTerminalBuffer::EraseScreen};
  static constexpr EraseFn kLine[] = {&TIpTerminalBuffer::EraseToEOL, &TIpTerminalBuffer::EraseFromBOL,
                                      &TIpTerminalBuffer::EraseLine};
  return (c == VT100Command::ED ? kDisplay : kLine)[kind];
}

} // namespace

TIpVT100Emulator::TIpVT100Emulator() : TIpTerminalEmulator("vt100"), lineAttrs_(*buffer_) {
  // Line attributes move with their rows.
  buffer_->OnScrollRows = [this](TIpTerminalBuffer &, int count, int top, int bottom) {
    lineAttrs_.ScrollRows(count, top, bottom);
  };
  keyboardMap_.LoadFromRes("IPVT100KeyMap");
  charSetMap_.LoadFromRes("IPVT100CharSet");
  HookCursorMoved();
  blinkRegions_.reserve(64);
  blinkRows_.reserve(64);
}

TIpVT100Emulator::~TIpVT100Emulator() {
  TIpVT100Emulator::SetTerminal(nullptr);
}

void TIpVT100Emulator::ProcessBlock(const std::uint8_t *data, std::size_t count) {
  parser_.SetC1Controls(EightBitControls());
  struct Sink {
    TIpVT100Emulator &emulator;
    TIpTerminalBuffer &buffer;
    void Text(const std::uint8_t *bytes, std::size_t n) {
      emulator.EndUtf8();
      if (emulator.translateText_) [[unlikely]] {
        emulator.WriteTranslated(bytes, n);
      } else {
        buffer.WriteChars(bytes, n);
      }
    }
    void Upper(std::uint8_t b) { emulator.WriteUpper(b); }
    // A UTF-8 host's text is decoded a run at a time, upper bytes and all, unless its plain
    // text has to be translated.
    const bool upperText;
    bool TakesUpperText() const { return upperText && !emulator.translateText_; }
    void UpperText(const std::uint8_t *bytes, std::size_t n) { emulator.WriteUtf8Text(bytes, n); }
    void Command() {
      emulator.EndUtf8();
      emulator.ProcessCommand();
    }
  } sink{*this, *buffer_, HostCharSet == THostCharSet::Utf8 && !DisplayUpperASCII};
  parser_.ProcessBlock(data, count, sink);
  if (buffer_->HasDisplayChanged()) {
    KeepBlinkRows();
  }
}

void TIpVT100Emulator::ProcessBlockByteByByte(const std::uint8_t *data, std::size_t count) {
  TIpTerminalBuffer &b = *buffer_;
  parser_.SetC1Controls(EightBitControls());
  for (std::size_t i = 0; i < count; ++i) {
    switch (parser_.ProcessChar(data[i])) {
    case prDisplay:
      EndUtf8();
      if (translateText_) {
        WriteTranslated(data + i, 1);
      } else {
        b.WriteChar(data[i]);
      }
      break;
    case prDisplayUpper: WriteUpper(data[i]); break;
    case prCommand:
      EndUtf8();
      ProcessCommand();
      break;
    default: break;
    }
  }
  if (b.HasDisplayChanged()) {
    KeepBlinkRows();
  }
}

void TIpVT100Emulator::WriteUpper(std::uint8_t ch) {
  TIpTerminalBuffer &b = *buffer_;
  if (DisplayUpperASCII) {
    b.WriteChar(ch);
    return;
  }
  if (parser_.Vt220() && HostCharSet != THostCharSet::Utf8 && WriteUpperFromSets(ch)) {
    return;
  }
  if (HostCharSet == THostCharSet::Utf8) {
    if (ch != 0x7F) { // DEL shows nothing and leaves a sequence whole
      const TUtf8Decoder::Result r = utf8_.Feed(ch);
      WriteDecoded(r.First);
      WriteDecoded(r.Second);
    }
    return;
  }
  const bool latin1 = HostCharSet == THostCharSet::Latin1;
  if (latin1 ? ch < 0xA0 : ch < 0xB0 || ch > 0xDA) {
    return;
  }
  const std::uint8_t saved = b.CharSet();
  b.SetCharSet(latin1 ? kCharSetLatin1Upper : kCharSetLineDraw);
  b.WriteChar(latin1 ? ch : static_cast<std::uint8_t>(kUpperAsciiLineDraw[ch - 0xB0]));
  b.SetCharSet(saved);
}

// The same as ProcessChar's text and upper bytes one at a time (WriteChar after EndUtf8, and
// WriteUpper), decoded into cells a piece at a time and written a row span at a time.
void TIpVT100Emulator::WriteUtf8Text(const std::uint8_t *p, std::size_t n) {
  constexpr std::size_t kPiece = 256;
  std::array<char32_t, kPiece + 2> cells; // a byte gives at most two
  const std::uint8_t *const end = p + n;
  while (p < end) {
    char32_t *out = cells.data();
    const auto keep = [&out](char32_t c) {
      if (IsShownCode(c)) {
        *out++ = c;
      }
    };
    for (char32_t *const full = out + kPiece; p < end && out < full;) {
      const std::uint8_t b = *p;
      if (b < 0x7F) {
        if (utf8_.Cut()) {
          *out++ = kReplacementCharacter;
        }
        do {
          *out++ = *p++;
        } while (p < end && *p < 0x7F && out < full);
        continue;
      }
      char32_t c = 0;
      if (const std::size_t length =
              utf8_.Pending() ? 0 : DecodeWhole(p, static_cast<std::size_t>(end - p), c);
          length != 0) {
        p += length;
        keep(c);
      } else {
        ++p;
        if (b != 0x7F) { // DEL shows nothing and leaves a sequence whole
          const TUtf8Decoder::Result r = utf8_.Feed(b);
          keep(r.First);
          keep(r.Second);
        }
      }
    }
    buffer_->WriteCells(cells.data(), static_cast<std::size_t>(out - cells.data()));
  }
}

void TIpVT100Emulator::WriteDecoded(char32_t c) {
  if (IsShownCode(c)) {
    buffer_->WriteCode(c);
  }
}

void TIpVT100Emulator::CutUtf8() {
  if (utf8_.Cut()) {
    buffer_->WriteCode(kReplacementCharacter);
  }
}

char32_t DecSupplementalCode(std::uint8_t position) {
  switch (position) {
  case 0x24:
  case 0x26:
  case 0x2C:
  case 0x2D:
  case 0x2E:
  case 0x2F:
  case 0x34:
  case 0x38:
  case 0x3E:
  case 0x50:
  case 0x5E:
  case 0x70:
  case 0x7E: return 0;
  case 0x28: return U'\u00A4';                                                        // currency sign
  case 0x57: return U'\u0152';                                                        // OE
  case 0x5D: return U'\u0178';                                                        // Y diaeresis
  case 0x77: return U'\u0153';                                                        // oe
  case 0x7D: return U'\u00FF';                                                        // y diaeresis
  default: return position > 0x20 && position < 0x7F ? position + char32_t{0x80} : 0; // as Latin-1
  }
}

// Bytes 0x80-0x9F are a VT220's controls unless the host's character set uses them itself.
bool TIpVT100Emulator::EightBitControls() const {
  return parser_.Vt220() && HostCharSet != THostCharSet::Utf8 && !DisplayUpperASCII;
}

void TIpVT100Emulator::SetVt220(bool on) {
  parser_.SetVt220(on);
  ResetCharSets();
}

void TIpVT100Emulator::InvokeLeft(int set) {
  gl_ = set;
  modes_.ShiftedOut = set == 1;
  const int chosen = gSets_[static_cast<std::size_t>(set)];
  // DEC Supplemental text is written through the translation, its cells in the usual set.
  const bool supplemental = chosen == kCharSetDecSupplemental;
  buffer_->SetCharSet(static_cast<std::uint8_t>(supplemental ? 0 : chosen));
  translateText_ = supplemental || singleShift_ != 0; // UpdateTranslation, known the set
}

void TIpVT100Emulator::ResetCharSets() {
  gSets_ = {0, 0, kCharSetDecSupplemental, kCharSetDecSupplemental};
  gl_ = 0;
  gr_ = 2;
  singleShift_ = 0;
  modes_.ShiftedOut = false;
  UpdateTranslation();
}

// One character at a position 0x20-0x7F of a set, whatever set the cursor writes in.
void TIpVT100Emulator::WriteInSet(int set, std::uint8_t position) {
  TIpTerminalBuffer &b = *buffer_;
  if (set == kCharSetDecSupplemental && position != ' ') {
    const char32_t code = DecSupplementalCode(position);
    b.WriteCode(code != 0 ? code : kReplacementCharacter);
    return;
  }
  const std::uint8_t saved = b.CharSet();
  b.SetCharSet(static_cast<std::uint8_t>(set == kCharSetDecSupplemental ? 0 : set));
  b.WriteChar(position);
  b.SetCharSet(saved);
}

// Text while a single shift waits or the left half holds DEC Supplemental.
void TIpVT100Emulator::WriteTranslated(const std::uint8_t *p, std::size_t n) {
  if (singleShift_ != 0 && n > 0) {
    WriteInSet(gSets_[static_cast<std::size_t>(singleShift_)], *p);
    ++p;
    --n;
    singleShift_ = 0;
    UpdateTranslation();
  }
  if (!translateText_) {
    buffer_->WriteChars(p, n);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    WriteInSet(kCharSetDecSupplemental, p[i]);
  }
}

// A VT220's upper byte: the character at its position in the set a single shift names, else
// in the set invoked into the right half. The right half's usual DEC Supplemental leaves the
// host's own character set in charge (false), as do the two positions no set fills.
bool TIpVT100Emulator::WriteUpperFromSets(std::uint8_t ch) {
  if (ch <= 0xA0 || ch == 0xFF) {
    return false;
  }
  const int shift = singleShift_;
  const int set = gSets_[static_cast<std::size_t>(shift != 0 ? shift : gr_)];
  if (shift == 0 && set == kCharSetDecSupplemental) {
    return false;
  }
  singleShift_ = 0;
  UpdateTranslation();
  WriteInSet(set, static_cast<std::uint8_t>(ch - 0x80));
  return true;
}

void TIpVT100Emulator::SendAnswer(std::string_view text) {
  if (terminal_ != nullptr && terminal_->IsMasterTerminal()) {
    terminal_->SendToHost(text);
  }
}

void TIpVT100Emulator::ClearScreen() {
  buffer_->EraseScreen();
}
void TIpVT100Emulator::ClearAll() {
  buffer_->ClearAll();
}

void TIpVT100Emulator::ProcessCommand() {
  using C = VT100Command;
  TIpTerminalBuffer &b = *buffer_;
  const int argc = parser_.ArgumentCount;
  const int n = parser_.GetArgument(0);
  // A cursor cannot move further than the store is long, so larger counts change nothing.
  const int rowSteps = std::min(CountOf(n), b.SVRowCount());
  const int colSteps = std::min(CountOf(n), b.ColCount());
  char answer[64];
  switch (parser_.Command) {
  case C::CUP:
    // Row or column 0 means the first one, as on a VT100; passed on unchanged, row 0 would put
    // the cursor in the scrollback.
    if (argc == 2) {
      b.SetCursorPosition(std::max(n, 1), std::max(parser_.GetArgument(1), 1));
    }
    break;
  case C::CUU:
  case C::CUD:
    if (argc == 1) {
      for (int i = 0; i < rowSteps; ++i) {
        parser_.Command == C::CUU ? b.MoveCursorUp(false) : b.MoveCursorDown(false);
      }
    }
    break;
  case C::CUF:
  case C::CUB:
    if (argc == 1) {
      for (int i = 0; i < colSteps; ++i) {
        parser_.Command == C::CUF ? b.MoveCursorRight(false, false) : b.MoveCursorLeft(false, false);
      }
    }
    break;
  case C::SM: SetMode(true); break;
  case C::RM: SetMode(false); break;
  case C::SGR: SelectGraphicRendition(); break;
  case C::DECSC:
    SavedCursor = {true,          b.CharAttrs(), b.BackColor(),         b.CharSet(),
                   b.CursorCol(), b.ForeColor(), b.AbsoluteCursorRow(), !b.UseAbsAddress()};
    break;
  case C::DECRC: RestoreCursor(); break;
  case C::DSR:
    if (argc == 1 && n == 5) {
      SendAnswer("\x1b[0n");
    } else if (argc == 1 && n == 6) {
      std::snprintf(answer, sizeof answer, "\x1b[%d;%dR", b.CursorRow(), b.CursorCol());
      SendAnswer(answer);
    }
    break;
  case C::HT:
    if (argc == 1) {
      for (int i = 0, steps = std::min(n, b.ColCount()); i < steps; ++i) {
        b.DoHorzTab();
      }
    }
    break;
  case C::VT:
    if (argc == 1) {
      for (int i = 0, steps = std::min(n, b.SVRowCount()); i < steps; ++i) {
        b.DoVertTab();
      }
    }
    break;
  case C::DA:
    if (argc == 1 && n == 0) {
      // A VT220 with 132 columns and a printer port; a VT100 with no options.
      SendAnswer(Vt220() ? "\x1b[?62;1;2c" : "\x1b[?1;0c");
    } else if (argc == 1 && n == 52) {
      SendAnswer("\x1b/Z");
    } else if (argc == 1 && n == kArgSecondary) {
      SendAnswer("\x1b[>1;10;0c"); // a VT220, firmware 1.0, no keyboard options
    }
    break;
  case C::DCH:
  case C::DL:
  case C::ECH:
  case C::ICH:
  case C::IL:
    // Counts go to the buffer unchanged; it clips them and ignores those below 1.
    if (argc >= 1) {
      (b.*EditOf(parser_.Command))(n);
    }
    break;
  case C::ED:
  case C::EL:
    if (argc == 1 && n >= 0 && n <= 2) {
      (b.*EraseOf(parser_.Command, n))();
    }
    break;
  case C::HTS: b.SetHorzTabStop(); break;
  case C::NEL:
    b.DoLineFeed();
    if (!b.UseNewLineMode()) { // in new-line mode the line feed already returned the carriage
      b.DoCarriageReturn();
    }
    break;
  case C::RI: b.MoveCursorUp(true); break;
  case C::IND: b.MoveCursorDown(true); break;
  case C::RIS: FullReset(); break;
  case C::TBC:
    if (n == 0) {
      b.ClearHorzTabStop();
    } else if (n == 3) {
      b.ClearAllHorzTabStops();
    }
    break;
  case C::DECSTBM: {
    const int top = (n == -1 || n == 0) ? 1 : n;
    const int a1 = argc > 1 ? parser_.GetArgument(1) : 0;
    const int bottom = (a1 == -1 || a1 == 0) ? b.RowCount() : a1;
    b.SetScrollRegion(top, bottom);
    break;
  }
  case C::ENQ: SendAnswer(Answerback); break;
  case C::BEL:
    if (terminal_ != nullptr) {
      terminal_->Beep();
    }
    break;
  case C::BS: b.DoBackspace(); break;
  case C::LF: b.DoLineFeed(); break;
  case C::CR: b.DoCarriageReturn(); break;
  case C::SO:
    if (parser_.VT52()) {
      b.SetCharSet(kCharSetLineDraw);
      modes_.ShiftedOut = true;
    } else {
      InvokeLeft(1);
    }
    break;
  case C::SI:
    if (parser_.VT52()) {
      b.SetCharSet(0);
      modes_.ShiftedOut = false;
    } else {
      InvokeLeft(0);
    }
    break;
  case C::SS2:
  case C::SS3:
  case C::LS:
  case C::DECSTR: Vt220Command(); break;
  case C::DECALN: {
    const std::uint8_t saved = b.DefChar();
    b.SetDefChar('E');
    b.EraseScreen();
    b.SetDefChar(saved);
    break;
  }
  case C::DECDHL:
    if (argc == 1) {
      SetLineAttr(n != 0 ? kLineDoubleHeightBottom : kLineDoubleHeightTop);
    }
    break;
  case C::DECDWL: SetLineAttr(kLineDoubleWidth); break;
  case C::DECSWL: SetLineAttr(kLineNormal); break;
  case C::DECLL:
    for (int i = 0; i < argc; ++i) {
      const int led = parser_.GetArgument(i);
      if (led == 0) {
        leds_ = 0;
      } else if (led >= 1 && led <= 4) {
        leds_ |= 1u << (led - 1);
      }
    }
    break;
  case C::DECREQTPARM: {
    const int s = argc == 1 ? std::clamp(n, 0, 1) : 1;
    std::snprintf(answer, sizeof answer, "\x1b[%d;%d;%d;%d;%d;%d;%dx", s + 2, 1, 1, 120, 120, 1, 0);
    SendAnswer(answer);
    break;
  }
  case C::SCS:
    if (argc == 2) {
      const int set = CharSetForScsCode(parser_.GetArgument(1));
      if (set < 0) {
        break;
      }
      gSets_[static_cast<std::size_t>(n & 3)] = set;
      if ((n & 3) == gl_) {
        InvokeLeft(gl_);
      }
    }
    break;
  default: break; // none, Display, DECTST, MC (the printer port's)
  }
}

void TIpVT100Emulator::SetMode(bool value) {
  TIpTerminalBuffer &b = *buffer_;
  const int argc = parser_.ArgumentCount;
  if (argc == 1) {
    switch (parser_.GetArgument(0)) {
    case 4: b.SetUseInsertMode(value); break;
    case 20: b.SetUseNewLineMode(value); break;
    default: break;
    }
    return;
  }
  // Only one DEC private mode at a time: ESC [ ? 1 ; 7 h changes nothing.
  if (argc != 2 || parser_.GetArgument(0) != kArgDecPrivate) {
    return;
  }
  switch (parser_.GetArgument(1)) {
  case 1: modes_.CursorKeysApp = value; break;
  case 2: break; // the parser switched to or from VT52 as it read the sequence
  case 3: SetColumns132(value); break;
  case 4: modes_.SmoothScroll = value; break;
  case 5: SetReverseScreen(value); break;
  case 6: SetOriginMode(value); break;
  case 7: b.SetUseAutoWrap(value); break;
  case 8: modes_.AutoRepeat = value; break;
  case 9: modes_.Interlace = value; break;
  case 25: // DECTCEM, which a VT100 does not know
    if (Vt220()) {
      b.SetCursorVisible(value);
    }
    break;
  case 999: modes_.KeypadApp = value; break; // ESC = and ESC >
  default: break;
  }
}

void TIpVT100Emulator::SetColumns132(bool value) {
  if (value == modes_.Columns132) {
    return;
  }
  modes_.Columns132 = value;
  // The terminal resizes the buffer; the emulator erases nothing itself.
  if (terminal_ != nullptr) {
    terminal_->SetColumns(value ? 132 : 80);
  }
}

void TIpVT100Emulator::SetOriginMode(bool value) {
  buffer_->SetUseAbsAddress(!value);
}

void TIpVT100Emulator::RestoreCursor() {
  TIpTerminalBuffer &b = *buffer_;
  TSavedCursor saved = SavedCursor;
  if (!saved.Saved) {
    // Nothing saved yet: home, in the default rendition (not black on black).
    saved.Attr = b.DefCharAttrs();
    saved.BackColor = b.DefBackColor();
    saved.CharSet = b.DefCharSet();
    saved.ForeColor = b.DefForeColor();
  }
  SetOriginMode(saved.OriginMode);
  b.SetCharAttrs(saved.Attr);
  b.SetBackColor(saved.BackColor);
  b.SetCharSet(static_cast<std::uint8_t>(saved.CharSet));
  b.SetCursorCol(saved.Col);
  b.SetForeColor(saved.ForeColor);
  // The saved row is absolute; in origin mode it is addressed from the region's top and kept
  // inside the region, as a VT100 does.
  int row = std::max(saved.Row, 1);
  if (saved.OriginMode) {
    row = std::clamp(row - b.ScrollRegionTop() + 1, 1, b.ScrollRegionBottom() - b.ScrollRegionTop() + 1);
  }
  b.SetCursorRow(row);
}

void TIpVT100Emulator::SetReverseScreen(bool value) {
  if (value == modes_.ReverseScreen) {
    return;
  }
  modes_.ReverseScreen = value;
  fullRepaint_ = true;
}

// The virtual selectors work on the buffer's colours, code by code.
void TIpVT100Emulator::SelectGraphicRendition() {
  TIpTerminalBuffer &b = *buffer_;
  SelectGraphicRendition(
      [this, &b](int code, unsigned color, TColor fore) {
        b.SetForeColor(color == kSgrDefault ? b.DefForeColor() : fore);
        SelectForeColor(code);
        return b.ForeColor();
      },
      [this, &b](int code, unsigned color, TColor back) {
        b.SetBackColor(color == kSgrDefault ? b.DefBackColor() : back);
        SelectBackColor(code);
        return b.BackColor();
      });
}

// A bright colour shows as its normal one: this class shows no brightness.
void TIpVT100Emulator::SelectForeColor(int code) {
  const unsigned color = SgrEffectOf(code).fore;
  const std::uint32_t mine = SgrColorMask(color);
  buffer_->SetForeColor((kSgrColors[color & 7] & mine) | (buffer_->ForeColor() & ~mine));
}

void TIpVT100Emulator::SelectBackColor(int code) {
  const unsigned color = SgrEffectOf(code).back;
  const std::uint32_t mine = SgrColorMask(color);
  buffer_->SetBackColor((kSgrColors[color & 7] & mine) | (buffer_->BackColor() & ~mine));
}

namespace {

// The RGB value of entry n (16-255) of the 256-colour palette: a 6 x 6 x 6 cube, then 24 greys.
std::uint32_t PaletteColor(int n) {
  if (n >= 232) {
    const auto grey = static_cast<std::uint32_t>(8 + 10 * (n - 232));
    return grey * 0x010101u;
  }
  static constexpr std::uint32_t kLevels[6] = {0, 95, 135, 175, 215, 255};
  const int cube = n - 16;
  return kLevels[cube / 36] | kLevels[cube / 6 % 6] << 8 | kLevels[cube % 6] << 16;
}

} // namespace

int NearestSgrColor(std::uint32_t rgb) {
  int best = 0;
  long bestDistance = -1;
  for (int i = 0; i < static_cast<int>(kSgrColors.size()); ++i) {
    long distance = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      const long d =
          static_cast<long>(rgb >> shift & 0xFF) - static_cast<long>(kSgrColors[i] >> shift & 0xFF);
      distance += d * d;
    }
    if (bestDistance < 0 || distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

TIpVT100Emulator::Extended TIpVT100Emulator::ExtendedColor(int selector, int at) const {
  const int count = parser_.ArgumentCount;
  const int base = selector == 38 ? 30 : 40;
  auto argument = [this, at](int k) { return parser_.GetArgument(at + k); };
  if (at + 1 >= count) {
    return {-1, at};
  }
  switch (argument(1)) {
  case 5: { // 38;5;n: an entry of the 256-colour palette
    if (at + 2 >= count) {
      return {-1, count - 1};
    }
    const int n = argument(2);
    if (n < 0 || n > 255) {
      return {-1, at + 2};
    }
    if (n < 16) {
      return {base + (n < 8 ? n : 60 + n - 8), at + 2};
    }
    return {base + NearestSgrColor(PaletteColor(n)), at + 2};
  }
  case 2: { // 38;2;r;g;b
    if (at + 4 >= count) {
      return {-1, count - 1};
    }
    const int r = argument(2);
    const int g = argument(3);
    const int blue = argument(4);
    if (std::min({r, g, blue}) < 0 || std::max({r, g, blue}) > 255) {
      return {-1, at + 4};
    }
    return {base + NearestSgrColor(static_cast<std::uint32_t>(r | g << 8 | blue << 16)), at + 4};
  }
  default: // an unknown kind: only the kind goes with the selector
    return {-1, at + 1};
  }
}

// Line attributes, LEDs, the saved cursor and the parser's VT52 state survive a reset; the
// buffer's reset puts its own modes back.
void TIpVT100Emulator::FullReset() {
  buffer_->Reset();
  modes_.CursorKeysApp = false;
  modes_.KeypadApp = false;
  modes_.AutoRepeat = true;
  SetColumns132(false);
  modes_.Interlace = false;
  SetReverseScreen(false);
  modes_.SmoothScroll = false;
  ResetCharSets();
}

// The VT220's own commands, out of the way of the usual ones.
void TIpVT100Emulator::Vt220Command() {
  using C = VT100Command;
  switch (parser_.Command) {
  case C::SS2:
  case C::SS3:
    singleShift_ = parser_.Command == C::SS2 ? 2 : 3;
    UpdateTranslation();
    break;
  case C::LS:
    if (parser_.ArgumentCount == 2 && parser_.GetArgument(1) == 1) {
      gr_ = parser_.GetArgument(0);
    } else if (parser_.ArgumentCount == 2) {
      InvokeLeft(parser_.GetArgument(0));
    }
    break;
  case C::DECSTR: SoftReset(); break;
  default: break;
  }
}

// The VT220's soft reset: modes, margins, character sets and rendition as at power-up, the
// screen and the cursor's place left alone.
void TIpVT100Emulator::SoftReset() {
  TIpTerminalBuffer &b = *buffer_;
  const int row = b.AbsoluteCursorRow();
  const int col = b.CursorCol();
  b.SetCursorVisible(true);
  b.SetUseInsertMode(false);
  b.SetUseAutoWrap(false);
  SetOriginMode(false);
  b.SetScrollRegion(1, b.RowCount());
  b.SetCursorRow(row);
  b.SetCursorCol(col);
  modes_.CursorKeysApp = false;
  modes_.KeypadApp = false;
  b.SetCharAttrs(b.DefCharAttrs());
  b.SetForeColor(b.DefForeColor());
  b.SetBackColor(b.DefBackColor());
  ResetCharSets();
  b.SetCharSet(0);
  SavedCursor = {};
}

// The cursor's own row, also in origin mode where CursorRow counts from the region's top.
void TIpVT100Emulator::SetLineAttr(std::uint8_t value) {
  const int row = buffer_->AbsoluteCursorRow();
  lineAttrs_.SetAttr(row, value);
  InvalidateRow(row);
}

void TIpVT100Emulator::InvalidateRow(int row) {
  if (terminal_ == nullptr) {
    return;
  }
  const TTerminalControl &t = *terminal_;
  if (row >= t.OriginRow() && row < t.OriginRow() + t.ClientRows()) {
    const int top = (row - t.OriginRow()) * t.CharHeight();
    terminal_->InvalidateRect({0, top, t.ClientCols() * t.CharWidth(), top + t.CharHeight()});
  }
}

} // namespace loomway
