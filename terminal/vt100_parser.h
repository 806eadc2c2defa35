// Splits the host's byte stream into bytes to display and VT100/VT52 commands with numeric
// arguments. Knows nothing of the screen. Bytes go in one at a time (ProcessChar) or a block at a
// time (ProcessBlock, which hands what it finds to a sink); both give the same events.
// ProcessBlock and the parameter reader are defined in vt100_parser_block.h, which its callers
// include.
#pragma once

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
  MC = 130,          // media copy (the printer port's; the emulator does nothing with it)
  SS2 = 131,         // single shift: the next character from G2
  SS3 = 132,         // single shift: the next character from G3
  LS = 133,          // locking shift: arguments the set (0-3) and the side (0 left, 1 right)
  DECSTR = 134,      // soft terminal reset
};

// Argument values with a meaning of their own.
inline constexpr std::int32_t kArgEmpty = -1;      // a parameter position left empty
inline constexpr std::int32_t kArgDecPrivate = -2; // first argument of ESC [ ? ...
inline constexpr std::int32_t kArgSecondary = -3;  // the argument of ESC [ > c, secondary DA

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
  // The most arguments an SGR takes (its rule in the table of control sequences); one with more
  // is dropped.
  static constexpr std::int32_t kMaxSgrArguments = 30000;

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
  // The VT220's sequences on top of the VT100's: G2 and G3, single and locking shifts, the DEC
  // Supplemental set's selection, device control and other strings (taken and ignored), soft
  // reset and secondary DA. Off, those bytes go as a VT100 takes them.
  bool Vt220() const { return vt220_; }
  void SetVt220(bool on) { vt220_ = on; }
  // Bytes 0x80-0x9F between sequences as the eight-bit controls (CSI, IND, SS2...): only for a
  // VT220, and not for a host whose character set gives those bytes a meaning of their own.
  void SetC1Controls(bool on) { c1Controls_ = on; }
  std::uint8_t ParserState() const { return state_; }

  // How a control sequence stands at the start of a stream, for a reader in front of a parser
  // (the printer port), so that it takes sequences as the parser does.
  enum class TSequenceKind : std::uint8_t {
    // ESC [, parameters and a final byte; taken when its rule in the table took it, Command and
    // the arguments then being what an answer prCommand leaves.
    Complete,
    // The stream ends inside it; the arguments read so far are ready.
    Cut,
    // No control sequence, or one with intermediates, an upper byte or a control byte before
    // its final byte (which the parser executes and goes on), or one longer than kMaxSequence.
    Other,
  };
  struct TSequenceRead {
    TSequenceKind Kind;
    std::size_t Length; // of a complete sequence, or of the part a cut one has
    bool Taken;
  };
  // The sequence at p (an ESC) in [p, end), read with the parser's own reader. The parser starts
  // from the ground state and is left in it (after a complete sequence as after its answer); no
  // mode changes.
  TSequenceRead ReadSequence(const std::uint8_t *p, const std::uint8_t *end);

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
    ScsG2 = 10,
    ScsG3 = 11,
    // Inside a device control, operating system, privacy or application string: taken up to
    // its terminator unseen.
    ControlString = 12,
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
  ParseResult EightBitControl(std::uint8_t b);
  bool IsCharSetFinal(std::uint8_t b) const;
  ParseResult Escape1(std::uint8_t b);
  ParseResult Vt52Escape(std::uint8_t b);
  // The end of the control sequence collected in seq_.
  ParseResult CsiFinal();
  // The end of a control sequence (text: all of it, ESC and final byte included) whose
  // parameters were read: parsed is false when they failed.
  ParseResult CsiEnd(const std::uint8_t *text, std::size_t length, bool parsed, bool anyEmpty);
  // The one reader of parameters, for sequences taken from a block and those collected byte by
  // byte: from p (the byte after ESC [) on into the arguments, up to the first byte that is
  // neither a digit nor ";" (or end, or a length no sequence may have): Stop. Fits is false when
  // a value went beyond 32 bits, AnyEmpty true when a parameter was left empty. The usual form
  // (kExact false) gives up, with Stop null, on more than kFastArguments arguments, a value of
  // more than nine digits or reaching end.
  static constexpr std::size_t kFastArguments = 16;
  struct TParameters {
    const std::uint8_t *Stop;
    bool Fits;
    bool AnyEmpty;
  };
  template <bool kExact> TParameters ReadParameters(const std::uint8_t *p, const std::uint8_t *end);
  TParameters ReadParametersExactly(const std::uint8_t *p, const std::uint8_t *end);
  ParseResult ApplyCsiRule(std::uint8_t final, ParseResult answer, bool anyEmpty);
  // How many bytes a step of the block path took (0 for none: the byte-at-a-time way takes
  // the next) and its answer, kept in registers.
  struct TStep {
    std::size_t Used;
    ParseResult Answer;
  };
  // A sequence at p (an ESC) whose end lies in [p, end), taken in one step when it is a control
  // sequence or a character set selection. The usual control sequence (ESC [, maybe ?, numbers
  // and ";", its final byte) is read in one pass by the usual form of the reader; the rest is
  // TakeOtherSequence's.
  TStep TakeSequence(const std::uint8_t *p, const std::uint8_t *end);
  // A character set selection at p, or a control sequence the usual reading gave up on or whose
  // parameters stop before something other than a final byte: intermediates, an upper byte, a
  // control byte or the block's end.
  TStep TakeOtherSequence(const std::uint8_t *p, const std::uint8_t *end);
  // The sequence text [p, p + length) of the caller's block, finished: its command is decided
  // next, unless the caller knows it.
  void TakeWhole(const std::uint8_t *p, std::size_t length, VT100Command command = VT100Command::None) {
    text_ = Text::Block;
    blockText_ = p;
    blockLength_ = length;
    seqOverflow_ = false;
    Command = command;
    state_ = Done;
  }
  // The open control sequence's parameter and intermediate bytes from p on, and its final byte
  // when it is in [p, end).
  TStep ContinueCsi(const std::uint8_t *p, const std::uint8_t *end);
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
  ParseResult FinishScs(int set, std::uint8_t final);

  std::vector<std::int32_t> args_;
  std::string seq_; // the sequence in progress, its leading ESC included
  bool seqOverflow_ = false;
  Text text_ = Text::Sequence;
  std::uint8_t byte_ = 0;
  const std::uint8_t *blockText_ = nullptr;
  std::size_t blockLength_ = 0;
  bool vt52_ = false;
  bool vt220_ = false;
  bool c1Controls_ = false;
  std::uint8_t state_ = Ground;
  std::uint8_t savedState_ = Ground;
};

} // namespace loomway
