// Splits the host's byte stream into bytes to display and VT100/VT52 commands with numeric
// arguments. Knows nothing of the screen. Bytes go in one at a time (ProcessChar) or a block at a
// time (ProcessBlock, which hands what it finds to a sink); both give the same events.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// What ProcessBlock hands its findings to (the emulator, or a test's recorder):
//   void Text(const std::uint8_t *bytes, std::size_t count)  bytes ProcessChar answers prDisplay
//   void Upper(std::uint8_t b)                                 a byte it answers prDisplayUpper
//   void Command()                                             an answer prCommand; the parser's
//                                                              Command and arguments are ready
// and may have, for text that goes on into bytes from 0x7F up:
//   bool TakesUpperText()                                      whether it takes such runs whole
//                                                              (asked for every run: keep it cheap)
//   void UpperText(const std::uint8_t *bytes, std::size_t count)  bytes 0x20 and up, each of which
//                                                              ProcessChar answers prDisplay or
//                                                              prDisplayUpper
template <class T>
concept ParserSink = requires(T sink, const std::uint8_t *bytes, std::size_t count, std::uint8_t b) {
  sink.Text(bytes, count);
  sink.Upper(b);
  sink.Command();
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
  // The ArgumentCount arguments, for reading them all without a check each.
  const std::int32_t *Arguments() const { return args_.data(); }
  std::string GetSequence() const override;
  ParseResult ProcessChar(std::uint8_t b) override;
  void Clear() override;

  // The same as ProcessChar for each byte in turn, each answer that asks for action handed to
  // the sink as it comes; runs of text and whole sequences are taken in one step each. Command,
  // the arguments and GetSequence are what ProcessChar would have left, at every call of the sink
  // and afterwards.
  template <ParserSink Sink> void ProcessBlock(const std::uint8_t *data, std::size_t count, Sink &sink);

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
  // Where the text of the current sequence is: seq_; the one byte in byte_ (a control byte, or
  // the last byte of a text run); or the caller's block during ProcessBlock (a sequence taken
  // whole from it, copied to seq_ before ProcessBlock returns).
  enum class Text : std::uint8_t { Sequence, Byte, Block };

  // No sequence is open: the next byte is text, a control byte or a new ESC.
  bool BetweenSequences() const {
    return state_ == Ground || state_ == Done || (state_ == ControlInSequence && savedState_ == Ground);
  }
  void KeepBlockText() {
    if (text_ == Text::Block) {
      seq_.assign(reinterpret_cast<const char *>(blockText_), blockLength_);
      text_ = Text::Sequence;
    }
  }
  // The previous answer is done with: the next byte starts from the ground state.
  void ResetSequence();
  // An ESC opens a new sequence, abandoning any open one.
  void BeginSequence();
  // The parser as ProcessChar leaves it after a run of text whose last byte is last.
  void EndTextRun(std::uint8_t last) {
    text_ = Text::Byte;
    byte_ = last;
    ArgumentCount = 0;
    Command = VT100Command::Display;
    state_ = Done;
  }
  // The part of ProcessChar after a pending answer was cleared, for bytes 0x20 and up.
  ParseResult Step(std::uint8_t b);
  void Append(const std::uint8_t *p, std::size_t n);
  ParseResult Control(std::uint8_t b);
  ParseResult Escape1(std::uint8_t b);
  ParseResult Vt52Escape(std::uint8_t b);
  // The end of the control sequence collected in seq_.
  ParseResult CsiFinal();
  // The end of a control sequence (text: all of it, ESC and final byte included) whose
  // parameters were walked: parsed is false when they failed.
  ParseResult CsiEnd(const std::uint8_t *text, std::size_t length, bool parsed, bool anyEmpty);
  // The parameters from p (the byte after ESC [) on into the arguments, up to the first byte
  // that is neither a digit nor ";" (or end), which is returned. The one reading of parameters,
  // for sequences taken from a block and those collected byte by byte.
  const std::uint8_t *WalkParameters(const std::uint8_t *p, const std::uint8_t *end, bool &fits,
                                     bool &anyEmpty);
  // The usual control sequence at p (an ESC): "ESC [", maybe "?", then numbers and ";" up to
  // its final byte, all before end, read in one pass straight into the arguments. Answers how
  // many bytes it took, 0 for any other kind (which TakeSequence reads).
  std::size_t TakeNumericCsi(const std::uint8_t *p, const std::uint8_t *end, ParseResult &answer);
  // The end of such a sequence (in blockText_) other than an SGR without empty arguments.
  ParseResult EndNumericCsi(std::size_t length, bool anyEmpty);
  ParseResult ApplyCsiRule(std::uint8_t final, ParseResult answer, bool anyEmpty);
  // A sequence at p (an ESC) whose end lies in [p, end), taken in one step when it is a control
  // sequence or a character set selection; answers how many bytes it took, 0 for none.
  std::size_t TakeSequence(const std::uint8_t *p, const std::uint8_t *end, ParseResult &answer);
  // The open control sequence's parameter and intermediate bytes from p on, and its final byte
  // when it is in [p, end): answers how many bytes it took.
  std::size_t ContinueCsi(const std::uint8_t *p, const std::uint8_t *end, ParseResult &answer);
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
  Text text_ = Text::Sequence;
  std::uint8_t byte_ = 0;
  const std::uint8_t *blockText_ = nullptr;
  std::size_t blockLength_ = 0;
  bool vt52_ = false;
  std::uint8_t state_ = Ground;
  std::uint8_t savedState_ = Ground;
};

// The length of the run at the start of [p, p + n) of text bytes (0x20-0x7E), or with
// kUpperToo of every byte from 0x20 up (text, DEL and upper bytes).
template <bool kUpperToo = false> std::size_t TextRunLength(const std::uint8_t *p, std::size_t n) {
  std::size_t k = 0;
  // Eight bytes at a time: the top bit of each byte that ends the run is set in stop. Borrows
  // and carries only run towards later bytes, so the first set bit is exact.
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    for (; k + 8 <= n; k += 8) {
      std::uint64_t eight;
      std::memcpy(&eight, p + k, sizeof eight);
      std::uint64_t stop = (eight - kOnes * 0x20) & ~eight; // below 0x20
      if constexpr (!kUpperToo) {
        stop |= (eight + kOnes * (0x7F - 0x7E)) | eight; // above 0x7E
      }
      stop &= kHigh;
      if (stop != 0) {
        return k + static_cast<std::size_t>(std::countr_zero(stop)) / 8;
      }
    }
  }
  while (k < n && p[k] >= 0x20 && (kUpperToo || p[k] < 0x7F)) {
    ++k;
  }
  return k;
}

// Values of up to nine digits cannot pass 32 bits; a longer one, more arguments than there is
// room for, another byte or the block's end leave the sequence to TakeSequence.
inline std::size_t TIpVT100Parser::TakeNumericCsi(const std::uint8_t *p, const std::uint8_t *end,
                                                  ParseResult &answer) {
  constexpr int kSafeDigits = 9;
  if (vt52_ || end - p < 3 || p[1] != '[') {
    return 0;
  }
  std::int32_t *const args = args_.data();
  const std::size_t room = args_.size();
  std::size_t count = 0;
  const std::uint8_t *q = p + 2;
  if (*q == '?') {
    args[count++] = kArgDecPrivate;
    ++q;
  }
  bool anyEmpty = false;
  for (;;) {
    if (q == end || count == room) {
      return 0;
    }
    unsigned digit = *q - unsigned{'0'};
    std::int32_t value = kArgEmpty;
    if (digit <= 9) {
      value = static_cast<std::int32_t>(digit);
      ++q;
      for (int digits = 1;; ++digits) {
        if (q == end) {
          return 0;
        }
        digit = *q - unsigned{'0'};
        if (digit > 9) {
          break;
        }
        if (digits == kSafeDigits) {
          return 0;
        }
        value = value * 10 + static_cast<std::int32_t>(digit);
        ++q;
      }
    } else {
      anyEmpty = true;
    }
    args[count++] = value;
    if (*q != ';') {
      break;
    }
    ++q;
  }
  if (*q < 0x40 || *q > 0x7E) {
    return 0;
  }
  const auto length = static_cast<std::size_t>(q - p) + 1;
  ArgumentCount = static_cast<std::int32_t>(count);
  text_ = Text::Block;
  blockText_ = p;
  blockLength_ = length;
  seqOverflow_ = false;
  state_ = Done;
  if (*q == 'm' && !anyEmpty) {
    // SGR takes any number of arguments.
    Command = VT100Command::SGR;
    answer = prCommand;
  } else {
    answer = EndNumericCsi(length, anyEmpty);
  }
  return length;
}

template <ParserSink Sink>
void TIpVT100Parser::ProcessBlock(const std::uint8_t *data, std::size_t count, Sink &sink) {
  constexpr std::uint8_t kEsc = 0x1B;
  // The block is the caller's: the text of a sequence taken from it has to outlive it, also when
  // the sink throws.
  struct KeepText {
    TIpVT100Parser &parser;
    ~KeepText() { parser.KeepBlockText(); }
  } keep{*this};
  const std::uint8_t *p = data;
  const std::uint8_t *const end = data + count;
  while (p < end) {
    std::size_t used = 0;
    ParseResult answer = prNothing;
    if (BetweenSequences()) {
      if (*p == kEsc) {
        used = TakeNumericCsi(p, end, answer);
        if (used == 0) {
          used = TakeSequence(p, end, answer);
        }
      } else {
        const auto left = static_cast<std::size_t>(end - p);
        used = TextRunLength(p, left);
        if constexpr (requires { sink.UpperText(p, used); }) {
          if (sink.TakesUpperText() && used < left && p[used] >= 0x7F) {
            used += TextRunLength<true>(p + used, left - used);
            EndTextRun(p[used - 1]);
            sink.UpperText(p, used);
            p += used;
            continue;
          }
        }
        if (used > 0) {
          EndTextRun(p[used - 1]);
          sink.Text(p, used);
          p += used;
          continue;
        }
      }
    } else if (state_ == Csi) {
      used = ContinueCsi(p, end, answer);
    }
    if (used == 0) {
      // Control bytes, escapes other than the two above, VT52 and sequences cut by the block's
      // end go the byte-at-a-time way.
      const std::uint8_t b = *p;
      used = 1;
      answer = ProcessChar(b);
      if (answer == prDisplay) {
        sink.Text(p, 1);
      } else if (answer == prDisplayUpper) {
        sink.Upper(b);
      }
    }
    p += used;
    if (answer == prCommand) {
      sink.Command();
    }
  }
}

} // namespace loomway
