// The telnet byte stream (RFC 854/855) split into data and commands, for both ends of a
// connection: the client's reader and the demo host's sessions use the same splitter.
#pragma once

#include <bitset>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace loomway {

namespace telnet {
inline constexpr unsigned char kSe = 240, kNop = 241, kBrk = 243, kSb = 250, kWill = 251, kWont = 252,
                               kDo = 253, kDont = 254, kIac = 255;
inline constexpr unsigned char kEcho = 1, kSuppressGoAhead = 3, kTerminalType = 24, kEndOfRecord = 25;
inline constexpr unsigned char kIs = 0, kSend = 1;

// Bytes as they must go out as data: every 0xFF doubled, nothing else changed.
std::string EscapeData(std::string_view data);
// IAC verb option, e.g. Negotiation(kDo, kEcho).
std::string Negotiation(unsigned char verb, unsigned char option);
// IAC SB option payload IAC SE, with any 0xFF in the payload doubled.
std::string Subnegotiation(unsigned char option, std::string_view payload);
} // namespace telnet

struct TelnetCommand {
  unsigned char Verb = 0;   // WILL, WONT, DO, DONT, SB, or a one-byte command such as NOP or GA
  unsigned char Option = 0; // the option of a negotiation or subnegotiation
  std::string Payload;      // subnegotiation bytes after the option, IAC IAC undone, cut at the limit
};

// Splits a received stream into data and commands. Keeps its state between calls, so a command or a
// CR NUL pair cut across two reads is handled as if it had come whole. Memory stays bounded whatever
// the peer sends: a subnegotiation keeps only its first kMaxPayload bytes.
class TelnetStreamSplitter {
public:
  static constexpr std::size_t kMaxPayload = 256;

  // Appends the data bytes of `in` to `data` and calls `onCommand` once per complete command.
  void Feed(std::string_view in, std::string &data,
            const std::function<void(const TelnetCommand &)> &onCommand);
  void Reset() { *this = TelnetStreamSplitter(); }

private:
  enum class State { Data, Iac, Option, SubOption, SubData, SubIac };
  State state_ = State::Data;
  TelnetCommand command_;
  bool afterCr_ = false; // the last data byte was a CR, so a NUL now is its padding
};

// The client's side of option negotiation: each option's state, ours and the host's, kept as
// RFC 1143's Q method keeps it for a party that never asks first, so a request is answered only
// when it changes that state: a host that acknowledges our answer gets none back, so the two
// ends cannot go round. A request we refuse leaves the option off and is refused each time it
// comes. ECHO and END-OF-RECORD are accepted from the host, ECHO and TERMINAL-TYPE offered by
// us, everything else refused.
class TelnetClientOptions {
public:
  explicit TelnetClientOptions(std::string terminalType = "VT100") : terminalType_(std::move(terminalType)) {}
  // The answer to a command from the host; empty when none is due. TERMINAL-TYPE's SEND is
  // answered with the terminal type every time it is asked.
  std::string Answer(const TelnetCommand &command);

private:
  std::bitset<256> ours_, hosts_; // options in force on our side and on the host's
  std::string terminalType_;
};

} // namespace loomway
