// Splits the host's byte stream into bytes to display and VT100/VT52 commands with numeric
// arguments. Knows nothing of the screen; the VT100 emulator feeds it one byte at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace loomway {

// Answer of ProcessChar.
enum ParseResult : std::uint8_t {
  prNothing = 0,      // byte absorbed, or the sequence dropped
  prDisplay = 1,      // display the byte (0x20-0x7E)
  prDisplayUpper = 2, // a byte 0x7F-0xFF outside any sequence
  prIncomplete = 3,   // a sequence is in progress
  prCommand = 4,      // Command, ArgumentCount and the arguments are ready
};

// Command codes. The numbers are part of the emulator's contract (subclasses switch on them).
enum class VT100Command : std::uint8_t {
  None = 0,
  Display = 1,
  CUP = 2,           // cursor position
  CUU = 3,           // cursor up
  CUD = 4,           // cursor down
  CUF = 5,           // cursor forward
  CUB = 6,           // cursor backward
  SM = 13,           // set mode
  SGR = 16,          // select graphic rendition
  DECSC = 17,        // save cursor
  DECRC = 18,        // restore cursor
  DSR = 19,          // device status report
  HT = 34,           // horizontal tab
  VT = 40,           // vertical tab
  DA = 41,           // device attributes
  DCH = 43,          // delete characters
  DL = 45,           // delete lines
  ECH = 49,          // erase characters
  ED = 50,           // erase in display
  EL = 52,           // erase in line
  HTS = 65,          // horizontal tab set
  ICH = 66,          // insert characters
  IL = 67,           // insert lines
  NEL = 76,          // next line
  RI = 88,           // reverse index
  RIS = 89,          // reset to initial state
  RM = 90,           // reset mode
  TBC = 106,         // tab clear
  DECSTBM = 113,     // set top and bottom margins
  ENQ = 114,         // enquiry (answerback)
  BEL = 115,         // bell
  BS = 116,          // backspace
  LF = 117,          // line feed
  CR = 118,          // carriage return
  SO = 119,          // shift out (G1)
  SI = 120,          // shift in (G0)
  IND = 121,         // index
  DECALN = 122,      // screen alignment test
  DECDHL = 123,      // double-height line
  DECDWL = 124,      // double-width line
  DECLL = 125,       // load LEDs
  DECREQTPARM = 126, // request terminal parameters
  DECSWL = 127,      // single-width line
  DECTST = 128,      // invoke confidence test
  SCS = 129,         // select character set
};

// Argument values with a meaning of their own.
inline constexpr std::int32_t kArgEmpty = -1;      // a parameter position left empty
inline constexpr std::int32_t kArgDecPrivate = -2; // first argument of ESC [ ? ...

class TIpTerminalParser {
public:
  virtual ~TIpTerminalParser() = default;

  virtual std::int32_t GetArgument(std::int32_t index) const;
  virtual std::string GetSequence() const;
  virtual ParseResult ProcessChar(std::uint8_t b);
  virtual void Clear();

  std::int32_t ArgumentCount = 0;
  VT100Command Command = VT100Command::None;
};

class TIpVT100Parser final : public TIpTerminalParser {
public:
  // Sequences longer than this are still consumed to their end but then dropped, so that an
  // endless sequence cannot make the parser grow without bound.
  static constexpr std::size_t kMaxSequence = 65536;

  TIpVT100Parser();

  std::int32_t GetArgument(std::int32_t index) const override {
    return index >= 0 && index < ArgumentCount ? args_[static_cast<std::size_t>(index)] : 0;
  }
  std::string GetSequence() const override;
  ParseResult ProcessChar(std::uint8_t b) override;
  void Clear() override;

  // Fast path for the emulator: the length of the run of displayable bytes (0x20-0x7E) at the
  // start of [p, p + n) that ProcessChar would answer with prDisplay one by one. The parser is left
  // as if they had been fed, so the caller writes them and goes on with the byte after the run.
  std::size_t TakeDisplayRun(const std::uint8_t *p, std::size_t n);

  // Fast path for a sequence: [p, p + n) either continues the open one (InSequence) or starts
  // with the ESC of a new one (BetweenSequences). Feeds the bytes up to and including the one
  // that ends the sequence, stopping early before a control byte inside it. Answers the last
  // byte's result in answer (prIncomplete while the sequence is still open) and returns how many
  // bytes were taken; the parser is left as if they had been fed one by one.
  std::size_t TakeSequence(const std::uint8_t *p, std::size_t n, ParseResult &answer);

  // No sequence is open: the next byte is text, a control byte or a new ESC.
  bool BetweenSequences() const {
    return state_ == Ground || state_ == Done || (state_ == ControlInSequence && savedState_ == Ground);
  }
  // A sequence is open and the next byte continues it directly (no control byte interrupted it).
  bool InSequence() const { return state_ != Ground && state_ != Done && state_ != ControlInSequence; }

  bool VT52() const { return vt52_; }
  std::uint8_t ParserState() const { return state_; }

private:
  enum State : std::uint8_t {
    Ground = 0,
    Escape = 1,
    Csi = 2,
    EscHash = 3,
    ScsG0 = 4,
    ScsG1 = 5,
    EscOther = 6,
    Done = 7,
    ControlInSequence = 8,
    Vt52Address = 9,
  };

  // The part of ProcessChar after a pending answer was cleared, for bytes 0x20 and up.
  ParseResult Step(std::uint8_t b);
  void Append(const std::uint8_t *p, std::size_t n);
  ParseResult Control(std::uint8_t b);
  ParseResult Escape1(std::uint8_t b);
  ParseResult Vt52Escape(std::uint8_t b);
  ParseResult CsiFinal(std::uint8_t final);
  // anyEmpty: some argument may still be kArgEmpty and take the rule's default. Inlined into
  // the one-pass path, where a call cost as much as the rule.
  [[gnu::always_inline]] ParseResult ApplyCsiRule(std::uint8_t final, ParseResult answer, bool anyEmpty);
  // ESC [ with plain decimal arguments complete in [p, p + n), p[0] being the "[": parsed in
  // one pass. Returns 0 for anything else, having changed nothing that can be seen.
  std::size_t TakeSimpleCsi(const std::uint8_t *p, std::size_t n, ParseResult &answer);
  bool ParseParameters();
  void PushArgument(std::int32_t value) {
    const auto n = static_cast<std::size_t>(ArgumentCount);
    if (n < args_.size()) {
      args_[n] = value;
    } else {
      args_.push_back(value);
    }
    ++ArgumentCount;
  }
  ParseResult Finish(VT100Command command, ParseResult answer = prCommand);
  ParseResult FinishWith(VT100Command command, std::int32_t a0);
  ParseResult FinishWith(VT100Command command, std::int32_t a0, std::int32_t a1);
  ParseResult FinishScs(bool g1, std::uint8_t final);

  std::vector<std::int32_t> args_;
  std::string seq_; // the sequence in progress, its leading ESC included
  bool seqOverflow_ = false;
  // A control byte that interrupted a sequence is the current sequence on its own; the
  // interrupted one stays in seq_ and resumes with the next byte.
  bool controlSeq_ = false;
  std::uint8_t controlByte_ = 0;
  // After a run taken by TakeDisplayRun the current sequence is its last byte, kept here rather
  // than in seq_ (which is cleared before it is used again).
  bool displayRun_ = false;
  std::uint8_t displayByte_ = 0;
  // A sequence taken in one pass (TakeSimpleCsi, or a character set selection in TakeSequence)
  // is kept here, ESC included, rather than in seq_; 0 when the current sequence is elsewhere. The longest:
  // ESC [ ? and sixteen nine-digit arguments with their separators and the final byte.
  std::array<char, 3 + 16 * 10> shortSeq_{};
  std::uint8_t shortSeqLength_ = 0;
  bool vt52_ = false;
  std::uint8_t state_ = Ground;
  std::uint8_t savedState_ = Ground;
};

} // namespace loomway
