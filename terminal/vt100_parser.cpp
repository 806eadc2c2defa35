#include "terminal/vt100_parser.h"

#include "terminal/vt100_parser_block.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

namespace loomway {

std::int32_t TIpTerminalParser::GetArgument(std::int32_t) const {
  return 0;
}
std::string TIpTerminalParser::GetSequence() const {
  return {};
}
ParseResult TIpTerminalParser::ProcessChar(std::uint8_t) {
  return prNothing;
}
void TIpTerminalParser::Clear() {}

namespace {

constexpr std::uint8_t kEsc = 0x1B;

// One row per control-sequence final byte: the command it selects and, when checked, the
// (min, max, default) rule for its argument list. A final byte without a row is dropped.
struct CsiRule {
  VT100Command command = VT100Command::None;
  bool checked = false;
  std::int32_t min = 0;
  std::int32_t max = 0;
  std::int32_t def = 0;
};

constexpr CsiRule Checked(VT100Command c, std::int32_t min, std::int32_t max, std::int32_t def) {
  return {c, true, min, max, def};
}
constexpr CsiRule AsParsed(VT100Command c) {
  return {c, false, 0, 0, 0};
}

constexpr std::array<CsiRule, 0x3F> MakeCsiRules() {
  using C = VT100Command;
  std::array<CsiRule, 0x3F> t{};
  auto at = [&t](char final) -> CsiRule & { return t[static_cast<std::size_t>(final - 0x40)]; };
  at('@') = Checked(C::ICH, 1, 1, 1);
  at('A') = Checked(C::CUU, 1, 1, 1);
  at('B') = Checked(C::CUD, 1, 1, 1);
  at('C') = Checked(C::CUF, 1, 1, 1);
  at('D') = Checked(C::CUB, 1, 1, 1);
  at('H') = Checked(C::CUP, 2, 2, 1);
  at('J') = Checked(C::ED, 1, 1, 0);
  at('K') = Checked(C::EL, 1, 1, 0);
  at('L') = Checked(C::IL, 1, 1, 1);
  at('M') = Checked(C::DL, 1, 1, 1);
  at('P') = Checked(C::DCH, 1, 1, 1);
  at('X') = Checked(C::ECH, 1, 1, 1);
  at('c') = Checked(C::DA, 1, 1, 0);
  at('f') = Checked(C::CUP, 2, 2, 1);
  at('g') = Checked(C::TBC, 1, 1, 0);
  at('i') = Checked(C::MC, 1, 2, 0); // the DEC private mark and one parameter at most
  at('h') = AsParsed(C::SM);
  at('l') = AsParsed(C::RM);
  at('m') = Checked(C::SGR, 1, 30000, 0);
  at('n') = Checked(C::DSR, 1, 1, kArgEmpty);
  at('q') = Checked(C::DECLL, 1, 30000, 0);
  at('r') = AsParsed(C::DECSTBM);
  at('s') = AsParsed(C::DECSC);
  at('u') = AsParsed(C::DECRC);
  at('x') = Checked(C::DECREQTPARM, 1, 1, kArgEmpty);
  at('y') = AsParsed(C::DECTST);
  return t;
}

constexpr std::array<CsiRule, 0x3F> kCsiRules = MakeCsiRules();
// The block path takes an SGR without asking the table: it has to know its limits.
static_assert(kCsiRules['m' - 0x40].checked && kCsiRules['m' - 0x40].min <= 1 &&
              kCsiRules['m' - 0x40].max == TIpVT100Parser::kMaxSgrArguments);

constexpr bool IsDigit(std::uint8_t c) {
  return c >= '0' && c <= '9';
}

// The final bytes of the character sets a VT100's selection can name.
constexpr bool IsVt100CharSetFinal(std::uint8_t c) {
  return c == '0' || c == '1' || c == '2' || c == 'A' || c == 'B';
}

constexpr bool IsCsiFinal(std::uint8_t c) {
  return c >= 0x40 && c <= 0x7E;
}

// Bytes a control sequence collects before its final byte: parameters, intermediates and
// (making the parameters fail) upper bytes.
constexpr bool IsCsiBody(std::uint8_t c) {
  return c >= 0x20 && !IsCsiFinal(c);
}

const std::uint8_t *SkipCsiBody(const std::uint8_t *p, const std::uint8_t *end) {
  while (p < end && IsCsiBody(*p)) {
    ++p;
  }
  return p;
}

} // namespace

std::uint64_t parser_detail::LongValue(const std::uint8_t *digits, std::size_t count) {
  constexpr std::uint64_t kTooBig = std::uint64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  std::uint64_t value = 0;
  for (std::size_t k = 0; k < std::min<std::size_t>(count, 255); ++k) {
    value = std::min<std::uint64_t>(value * 10 + (digits[k] - '0'), kTooBig);
  }
  return value;
}

TIpVT100Parser::TIpVT100Parser() {
  args_.resize(kFastArguments);
  seq_.reserve(64);
}

std::string TIpVT100Parser::GetSequence() const {
  if (Command == VT100Command::None) {
    return {};
  }
  switch (text_) {
  case Text::Byte: return std::string(1, static_cast<char>(byte_));
  case Text::Block: return std::string(reinterpret_cast<const char *>(blockText_), blockLength_);
  default: return seq_;
  }
}

void TIpVT100Parser::Clear() {
  seq_.clear();
  seqOverflow_ = false;
  text_ = Text::Sequence;
  Command = VT100Command::None;
  std::fill(args_.begin(), args_.end(), 0);
  ArgumentCount = 0;
}

void TIpVT100Parser::ResetSequence() {
  ArgumentCount = 0;
  seq_.clear();
  seqOverflow_ = false;
  text_ = Text::Sequence;
  Command = VT100Command::None;
  state_ = Ground;
}

void TIpVT100Parser::BeginSequence() {
  seq_.assign(1, static_cast<char>(kEsc));
  seqOverflow_ = false;
  text_ = Text::Sequence;
  ArgumentCount = 0;
  state_ = Escape;
}

ParseResult TIpVT100Parser::Finish(VT100Command command, ParseResult answer) {
  state_ = Done;
  Command = command;
  return answer;
}

// The VT220 also names the DEC Supplemental set ("<").
bool TIpVT100Parser::IsCharSetFinal(std::uint8_t b) const {
  return IsVt100CharSetFinal(b) || (vt220_ && b == '<');
}

// Digits stand for themselves, other finals for their codes.
ParseResult TIpVT100Parser::FinishScs(int set, std::uint8_t final) {
  return FinishWith(VT100Command::SCS, set, IsDigit(final) ? final - '0' : final);
}

ParseResult TIpVT100Parser::FinishWith(VT100Command command, std::int32_t a0) {
  ArgumentCount = 0;
  PushArgument(a0);
  return Finish(command);
}

ParseResult TIpVT100Parser::FinishWith(VT100Command command, std::int32_t a0, std::int32_t a1) {
  ArgumentCount = 0;
  PushArgument(a0);
  PushArgument(a1);
  return Finish(command);
}

ParseResult TIpVT100Parser::ProcessChar(std::uint8_t b) {
  if (state_ == Done) {
    ResetSequence();
  } else if (state_ == ControlInSequence) {
    // The interrupted sequence goes on where it stopped; its arguments are only gathered at
    // its end, so nothing is lost.
    ArgumentCount = 0;
    Command = VT100Command::None;
    text_ = Text::Sequence;
    state_ = savedState_;
  }
  if (b < 0x20) {
    return Control(b);
  }
  if (b - 0x80u < 0x20u && c1Controls_) [[unlikely]] {
    return EightBitControl(b);
  }
  return Step(b);
}

ParseResult TIpVT100Parser::EightBitControl(std::uint8_t b) {
  if (state_ == ControlString) {
    if (b == 0x9C) { // ST ends the string
      state_ = Ground;
      return prNothing;
    }
    return prIncomplete;
  }
  if (state_ != Ground) {
    return Step(b); // inside a sequence it is one more byte of it, as any upper byte
  }
  const auto command = [this, b](VT100Command c) {
    text_ = Text::Byte;
    byte_ = b;
    ArgumentCount = 0;
    return Finish(c);
  };
  switch (b) {
  case 0x84: return command(VT100Command::IND);
  case 0x85: return command(VT100Command::NEL);
  case 0x88: return command(VT100Command::HTS);
  case 0x8D: return command(VT100Command::RI);
  case 0x8E: return command(VT100Command::SS2);
  case 0x8F: return command(VT100Command::SS3);
  case 0x9B: // CSI: read on as ESC [ is
    BeginSequence();
    seq_.push_back('[');
    state_ = Csi;
    return prIncomplete;
  case 0x90: // DCS
  case 0x98: // SOS
  case 0x9D: // OSC
  case 0x9E: // PM
  case 0x9F: // APC
    seq_.clear();
    state_ = ControlString;
    return prIncomplete;
  default: return prNothing; // the rest, and ST outside a string, mean nothing here
  }
}

void TIpVT100Parser::Append(const std::uint8_t *p, std::size_t n) {
  const std::size_t room = kMaxSequence - std::min(seq_.size(), kMaxSequence);
  const std::size_t take = std::min(n, room);
  seq_.append(reinterpret_cast<const char *>(p), take);
  if (take < n) {
    seqOverflow_ = true;
  }
}

TIpVT100Parser::TParameters TIpVT100Parser::ReadParametersExactly(const std::uint8_t *p,
                                                                  const std::uint8_t *end) {
  return ReadParameters<true>(p, end);
}

TIpVT100Parser::TStep TIpVT100Parser::TakeOtherSequence(const std::uint8_t *p, const std::uint8_t *end) {
  if (p[1] == '(' || p[1] == ')') {
    if (!IsCharSetFinal(p[2])) {
      return {0, prNothing};
    }
    ResetSequence();
    text_ = Text::Block;
    blockText_ = p;
    blockLength_ = 3;
    return {3, FinishScs(p[1] == ')' ? 1 : 0, p[2])};
  }
  if (p[1] != '[') {
    return {0, prNothing};
  }
  // Only a sequence that ends in the block is answered from the parameters read; any other is
  // collected from its ESC on.
  const auto [stop, fits, anyEmpty] = ReadParametersExactly(p + 2, end);
  const std::uint8_t *final = stop;
  bool parsed = fits;
  if (stop < end && !IsCsiFinal(*stop) && *stop >= 0x20) {
    parsed = fits && *stop < 0x30; // intermediates end the parameters; any other byte fails them
    final = SkipCsiBody(stop, end);
  }
  const auto length = static_cast<std::size_t>(final - p) + 1;
  if (final == end || !IsCsiFinal(*final) || length > kMaxSequence) {
    // Cut by a control byte or the block's end, or too long to keep: collected as it comes.
    ResetSequence();
    BeginSequence();
    state_ = Csi;
    Append(p + 1, static_cast<std::size_t>(final - p) - 1);
    return {static_cast<std::size_t>(final - p), prNothing};
  }
  TakeWhole(p, length);
  return {length, CsiEnd(p, length, parsed, anyEmpty)};
}

TIpVT100Parser::TStep TIpVT100Parser::ContinueCsi(const std::uint8_t *p, const std::uint8_t *end) {
  const std::uint8_t *const final = SkipCsiBody(p, end);
  Append(p, static_cast<std::size_t>(final - p));
  if (final == end || !IsCsiFinal(*final)) {
    return {static_cast<std::size_t>(final - p), prNothing};
  }
  Append(final, 1);
  state_ = Done;
  return {static_cast<std::size_t>(final - p) + 1, CsiFinal()};
}

ParseResult TIpVT100Parser::Step(std::uint8_t b) {
  if (seq_.size() < kMaxSequence) {
    seq_.push_back(static_cast<char>(b));
  } else {
    seqOverflow_ = true;
  }

  switch (state_) {
  case Ground: return Finish(VT100Command::Display, b < 0x7F ? prDisplay : prDisplayUpper);
  case Escape: return Escape1(b);
  case Csi:
    if (!IsCsiFinal(b)) {
      return prIncomplete;
    }
    state_ = Done;
    return CsiFinal();
  case EscHash:
    switch (b) {
    case '3': return FinishWith(VT100Command::DECDHL, 0);
    case '4': return FinishWith(VT100Command::DECDHL, 1);
    case '5': return Finish(VT100Command::DECSWL);
    case '6': return Finish(VT100Command::DECDWL);
    case '8': return Finish(VT100Command::DECALN);
    default: state_ = Done; return prNothing;
    }
  case ScsG0:
  case ScsG1:
  case ScsG2:
  case ScsG3:
    if (b < 0x30 || b >= 0x7F) {
      return prIncomplete;
    }
    if (seq_.size() == 3 && !seqOverflow_ && IsCharSetFinal(b)) {
      return FinishScs(state_ == ScsG0 ? 0 : state_ == ScsG1 ? 1 : state_ == ScsG2 ? 2 : 3, b);
    }
    ArgumentCount = 0;
    return Finish(VT100Command::None, prNothing);
  case EscOther:
    if (b < 0x30 || b >= 0x7F) {
      return prIncomplete;
    }
    ArgumentCount = 0;
    return Finish(VT100Command::None, prNothing);
  case ControlString:
    seq_.clear(); // nothing of a string is kept
    return prIncomplete;
  case Vt52Address:
    if (ArgumentCount == 0) {
      PushArgument(b - 31);
      return prIncomplete;
    }
    ArgumentCount = 1;
    PushArgument(b - 31);
    // A control byte between the two address bytes cleared Command; the address is still CUP.
    return Finish(VT100Command::CUP);
  default: state_ = Done; return prNothing;
  }
}

ParseResult TIpVT100Parser::Control(std::uint8_t b) {
  if (state_ == ControlString && b != kEsc) {
    // Inside a string control bytes do nothing; BEL ends it, as hosts end their window titles.
    if (b != 0x07) {
      return prIncomplete;
    }
    state_ = Ground;
    return prNothing;
  }
  savedState_ = state_;
  state_ = ControlInSequence;
  auto command = [this, b](VT100Command c) {
    text_ = Text::Byte;
    byte_ = b;
    ArgumentCount = 0;
    Command = c;
    return prCommand;
  };
  auto commandWith = [&](VT100Command c, std::int32_t a0) {
    command(c);
    PushArgument(a0);
    return prCommand;
  };
  switch (b) {
  case 0x05: return command(VT100Command::ENQ);
  case 0x07: return command(VT100Command::BEL);
  case 0x08: return command(VT100Command::BS);
  case 0x09: return commandWith(VT100Command::HT, 1);
  case 0x0A: return command(VT100Command::LF);
  case 0x0B: return commandWith(VT100Command::VT, 1);
  case 0x0C: return commandWith(VT100Command::ED, 2); // form feed erases the whole screen
  case 0x0D: return command(VT100Command::CR);
  case 0x0E: return command(VT100Command::SO);
  case 0x0F: return command(VT100Command::SI);
  case kEsc: BeginSequence(); return prIncomplete;
  default: return prNothing; // CAN and SUB included: the interrupted sequence resumes
  }
}

ParseResult TIpVT100Parser::Escape1(std::uint8_t b) {
  if (vt52_) {
    return Vt52Escape(b);
  }
  using C = VT100Command;
  if (vt220_) {
    switch (b) {
    case '*': state_ = ScsG2; return prIncomplete;
    case '+': state_ = ScsG3; return prIncomplete;
    case ' ': state_ = EscOther; return prIncomplete; // S7C1T, S8C1T: answers stay seven-bit
    case 'N': return Finish(C::SS2);
    case 'O': return Finish(C::SS3);
    case 'n': return FinishWith(C::LS, 2, 0);
    case 'o': return FinishWith(C::LS, 3, 0);
    case '~': return FinishWith(C::LS, 1, 1);
    case '}': return FinishWith(C::LS, 2, 1);
    case '|': return FinishWith(C::LS, 3, 1);
    case 'P': // DCS
    case 'X': // SOS
    case ']': // OSC
    case '^': // PM
    case '_': // APC
      seq_.clear();
      state_ = ControlString;
      return prIncomplete;
    default: break;
    }
  }
  switch (b) {
  case '#': state_ = EscHash; return prIncomplete;
  case '(': state_ = ScsG0; return prIncomplete;
  case ')': state_ = ScsG1; return prIncomplete;
  case '*':
  case '+':
  case '-':
  case '.':
  case '/': state_ = EscOther; return prIncomplete;
  case '[': state_ = Csi; return prIncomplete;
  case '1':
  case '2': return Finish(C::None);
  case '7': return Finish(C::DECSC);
  case '8': return Finish(C::DECRC);
  case '=': return FinishWith(C::SM, kArgDecPrivate, 999);
  case '>': return FinishWith(C::RM, kArgDecPrivate, 999);
  case 'D': return Finish(C::IND);
  case 'E': return Finish(C::NEL);
  case 'H': return Finish(C::HTS);
  case 'M': return Finish(C::RI);
  case 'c': return Finish(C::RIS);
  case 'Z': return FinishWith(C::DA, 0);
  default: state_ = Done; return prNothing;
  }
}

ParseResult TIpVT100Parser::Vt52Escape(std::uint8_t b) {
  using C = VT100Command;
  state_ = Done;
  switch (b) {
  case '<': vt52_ = false; return FinishWith(C::SM, kArgDecPrivate, 2);
  case '=': return FinishWith(C::SM, kArgDecPrivate, 999);
  case '>': return FinishWith(C::RM, kArgDecPrivate, 999);
  case 'A': return FinishWith(C::CUU, 1);
  case 'B': return FinishWith(C::CUD, 1);
  case 'C': return FinishWith(C::CUF, 1);
  case 'D': return FinishWith(C::CUB, 1);
  case 'F': return Finish(C::SO);
  case 'G': return Finish(C::SI);
  case 'H': return FinishWith(C::CUP, 1, 1);
  case 'I': return Finish(C::RI);
  case 'J': return FinishWith(C::ED, 0);
  case 'K': return FinishWith(C::EL, 0);
  case 'Y':
    state_ = Vt52Address;
    ArgumentCount = 0;
    Command = C::CUP;
    return prIncomplete;
  case 'Z': return FinishWith(C::DA, 52);
  default: return prNothing;
  }
}

// The command of the final byte with its argument rule applied to the parsed arguments.
inline ParseResult TIpVT100Parser::ApplyCsiRule(std::uint8_t final, ParseResult answer, bool anyEmpty) {
  const CsiRule &rule = kCsiRules[final - 0x40u];
  if (rule.command == VT100Command::None) {
    return answer;
  }
  Command = rule.command;
  if (rule.checked) {
    if (ArgumentCount > rule.max) {
      return answer;
    }
    while (ArgumentCount < rule.min) {
      PushArgument(rule.def);
    }
    for (std::int32_t i = 0; anyEmpty && i < ArgumentCount; ++i) {
      if (args_[static_cast<std::size_t>(i)] == kArgEmpty) {
        args_[static_cast<std::size_t>(i)] = rule.def;
      }
    }
  }
  if (final == 'l' && ArgumentCount == 2 && args_[0] == kArgDecPrivate && args_[1] == 2) {
    vt52_ = true; // ESC [ ? 2 l: the host switches the terminal to VT52
  }
  return prCommand;
}

ParseResult TIpVT100Parser::CsiEnd(const std::uint8_t *text, std::size_t length, bool parsed, bool anyEmpty) {
  ParseResult answer = prNothing;
  const std::uint8_t final = text[length - 1];
  if (final == 'p' && length == 6 && std::memcmp(text, "\x1b[61\"p", 6) == 0) {
    Command = VT100Command::RIS; // the VT level-1 soft reset request counts as a full reset
    answer = prCommand;
  }
  if ((final == 'p' || final == 'c') && vt220_) [[unlikely]] {
    if (final == 'p' && length == 4 && text[2] == '!') {
      Command = VT100Command::DECSTR;
      answer = prCommand;
    } else if (final == 'c' && text[2] == '>' && (length == 4 || (length == 5 && text[3] == '0'))) {
      // Secondary DA: its ">" fails the parameters, so it is told apart here.
      ArgumentCount = 0;
      PushArgument(kArgSecondary);
      Command = VT100Command::DA;
      return prCommand;
    }
  }
  return parsed ? ApplyCsiRule(final, answer, anyEmpty) : answer;
}

TIpVT100Parser::TSequenceRead TIpVT100Parser::ReadSequence(const std::uint8_t *p, const std::uint8_t *end) {
  ResetSequence();
  const auto left = static_cast<std::size_t>(end - p);
  if (left < 2) {
    return {TSequenceKind::Cut, left, false};
  }
  if (p[1] != '[') {
    return {TSequenceKind::Other, 0, false};
  }
  const auto [stop, fits, anyEmpty] = ReadParametersExactly(p + 2, end);
  const auto length = static_cast<std::size_t>(stop - p) + 1;
  if (stop == end) {
    return {left < kMaxSequence ? TSequenceKind::Cut : TSequenceKind::Other, left, false};
  }
  if (!IsCsiFinal(*stop) || length > kMaxSequence) {
    return {TSequenceKind::Other, 0, false};
  }
  const bool vt52 = vt52_;
  TakeWhole(p, length);
  const bool taken = CsiEnd(p, length, fits, anyEmpty) == prCommand;
  KeepBlockText();
  vt52_ = vt52;
  return {TSequenceKind::Complete, length, taken};
}

ParseResult TIpVT100Parser::CsiFinal() {
  if (seqOverflow_) {
    return prNothing;
  }
  const auto *text = reinterpret_cast<const std::uint8_t *>(seq_.data());
  const std::uint8_t *const final = text + seq_.size() - 1;
  const auto [stop, fits, anyEmpty] = ReadParametersExactly(text + 2, final);
  // Intermediates end the parameters; any other byte fails them.
  const bool parsed = fits && (stop == final || *stop < 0x30);
  return CsiEnd(text, seq_.size(), parsed, anyEmpty);
}

} // namespace loomway
