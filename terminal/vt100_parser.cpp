#include "terminal/vt100_parser.h"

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

constexpr std::uint8_t ESC = 0x1B;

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

constexpr int kSimpleCsiArgs = 16;

constexpr bool IsDigit(std::uint8_t c) {
  return c >= '0' && c <= '9';
}

// The final bytes of the character sets a selection can name.
constexpr bool IsCharSetFinal(std::uint8_t c) {
  return c == '0' || c == '1' || c == '2' || c == 'A' || c == 'B';
}

// Copies k >= 2 bytes in a few overlapping word moves instead of a call or a byte loop.
void CopyShort(char *to, const std::uint8_t *from, std::size_t k) {
  if (k >= 8) {
    for (std::size_t i = 0; i + 8 < k; i += 8) {
      std::memcpy(to + i, from + i, 8);
    }
    std::memcpy(to + k - 8, from + k - 8, 8);
  } else if (k >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + k - 4, from + k - 4, 4);
  } else {
    std::memcpy(to, from, 2);
    std::memcpy(to + k - 2, from + k - 2, 2);
  }
}

} // namespace

TIpVT100Parser::TIpVT100Parser() {
  // Room for the arguments of the one-pass path; entries past ArgumentCount are never read.
  args_.resize(kSimpleCsiArgs);
  seq_.reserve(64);
}

std::string TIpVT100Parser::GetSequence() const {
  if (Command == VT100Command::None) {
    return {};
  }
  if (controlSeq_) {
    return std::string(1, static_cast<char>(controlByte_));
  }
  if (displayRun_) {
    return std::string(1, static_cast<char>(displayByte_));
  }
  if (shortSeqLength_ != 0) {
    return std::string(shortSeq_.data(), shortSeqLength_);
  }
  return seq_;
}

void TIpVT100Parser::Clear() {
  seq_.clear();
  shortSeqLength_ = 0;
  displayRun_ = false;
  seqOverflow_ = false;
  controlSeq_ = false;
  Command = VT100Command::None;
  std::fill(args_.begin(), args_.end(), 0);
  ArgumentCount = 0;
}

ParseResult TIpVT100Parser::Finish(VT100Command command, ParseResult answer) {
  state_ = Done;
  Command = command;
  return answer;
}

// Digits stand for themselves, letters for their codes.
ParseResult TIpVT100Parser::FinishScs(bool g1, std::uint8_t final) {
  return FinishWith(VT100Command::SCS, g1 ? 1 : 0, IsDigit(final) ? final - '0' : final);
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

std::size_t TIpVT100Parser::TakeDisplayRun(const std::uint8_t *p, std::size_t n) {
  if (!BetweenSequences()) {
    return 0;
  }
  std::size_t k = 0;
  // Eight bytes at a time: the top bit of each byte below 0x20 or above 0x7E is set in stop.
  // Borrows and carries only run towards later bytes, so the first set bit is exact.
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  bool found = false;
  while (k + 8 <= n) {
    std::uint64_t eight;
    std::memcpy(&eight, p + k, sizeof eight);
    const std::uint64_t below = (eight - kOnes * 0x20) & ~eight;
    const std::uint64_t above = (eight + kOnes * (0x7F - 0x7E)) | eight;
    const std::uint64_t stop = (below | above) & kHigh;
    if (stop != 0) {
      if constexpr (std::endian::native == std::endian::little) {
        k += static_cast<std::size_t>(std::countr_zero(stop)) / 8;
        found = true;
      }
      break;
    }
    k += 8;
  }
  while (!found && k < n && p[k] >= 0x20 && p[k] < 0x7F) {
    ++k;
  }
  if (k > 0) {
    displayRun_ = true;
    shortSeqLength_ = 0;
    displayByte_ = p[k - 1];
    seqOverflow_ = false;
    controlSeq_ = false;
    ArgumentCount = 0;
    Command = VT100Command::Display;
    state_ = Done;
  }
  return k;
}

ParseResult TIpVT100Parser::ProcessChar(std::uint8_t b) {
  if (state_ == Done) {
    ArgumentCount = 0;
    seq_.clear();
    shortSeqLength_ = 0;
    displayRun_ = false;
    seqOverflow_ = false;
    controlSeq_ = false;
    Command = VT100Command::None;
    state_ = Ground;
  } else if (state_ == ControlInSequence) {
    // The interrupted sequence goes on where it stopped; its arguments are only gathered at
    // its end, so nothing is lost.
    ArgumentCount = 0;
    Command = VT100Command::None;
    controlSeq_ = false;
    state_ = savedState_;
  }
  if (b < 0x20) {
    return Control(b);
  }
  return Step(b);
}

void TIpVT100Parser::Append(const std::uint8_t *p, std::size_t n) {
  const std::size_t room = kMaxSequence - std::min(seq_.size(), kMaxSequence);
  const std::size_t take = std::min(n, room);
  seq_.append(reinterpret_cast<const char *>(p), take);
  if (take < n) {
    seqOverflow_ = true;
  }
}

std::size_t TIpVT100Parser::TakeSequence(const std::uint8_t *p, std::size_t n, ParseResult &answer) {
  answer = prIncomplete;
  std::size_t k = 0;
  if (!InSequence()) {
    // The ESC that opens a sequence, with the same effect as through ProcessChar.
    ArgumentCount = 0;
    Command = VT100Command::None;
    controlSeq_ = false;
    savedState_ = Ground;
    seq_.clear();
    seq_.push_back(static_cast<char>(ESC));
    shortSeqLength_ = 0;
    displayRun_ = false;
    seqOverflow_ = false;
    state_ = Escape;
    k = 1;
  }
  // Right after the ESC (seq_ holds just it) the commonest sequences may be complete in the
  // block: a control sequence, or a character set selection.
  if (state_ == Escape && !vt52_ && k < n && seq_.size() == 1) {
    if (p[k] == '[') {
      const std::size_t used = TakeSimpleCsi(p + k, n - k, answer);
      if (used > 0) {
        return k + used;
      }
    } else if ((p[k] == '(' || p[k] == ')') && k + 1 < n && IsCharSetFinal(p[k + 1])) {
      shortSeq_[0] = static_cast<char>(ESC);
      CopyShort(shortSeq_.data() + 1, p + k, 2);
      shortSeqLength_ = 3;
      answer = FinishScs(p[k] == ')', p[k + 1]);
      return k + 2;
    }
  }
  while (k < n && p[k] >= 0x20 && InSequence()) {
    if (state_ != Csi) {
      answer = Step(p[k++]);
      continue;
    }
    // Parameters and intermediates go into the sequence in one piece; they are read at its end.
    std::size_t end = k;
    while (end < n && p[end] >= 0x20 && (p[end] < 0x40 || p[end] > 0x7E)) {
      ++end;
    }
    Append(p + k, end - k);
    k = end;
    if (k < n && p[k] >= 0x20) {
      Append(p + k, 1);
      state_ = Done;
      answer = CsiFinal(p[k++]);
    }
  }
  return k;
}

std::size_t TIpVT100Parser::TakeSimpleCsi(const std::uint8_t *p, std::size_t n, ParseResult &answer) {
  // Nine digits always fit an argument; longer numbers, more arguments and every other byte
  // are left to the general path. Until the sequence is known to fit, only argument slots past
  // ArgumentCount (0 right after the ESC) are written, which nobody reads.
  constexpr std::size_t kMaxDigits = 9;
  constexpr int kMaxArgs = kSimpleCsiArgs;
  std::int32_t *const args = args_.data(); // sized in the constructor, never shrunk
  int count = 0;
  std::size_t k = 1;
  if (k < n && p[k] == '?') {
    args[count++] = kArgDecPrivate;
    ++k;
  }
  std::uint32_t value = 0;
  std::size_t digits = 0;
  bool anyEmpty = false;
  for (; k < n; ++k) {
    const unsigned digit = p[k] - unsigned{'0'};
    if (digit <= 9) {
      value = value * 10 + digit;
      ++digits;
      continue;
    }
    if (p[k] != ';' || digits > kMaxDigits || count == kMaxArgs) {
      break;
    }
    anyEmpty |= digits == 0;
    args[count++] = digits > 0 ? static_cast<std::int32_t>(value) : kArgEmpty;
    value = 0;
    digits = 0;
  }
  if (k == n || p[k] < 0x40 || p[k] > 0x7E || digits > kMaxDigits || count == kMaxArgs) {
    return 0;
  }
  anyEmpty |= digits == 0;
  args[count++] = digits > 0 ? static_cast<std::int32_t>(value) : kArgEmpty;
  const std::uint8_t final = p[k++];
  // seq_ keeps just the ESC; the whole sequence goes to shortSeq_, which costs less than a
  // string append.
  static_assert(std::tuple_size_v<decltype(shortSeq_)> >= 3 + kMaxArgs * (kMaxDigits + 1));
  shortSeq_[0] = static_cast<char>(ESC);
  CopyShort(shortSeq_.data() + 1, p, k);
  shortSeqLength_ = static_cast<std::uint8_t>(k + 1);
  ArgumentCount = count;
  state_ = Done;
  answer = ApplyCsiRule(final, prNothing, anyEmpty);
  return k;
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
    if (b >= 0x40 && b <= 0x7E) {
      state_ = Done;
      return CsiFinal(b);
    }
    return prIncomplete;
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
    if (b < 0x30 || b >= 0x7F) {
      return prIncomplete;
    }
    if (seq_.size() == 3 && !seqOverflow_ && IsCharSetFinal(b)) {
      return FinishScs(state_ == ScsG1, b);
    }
    ArgumentCount = 0;
    return Finish(VT100Command::None, prNothing);
  case EscOther:
    if (b < 0x30 || b >= 0x7F) {
      return prIncomplete;
    }
    ArgumentCount = 0;
    return Finish(VT100Command::None, prNothing);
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
  savedState_ = state_;
  state_ = ControlInSequence;
  auto command = [this, b](VT100Command c) {
    controlSeq_ = true;
    controlByte_ = b;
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
  case ESC:
    // A new sequence begins; an interrupted one is abandoned.
    seq_.assign(1, static_cast<char>(ESC));
    shortSeqLength_ = 0;
    seqOverflow_ = false;
    ArgumentCount = 0;
    state_ = Escape;
    return prIncomplete;
  default: return prNothing; // CAN and SUB included: the interrupted sequence resumes
  }
}

ParseResult TIpVT100Parser::Escape1(std::uint8_t b) {
  if (vt52_) {
    return Vt52Escape(b);
  }
  using C = VT100Command;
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

ParseResult TIpVT100Parser::CsiFinal(std::uint8_t final) {
  ParseResult answer = prNothing;
  if (final == 'p' && !seqOverflow_ && seq_ == "\x1b[61\"p") {
    Command = VT100Command::RIS; // the VT level-1 soft reset request counts as a full reset
    answer = prCommand;
  }
  if (seqOverflow_ || !ParseParameters()) {
    return answer;
  }
  return ApplyCsiRule(final, answer, true);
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

bool TIpVT100Parser::ParseParameters() {
  ArgumentCount = 0;
  std::size_t i = 2;
  if (seq_.size() > 2 && seq_[2] == '?') {
    PushArgument(kArgDecPrivate);
    i = 3;
  }
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  std::int64_t value = 0;
  int digits = 0;
  bool tooBig = false;
  auto endParameter = [&]() {
    if (digits == 0) {
      PushArgument(kArgEmpty);
    } else if (tooBig) {
      return false;
    } else {
      PushArgument(static_cast<std::int32_t>(value));
    }
    value = 0;
    digits = 0;
    return true;
  };
  for (; i < seq_.size(); ++i) {
    const auto c = static_cast<std::uint8_t>(seq_[i]);
    if (IsDigit(c)) {
      if (digits < 255) { // digits past the 255th are lost
        ++digits;
        if (!tooBig) {
          value = value * 10 + (c - '0');
          tooBig = value > kMax;
        }
      }
    } else if (c == ';') {
      if (!endParameter()) {
        return false;
      }
      tooBig = false;
    } else if ((c >= 0x20 && c <= 0x2F) || (c >= 0x40 && c <= 0x7E)) {
      break;
    } else {
      return false;
    }
  }
  return endParameter();
}

} // namespace loomway
