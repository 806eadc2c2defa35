#include "terminal/vt100_parser.h"
#include "terminal/vt100_parser_block.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

using namespace loomway;

namespace {

std::string Name(VT100Command c) {
  using C = VT100Command;
  static const std::map<C, const char *> names = {
      {C::None, "none"},     {C::Display, "Display"}, {C::CUP, "CUP"},
      {C::CUU, "CUU"},       {C::CUD, "CUD"},         {C::CUF, "CUF"},
      {C::CUB, "CUB"},       {C::SM, "SM"},           {C::SGR, "SGR"},
      {C::DECSC, "DECSC"},   {C::DECRC, "DECRC"},     {C::DSR, "DSR"},
      {C::HT, "HT"},         {C::VT, "VT"},           {C::DA, "DA"},
      {C::DCH, "DCH"},       {C::DL, "DL"},           {C::ECH, "ECH"},
      {C::ED, "ED"},         {C::EL, "EL"},           {C::HTS, "HTS"},
      {C::ICH, "ICH"},       {C::IL, "IL"},           {C::NEL, "NEL"},
      {C::RI, "RI"},         {C::RIS, "RIS"},         {C::RM, "RM"},
      {C::TBC, "TBC"},       {C::DECSTBM, "DECSTBM"}, {C::ENQ, "ENQ"},
      {C::BEL, "BEL"},       {C::BS, "BS"},           {C::LF, "LF"},
      {C::CR, "CR"},         {C::SO, "SO"},           {C::SI, "SI"},
      {C::IND, "IND"},       {C::DECALN, "DECALN"},   {C::DECDHL, "DECDHL"},
      {C::DECDWL, "DECDWL"}, {C::DECLL, "DECLL"},     {C::DECREQTPARM, "DECREQTPARM"},
      {C::DECSWL, "DECSWL"}, {C::DECTST, "DECTST"},   {C::SCS, "SCS"},
      {C::MC, "MC"},         {C::SS2, "SS2"},         {C::SS3, "SS3"},
      {C::LS, "LS"},         {C::DECSTR, "DECSTR"},
  };
  return names.at(c);
}

// One event per answer that asks the caller to act: "'x'" for a displayable byte, "^xx" for an
// upper byte, and the command's name with its arguments otherwise. Events are joined by " | ".
void Record(TIpVT100Parser &p, ParseResult r, std::uint8_t b, std::string &out) {
  std::string e;
  switch (r) {
  case prDisplay: e = std::string("'") + static_cast<char>(b) + "'"; break;
  case prDisplayUpper: {
    char buf[8];
    std::snprintf(buf, sizeof buf, "^%02X", b);
    e = buf;
    break;
  }
  case prCommand:
    e = Name(p.Command);
    for (int i = 0; i < p.ArgumentCount; ++i) {
      e += (i == 0 ? " " : ",") + std::to_string(p.GetArgument(i));
    }
    break;
  default: return;
  }
  out += out.empty() ? e : " | " + e;
}

// Byte by byte, as the parser's contract says.
std::string FeedBytes(TIpVT100Parser &p, const std::string &bytes) {
  std::string out;
  for (char ch : bytes) {
    const auto b = static_cast<std::uint8_t>(ch);
    Record(p, p.ProcessChar(b), b, out);
  }
  return out;
}

// Records what ProcessBlock hands over, in the same form as Record, and the sequence text at
// each command.
struct RecordingSink {
  TIpVT100Parser &parser;
  std::string &out;
  std::vector<std::string> sequences;
  void Text(const std::uint8_t *bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      Record(parser, prDisplay, bytes[i], out);
    }
  }
  void Upper(std::uint8_t b) { Record(parser, prDisplayUpper, b, out); }
  void Command() {
    Record(parser, prCommand, 0, out);
    sequences.push_back(parser.GetSequence());
  }
};

// In blocks cut at the given offsets (none: the whole text in one block), as the emulator feeds
// it.
std::string FeedBlocks(TIpVT100Parser &p, const std::string &bytes, std::vector<std::size_t> cuts = {}) {
  std::string out;
  RecordingSink sink{p, out, {}};
  const auto *data = reinterpret_cast<const std::uint8_t *>(bytes.data());
  cuts.push_back(bytes.size());
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    p.ProcessBlock(data + from, cut - from, sink);
    from = cut;
  }
  return out;
}

std::vector<std::size_t> RandomCuts(std::mt19937 &rng, std::size_t size) {
  std::vector<std::size_t> cuts;
  for (std::size_t at = 0; size > 0;) {
    at += 1 + rng() % 4;
    if (at >= size) {
      break;
    }
    cuts.push_back(at);
  }
  return cuts;
}

struct Case {
  std::string bytes;
  std::string events;
};

// ESC [ and count arguments of 1, then m; the SGR event it makes when it is taken.
std::string ManyArguments(int count) {
  std::string sequence = "\033[1";
  for (int i = 1; i < count; ++i) {
    sequence += ";1";
  }
  return sequence + "m";
}
std::string ManySgr(int count) {
  std::string event = "SGR 1";
  for (int i = 1; i < count; ++i) {
    event += ",1";
  }
  return event;
}

const Case kCases[] = {
    // Plain text, upper bytes and the 8-bit CSI that is not one here.
    {"ab", "'a' | 'b'"},
    {"\x9b\x7f\xff", "^9B | ^7F | ^FF"},
    // Cursor addressing with empty, missing and extra parameters.
    {"\033[H", "CUP 1,1"},
    {"\033[5;H", "CUP 5,1"},
    {"\033[;7f", "CUP 1,7"},
    {"\033[1;2;3H", ""},
    {"\033[0A\033[3B\033[C\033[D", "CUU 0 | CUD 3 | CUF 1 | CUB 1"},
    {"\033[1;2A", ""},
    // SGR and its many arguments; DSR keeps -1 as its default.
    {"\033[m", "SGR 0"},
    {"\033[1;;4m", "SGR 1,0,4"},
    {"\033[2147483647m", "SGR 2147483647"},
    {"\033[999999999;0000000001m", "SGR 999999999,1"},
    {"\033[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18m",
     "SGR 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18"},
    {"\033[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16m", "SGR 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16"},
    {"\033[?1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16h", "SM -2,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16"},
    {"\033[;;;;;;;;;;;;;;;;m", "SGR 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"},
    {"\033[00000000000000000000042;123456789m", "SGR 42,123456789"},
    {"\033[?;m", "SGR -2,0,0"},
    {"\033[2147483648m", ""},
    // SGR takes up to 30000 arguments; more drop the sequence, also when a sequence as long came
    // before it (which leaves room for them all).
    {ManyArguments(30000), ManySgr(30000)},
    {ManyArguments(30001), ""},
    {ManyArguments(30001) + ManyArguments(30001) + "\033[1m", "SGR 1"},
    {"\033[1!m", "SGR 1"},
    {"\033[1:2m", ""},
    {"\033[n", "DSR -1"},
    {"\033[6n", "DSR 6"},
    {"\033[?6n", ""},
    {"\033[x", "DECREQTPARM -1"},
    // DEC private modes.
    {"\033[?1;7h", "SM -2,1,7"},
    {"\033[4l", "RM 4"},
    {"\033[?h", "SM -2,-1"},
    {"\033[1?h", ""},
    {"\033=\033>", "SM -2,999 | RM -2,999"},
    // Erasing, editing, tabs, margins, save and restore.
    {"\033[J\033[1K\033[2@\033[L\033[M\033[P\033[X", "ED 0 | EL 1 | ICH 2 | IL 1 | DL 1 | DCH 1 | ECH 1"},
    {"\033[g\033[3g\033H", "TBC 0 | TBC 3 | HTS"},
    {"\033[r\033[5;3r", "DECSTBM -1 | DECSTBM 5,3"},
    {"\0337\0338\033[s\033[u", "DECSC | DECRC | DECSC -1 | DECRC -1"},
    {"\033[1;2q\033[q", "DECLL 1,2 | DECLL 0"},
    {"\033[2;1y", "DECTST 2,1"},
    {"\033[c\033Z", "DA 0 | DA 0"},
    {"\033[z", ""},
    // Media copy, which the printer port acts on: the DEC private mark and one parameter.
    {"\033[5i\033[?4i\033[i\033[?i\033[1;5i", "MC 5 | MC -2,4 | MC 0 | MC -2,0 | MC 1,5"},
    {"\033[1;2;3i\033[?1;5i", ""},
    // Single escapes.
    {"\033D\033E\033M\033c", "IND | NEL | RI | RIS"},
    {"\0331\0332", "none | none"},
    {"\033<\033,x", "'x'"},
    {"\033#3\033#4\033#5\033#6\033#8\033#9", "DECDHL 0 | DECDHL 1 | DECSWL | DECDWL | DECALN"},
    {"\033(0\033)B\033(A\033)1\033(2", "SCS 0,0 | SCS 1,66 | SCS 0,65 | SCS 1,1 | SCS 0,2"},
    {"\033(!0\033(C\033*B\033+ 0x", "'x'"},
    {"\033[61\"p", "RIS 61"},
    {"\033[62\"p", ""},
    // What only a VT220 knows: dropped, and the text after an unknown escape shown.
    {"\033[>c\033[!p\033Nx\033nx\033Px\033\\\033 Fx", "'x' | 'x' | 'x' | 'F' | 'x'"},
    // Control bytes, alone and inside sequences.
    {"\x05\x07\x08\t\n\x0b\x0c\r\x0e\x0f", "ENQ | BEL | BS | HT 1 | LF | VT 1 | ED 2 | CR | SO | SI"},
    {"\x00\x01\x18\x1a\x1f", ""},
    {"\033[2\rJ", "CR | ED 2"},
    {"\033[2\x18J", "ED 2"},
    {"\033[2\033[J", "ED 0"},
    {"\033[1;\n5H", "LF | CUP 1,5"},
    {"\033[3\x9bm", ""},
    // VT52: entered with ESC [ ? 2 l, left with ESC <.
    {"\033[?2l\033A\033B\033C\033D\033H\033J\033K\033I\033F\033G",
     "RM -2,2 | CUU 1 | CUD 1 | CUF 1 | CUB 1 | CUP 1,1 | "
     "ED 0 | EL 0 | RI | SO | SI"},
    {"\033[?2l\033Y!*", "RM -2,2 | CUP 2,11"},
    {"\033[?2l\033Y!\r*+", "RM -2,2 | CR | CUP 11,12"},
    {"\033[?2l\033Z\033=\033>\033[A\033cx", "RM -2,2 | DA 52 | SM -2,999 | RM -2,999 | 'A' | 'x'"},
    {"\033[?2l\033<\033[A", "RM -2,2 | SM -2,2 | CUU 1"},
};

// The VT220's additions; c1 says whether bytes 0x80-0x9F are controls (the host's set allows).
struct Vt220Case {
  bool c1;
  std::string bytes;
  std::string events;
};

const Vt220Case kVt220Cases[] = {
    // G2 and G3, the DEC Supplemental set, single and locking shifts.
    {true, "\033*0\033+<\033(<\033)B\033*C", "SCS 2,0 | SCS 3,60 | SCS 0,60 | SCS 1,66"},
    {true, "\033N\033O\033n\033o\033~\033}\033|", "SS2 | SS3 | LS 2,0 | LS 3,0 | LS 1,1 | LS 2,1 | LS 3,1"},
    // Secondary DA with and without its 0, primary DA, soft reset; others with ">" dropped.
    {true, "\033[>c\033[>0c\033[>1c\033[>0;1c\033[c", "DA -3 | DA -3 | DA 0"},
    {true, "\033[!p\033[1!p\033[>!p", "DECSTR -1"},
    // Seven- or eight-bit answers asked for: taken, the answers stay seven-bit.
    {true, "\033 F\033 Gx", "'x'"},
    // Strings are taken unseen to ST (either form) or, for a title, BEL; an ESC starts afresh.
    {true, "\033Pq#0;1\n\033\\x", "'x'"},
    {true, "\033]0;title\x07y\033_apc\r\n\x9cz\033\\", "'y' | 'z'"},
    {true, "\033^pm\033[Ax\033Xsos\x18\033\\", "CUU 1 | 'x'"},
    // Eight-bit controls between sequences; inside one, a byte that fails it.
    {true,
     "\x9b"
     "5;3H\x84\x85\x88\x8d\x8e\x8f",
     "CUP 5,3 | IND | NEL | HTS | RI | SS2 | SS3"},
    {true,
     "\x9b?25l\x9b>c\x90"
     "1$qm\x9cx\x80\x9c\x9a",
     "RM -2,25 | DA -3 | 'x'"},
    {true,
     "\033[3\x9bm\033\x9b"
     "Ay",
     "'A' | 'y'"},
    {true, "\xa9\xff\x7f", "^A9 | ^FF | ^7F"},
    // A host whose character set uses those bytes itself keeps them as text.
    {false,
     "\x9b"
     "5H\x84",
     "^9B | '5' | 'H' | ^84"},
    {false, "\033[>c\033N", "DA -3 | SS2"},
};

TEST(Parser, Vt220TableFedWholeByteByByteAndInRandomCuts) {
  std::mt19937 rng(7);
  const auto parser = [](const Vt220Case &c) {
    TIpVT100Parser p;
    p.SetVt220(true);
    p.SetC1Controls(c.c1);
    return p;
  };
  for (const Vt220Case &c : kVt220Cases) {
    TIpVT100Parser whole = parser(c);
    TIpVT100Parser single = parser(c);
    EXPECT_EQ(FeedBlocks(whole, c.bytes), c.events) << "whole: " << testing::PrintToString(c.bytes);
    EXPECT_EQ(FeedBytes(single, c.bytes), c.events) << "bytes: " << testing::PrintToString(c.bytes);
    for (int round = 0; round < 8; ++round) {
      TIpVT100Parser cut = parser(c);
      const std::vector<std::size_t> cuts = RandomCuts(rng, c.bytes.size());
      EXPECT_EQ(FeedBlocks(cut, c.bytes, cuts), c.events)
          << "cuts: " << testing::PrintToString(c.bytes) << " at " << testing::PrintToString(cuts);
    }
  }
}

TEST(Parser, TableFedWholeByteByByteAndInRandomCuts) {
  std::mt19937 rng(5);
  for (const Case &c : kCases) {
    TIpVT100Parser whole;
    TIpVT100Parser single;
    EXPECT_EQ(FeedBlocks(whole, c.bytes), c.events) << "whole: " << testing::PrintToString(c.bytes);
    EXPECT_EQ(FeedBytes(single, c.bytes), c.events) << "bytes: " << testing::PrintToString(c.bytes);
    for (int round = 0; round < 8; ++round) {
      TIpVT100Parser cut;
      const std::vector<std::size_t> cuts = RandomCuts(rng, c.bytes.size());
      EXPECT_EQ(FeedBlocks(cut, c.bytes, cuts), c.events)
          << "cuts: " << testing::PrintToString(c.bytes) << " at " << testing::PrintToString(cuts);
    }
  }
}

TEST(Parser, SequenceTextAndClear) {
  TIpVT100Parser p;
  FeedBytes(p, "\033[1;31m");
  EXPECT_EQ(p.GetSequence(), "\033[1;31m");
  EXPECT_EQ(p.GetArgument(-1), 0);
  EXPECT_EQ(p.GetArgument(2), 0);
  FeedBytes(p, "\033[2");
  FeedBytes(p, "\r");
  EXPECT_EQ(p.GetSequence(), "\r");
  FeedBytes(p, "J");
  EXPECT_EQ(p.GetSequence(), "\033[2J"); // the CR is not part of the resumed sequence
  p.Clear();
  EXPECT_EQ(p.Command, VT100Command::None);
  EXPECT_EQ(p.ArgumentCount, 0);
  EXPECT_EQ(p.GetSequence(), "");
}

// Sequences taken from a block in one step keep their text: character set selections and every
// length up to sixteen nine-digit arguments after "?", at the command and after the block, whole
// and cut at every point.
TEST(Parser, SequenceTextOfBlocksAtEveryLengthAndCut) {
  std::vector<std::string> sequences = {"\033[m",    "\033[1m",   "\033[;m", "\033[12m",
                                        "\033[1;2m", "\033[?25h", "\033(0",  "\033)B"};
  std::string arguments;
  for (int i = 0; i < 16; ++i) {
    arguments += (i > 0 ? ";" : "") + std::to_string(100000000 + i * 11111111);
    sequences.push_back("\033[" + arguments + "m");
    sequences.push_back("\033[?" + arguments + "l");
  }
  for (const std::string &sequence : sequences) {
    for (std::size_t cut = 0; cut < sequence.size(); ++cut) {
      TIpVT100Parser p;
      FeedBytes(p, "\033[1;31m"); // a longer sequence before it must not show through
      std::string out;
      RecordingSink sink{p, out, {}};
      std::vector<std::uint8_t> block(sequence.begin(), sequence.end());
      p.ProcessBlock(block.data(), cut, sink);
      p.ProcessBlock(block.data() + cut, block.size() - cut, sink);
      std::fill(block.begin(), block.end(), 'z'); // the caller's block is gone
      ASSERT_EQ(sink.sequences.size(), 1u) << testing::PrintToString(sequence);
      EXPECT_EQ(sink.sequences[0], sequence) << cut;
      EXPECT_EQ(p.GetSequence(), sequence) << cut;
    }
  }
}

TEST(Parser, VT52FlagSurvivesResetAndClear) {
  TIpVT100Parser p;
  FeedBytes(p, "\033[?2l");
  p.Clear();
  EXPECT_TRUE(p.VT52());
  EXPECT_EQ(FeedBytes(p, "\033c"), ""); // no RIS in VT52 mode
  EXPECT_TRUE(p.VT52());
  FeedBytes(p, "\033<");
  EXPECT_FALSE(p.VT52());
}

TEST(Parser, HugeSequencesAreBoundedAndDropped) {
  TIpVT100Parser p;
  // Thousands of parameters still make one SGR while they fit the sequence limit.
  std::string many = "\033[";
  for (int i = 0; i < 5000; ++i) {
    many += "1;";
  }
  EXPECT_EQ(FeedBytes(p, many + "0m").substr(0, 9), "SGR 1,1,1");
  EXPECT_EQ(p.ArgumentCount, 5001);
  // An endless parameter list is consumed to its end, dropped, and the parser recovers.
  std::string endless = "\033[" + std::string(TIpVT100Parser::kMaxSequence * 2, '1') + "m";
  EXPECT_EQ(FeedBytes(p, endless + "a"), "'a'");
  EXPECT_EQ(FeedBytes(p, "\033[999999999;999999999H"), "CUP 999999999,999999999");
  EXPECT_EQ(FeedBytes(p, "\033[" + std::string(300, '0') + "5m"), "SGR 0"); // digits past 255 lost
}

} // namespace

namespace {

// A reader in front of the parser sees each sequence as the parser takes it: whole, cut by the
// end of what it has, or something else; and a reading changes no mode.
TEST(Parser, ReadsOneSequenceAsItTakesIt) {
  using K = TIpVT100Parser::TSequenceKind;
  struct ReadCase {
    std::string bytes;
    K kind;
    std::size_t length;
    std::string events; // of a complete sequence its rule took, as Record gives them
  };
  const std::string endless(TIpVT100Parser::kMaxSequence, '1');
  const ReadCase cases[] = {
      {"\033", K::Cut, 1, ""},
      {"\033[", K::Cut, 2, ""},
      {"\033[?12", K::Cut, 5, ""},
      {"\033[" + endless, K::Other, 0, ""},
      {"\033[5ixyz", K::Complete, 4, "MC 5"},
      {"\033[?4i", K::Complete, 5, "MC -2,4"},
      {"\033[i", K::Complete, 3, "MC 0"},
      {"\033[1;2;3i", K::Complete, 8, ""},
      {"\033[2147483648i", K::Complete, 13, ""},
      {"\033[?2l", K::Complete, 5, "RM -2,2"},
      {"\033[1;31m\033[0m", K::Complete, 7, "SGR 1,31"},
      {"\033[5 i", K::Other, 0, ""},
      {"\033[5\ni", K::Other, 0, ""},
      {"\033[5\xe9i", K::Other, 0, ""},
      {"\033M", K::Other, 0, ""},
      {"\033\033[5i", K::Other, 0, ""},
      {"\033[" + endless + "i", K::Other, 0, ""},
  };
  for (const ReadCase &c : cases) {
    TIpVT100Parser p;
    FeedBytes(p, "\033[2"); // what the parser had open does not count
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(c.bytes.data());
    const TIpVT100Parser::TSequenceRead read = p.ReadSequence(bytes, bytes + c.bytes.size());
    EXPECT_EQ(read.Kind, c.kind) << testing::PrintToString(c.bytes);
    EXPECT_EQ(read.Length, c.length) << testing::PrintToString(c.bytes);
    std::string events;
    if (read.Taken) {
      Record(p, prCommand, 0, events);
      EXPECT_EQ(p.GetSequence(), c.bytes.substr(0, read.Length));
    }
    EXPECT_EQ(events, c.events) << testing::PrintToString(c.bytes);
    EXPECT_FALSE(p.VT52());
    EXPECT_EQ(FeedBytes(p, "x"), "'x'") << testing::PrintToString(c.bytes);
  }
}

} // namespace
