#include "platform/telnet_protocol.h"

#include <gtest/gtest.h>

namespace loomway {
namespace {

using namespace std::string_literals;

struct Split {
  std::string data;
  std::string commands; // "verb:option:payload;" per command, verb and option in decimal
};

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
  for (int i = 0; i < 4; ++i) {
    std::string in = i == 0 ? "\xFF\xFA\x18"s : ""s;
    in += payload;
    if (i == 3)
      in += "\xFF\xF0"
            "after";
    splitter.Feed(in, data, [&](const TelnetCommand &c) { kept = c.Payload.size(); });
  }
  EXPECT_EQ(kept, TelnetStreamSplitter::kMaxPayload);
  EXPECT_EQ(data, "after");
}

TEST(TelnetClientAnswer, AnswersEveryRequestAsTheClientMust) {
  const std::string iac = "\xFF";
  const struct {
    unsigned char verb, option;
    std::string payload, answer;
  } cases[] = {
      {telnet::kWill, 1, "", iac + "\xFD\x01"},  // WILL ECHO -> DO
      {telnet::kWill, 25, "", iac + "\xFD\x19"}, // WILL END-OF-RECORD -> DO
      {telnet::kWill, 3, "", iac + "\xFE\x03"},  // WILL SUPPRESS-GO-AHEAD -> DONT
      {telnet::kWill, 0, "", iac + "\xFE\x00"s}, // WILL BINARY -> DONT
      {telnet::kWont, 1, "", iac + "\xFE\x01"},  // WONT -> DONT
      {telnet::kDo, 1, "", iac + "\xFB\x01"},    // DO ECHO -> WILL
      {telnet::kDo, 24, "", iac + "\xFB\x18"},   // DO TERMINAL-TYPE -> WILL
      {telnet::kDo, 31, "", iac + "\xFC\x1F"},   // DO window size -> WONT
      {telnet::kDo, 37, "", iac + "\xFC\x25"},   // DO AUTHENTICATION -> WONT
      {telnet::kDont, 24, "", iac + "\xFC\x18"}, // DONT -> WONT
      {telnet::kSb, 24, "\x01", iac + "\xFA\x18\x00VT100"s + iac + "\xF0"},
      {telnet::kSb, 24, "\x00xterm"s, ""}, // an IS from the host asks nothing
      {telnet::kSb, 32, "\x01", ""},       // terminal speed is never offered
      {telnet::kNop, 0, "", ""},
  };
  for (const auto &c : cases) {
    TelnetCommand command;
    command.Verb = c.verb;
    command.Option = c.option;
    command.Payload = c.payload;
    EXPECT_EQ(TelnetClientAnswer(command, "VT100"), c.answer) << int(c.verb) << " " << int(c.option);
  }
}

TEST(TelnetEscapeData, DoublesIacAndNothingElse) {
  EXPECT_EQ(telnet::EscapeData("a\xFF\r\n\0b"s), "a\xFF\xFF\r\n\0b"s);
  EXPECT_EQ(telnet::Subnegotiation(24, "\x00\xFF"s), "\xFF\xFA\x18\x00\xFF\xFF\xFF\xF0"s);
}

} // namespace
} // namespace loomway
