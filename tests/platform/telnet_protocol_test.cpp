/*
 * Tests the Telnet stream splitter, the client's option answers and the escaping helpers without a
 * socket. A TelnetStreamSplitter appends plain data to a string and calls back once per command.
 * Its state carries from one Feed to the next, so a command cut across reads still comes out
 * whole. TelnetClientOptions keeps each option's state and returns the answer bytes for one
 * command, or nothing when the command changes nothing. The Answers helper chains the two: wire
 * bytes go through a splitter, and each command goes to the options.
 */
#include "platform/telnet_protocol.h"

#include <gtest/gtest.h>

namespace loomway {
namespace {

using namespace std::string_literals;

struct Split {
  std::string data;
  std::string commands; // "verb:option:payload;" per command, verb and option in decimal
};

// Runs one read through the splitter and returns the data it produced plus every command flattened
// to text, so a case compares all callbacks as one string.
Split Feed(TelnetStreamSplitter &splitter, const std::string &in) {
  Split out;
  splitter.Feed(in, out.data, [&](const TelnetCommand &c) {
    out.commands += std::to_string(c.Verb) + ":" + std::to_string(c.Option) + ":" + c.Payload + ";";
  });
  return out;
}

struct SplitCase {
  const char *name;
  std::string in;
  std::string data;
  std::string commands;
};

// Each stream is fed whole and then one byte per read: a command or pair cut anywhere gives the same.
TEST(TelnetStreamSplitter, SplitsDataFromCommandsHoweverTheReadsAreCut) {
  // Worked case: "x", IAC WILL 1, "y", IAC DO 24, "z" gives data "xyz" and commands
  // "251:1:;253:24:;". One-byte commands have option 0 and no payload, and a subnegotiation's
  // payload is the bytes after its option.
  const SplitCase cases[] = {
      {"plain text", "login: ", "login: ", ""},
      {"doubled IAC is one data byte",
       "a\xFF\xFF"s
       "b",
       "a\xFF"
       "b",
       ""},
      {"negotiations", "x\xFF\xFB\x01y\xFF\xFD\x18z", "xyz", "251:1:;253:24:;"},
      {"one-byte commands",
       "\xFF\xF1"
       "a\xFF\xF9",
       "a", "241:0:;249:0:;"},
      {"terminal type request",
       "\xFF\xFA\x18\x01\xFF\xF0"
       "ok",
       "ok", "250:24:\x01;"},
      {"doubled IAC inside a subnegotiation",
       "\xFF\xFA\x18\x00"
       "A\xFF\xFF"
       "B\xFF\xF0"s,
       "",
       "250:24:\x00"
       "A\xFF"
       "B;"s},
      {"unclosed subnegotiation ends at the next command",
       "\xFF\xFA\x18\x01\xFF\xFB\x01"
       "d",
       "d", "250:24:\x01;251:1:;"},
      {"NUL after CR is padding", "a\r\0b\r\nc\0d"s, "a\rb\r\nc\0d"s, ""},
      {"NUL after CR with a command between", "a\r\xFF\xF1\0b"s, "a\rb", "241:0:;"},
      {"only commands", "\xFF\xFD\x1F\xFF\xFE\x03", "", "253:31:;254:3:;"},
  };
  for (const auto &c : cases) {
    TelnetStreamSplitter whole;
    const Split w = Feed(whole, c.in);
    EXPECT_EQ(w.data, c.data) << c.name;
    EXPECT_EQ(w.commands, c.commands) << c.name;

    // A fresh splitter is fed one byte per call; the outputs of all calls, joined, must match the
    // whole-stream result.
    TelnetStreamSplitter bytewise;
    Split b;
    for (char ch : c.in) {
      const Split part = Feed(bytewise, std::string(1, ch));
      b.data += part.data;
      b.commands += part.commands;
    }
    EXPECT_EQ(b.data, c.data) << c.name << " (byte by byte)";
    EXPECT_EQ(b.commands, c.commands) << c.name << " (byte by byte)";
  }
}

TEST(TelnetStreamSplitter, KeepsOnlyTheHeadOfAHugeSubnegotiation) {
  TelnetStreamSplitter splitter;
  std::string payload(1 << 20, 'p');
  std::size_t kept = 0;
  std::string data;
  // Four reads of 1 MiB each. The first opens a subnegotiation and the last closes it and adds
  // data, so the payload runs across all four.
  for (int i = 0; i < 4; ++i) {
    std::string in = i == 0 ? "\xFF\xFA\x18"s : ""s;
    in += payload;
    if (i == 3)
      in += "\xFF\xF0"
            "after";
    // kept holds the payload size of the last command delivered. It must equal kMaxPayload, while
    // the bytes after the close still arrive as data.
    splitter.Feed(in, data, [&](const TelnetCommand &c) { kept = c.Payload.size(); });
  }
  EXPECT_EQ(kept, TelnetStreamSplitter::kMaxPayload);
  EXPECT_EQ(data, "after");
}

// The answers to the host's commands, `wire` as it comes from the host.
std::string Answers(TelnetClientOptions &options, const std::string &wire) {
  // A new splitter for each call, so every wire string is parsed from a clean start; options keeps
  // its state only as long as the caller reuses it.
  TelnetStreamSplitter splitter;
  std::string data, answers;
  splitter.Feed(wire, data, [&](const TelnetCommand &c) { answers += options.Answer(c); });
  return answers;
}

std::string Verb(unsigned char verb, unsigned char option) {
  return telnet::Negotiation(verb, option);
}

TEST(TelnetClientOptions, AnswersAFirstRequestAsTheClientMust) {
  using namespace telnet;
  const std::string ttypeSend = Subnegotiation(kTerminalType, "\x01");
  const struct {
    std::string request, answer;
  } cases[] = {
      {Verb(kWill, kEcho), Verb(kDo, kEcho)},
      {Verb(kWill, kEndOfRecord), Verb(kDo, kEndOfRecord)},
      {Verb(kWill, kSuppressGoAhead), Verb(kDont, kSuppressGoAhead)},
      {Verb(kWill, 0), Verb(kDont, 0)}, // BINARY
      {Verb(kDo, kEcho), Verb(kWill, kEcho)},
      {Verb(kDo, kTerminalType), Verb(kWill, kTerminalType)},
      {Verb(kDo, 31), Verb(kWont, 31)}, // window size
      {Verb(kDo, 37), Verb(kWont, 37)}, // AUTHENTICATION
      // Turning off what is off already changes nothing, so it is not answered.
      {Verb(kWont, kEcho), ""},
      {Verb(kDont, kTerminalType), ""},
      {ttypeSend, Subnegotiation(kTerminalType, "\x00VT100"s)},
      {Subnegotiation(kTerminalType, "\x00xterm"s), ""}, // an IS from the host asks nothing
      {Subnegotiation(32, "\x01"), ""},                  // terminal speed is never offered
      {"\xFF\xF1", ""},                                  // NOP
  };
  for (const auto &c : cases) {
    // A fresh options object per case, so each request is the first one the client sees.
    TelnetClientOptions options;
    EXPECT_EQ(Answers(options, c.request), c.answer) << ::testing::PrintToString(c.request);
  }
}

// Each option's state is kept: one answer per change, none to an acknowledgement, so a host that
// acknowledges every answer (or repeats itself) never draws a second one.
TEST(TelnetClientOptions, AnswersEachChangeOnceHoweverTheHostRepeatsIt) {
  using namespace telnet;
  // Repeats text n times, to play a host that keeps sending the same commands.
  const auto times = [](const std::string &text, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
      out += text;
    return out;
  };
  const struct {
    const char *name;
    std::string wire, answers;
  } cases[] = {
      {"each DO ECHO acknowledged with WILL ECHO", times(Verb(kDo, kEcho) + Verb(kWill, kEcho), 50),
       Verb(kWill, kEcho) + Verb(kDo, kEcho)},
      {"on, off and on again",
       Verb(kDo, kTerminalType) + Verb(kDont, kTerminalType) + Verb(kDont, kTerminalType) +
           Verb(kDo, kTerminalType),
       Verb(kWill, kTerminalType) + Verb(kWont, kTerminalType) + Verb(kWill, kTerminalType)},
      {"the host's side on and off",
       times(Verb(kWill, kEndOfRecord), 3) + times(Verb(kWont, kEndOfRecord), 3),
       Verb(kDo, kEndOfRecord) + Verb(kDont, kEndOfRecord)},
      // A refused option stays off, so asking again is a new request and is refused again.
      {"a refused request asked again", times(Verb(kWill, kSuppressGoAhead), 2),
       times(Verb(kDont, kSuppressGoAhead), 2)},
      {"the terminal type asked for twice", times(Subnegotiation(kTerminalType, "\x01"), 2),
       times(Subnegotiation(kTerminalType, "\x00VT100"s), 2)},
  };
  for (const auto &c : cases) {
    // One options object serves a case's whole wire, so the state left by earlier commands decides
    // the later answers.
    TelnetClientOptions options;
    EXPECT_EQ(Answers(options, c.wire), c.answers) << c.name;
  }
}

TEST(TelnetClientOptions, TellsTheTerminalTypeItWasGiven) {
  // The name given at construction replaces the default VT100 in the IS reply.
  TelnetClientOptions options("WY60");
  EXPECT_EQ(Answers(options, telnet::Subnegotiation(telnet::kTerminalType, "\x01")),
            telnet::Subnegotiation(telnet::kTerminalType, "\x00WY60"s));
}

TEST(TelnetEscapeData, DoublesIacAndNothingElse) {
  EXPECT_EQ(telnet::EscapeData("a\xFF\r\n\0b"s), "a\xFF\xFF\r\n\0b"s);
  // The payload's 0xFF is doubled inside the framing: IAC SB 24, then 0x00, then 0xFF 0xFF, and
  // IAC SE closes it.
  EXPECT_EQ(telnet::Subnegotiation(24, "\x00\xFF"s), "\xFF\xFA\x18\x00\xFF\xFF\xFF\xF0"s);
}

} // namespace
} // namespace loomway
