/*
 * Turns outgoing telnet bytes into their wire form and received bytes back into data and commands.
 * The telnet helpers build escaped data, three-byte negotiations and subnegotiation frames.
 * TelnetStreamSplitter::Feed walks input through a state machine that persists between calls: it
 * appends data and passes each finished command to a callback. TelnetClientOptions::Answer turns
 * such a command into reply bytes built with Negotiation or Subnegotiation, keeping per-option
 * on/off bits for each side.
 */
#include "platform/telnet_protocol.h"

namespace loomway {

namespace telnet {

std::string EscapeData(std::string_view data) {
  std::string out;
  // A lower bound only: each 0xFF adds one byte beyond it.
  out.reserve(data.size());
  for (char c : data) {
    out += c;
    if (static_cast<unsigned char>(c) == kIac)
      out += c;
  }
  return out;
}

std::string Negotiation(unsigned char verb, unsigned char option) {
  return {static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}

std::string Subnegotiation(unsigned char option, std::string_view payload) {
  std::string out{static_cast<char>(kIac), static_cast<char>(kSb), static_cast<char>(option)};
  out += EscapeData(payload);
  out += static_cast<char>(kIac);
  out += static_cast<char>(kSe);
  return out;
}

} // namespace telnet

using namespace telnet;

void TelnetStreamSplitter::Feed(std::string_view in, std::string &data,
                                const std::function<void(const TelnetCommand &)> &onCommand) {
  auto emit = [&] {
    onCommand(command_);
    // Clearing the command here means the next one starts with no option and an empty payload.
    command_ = TelnetCommand();
    state_ = State::Data;
  };
  for (std::size_t at = 0; at < in.size();) {
    if (state_ == State::Data) {
      // Text up to the next IAC or NUL goes across in one append.
      std::size_t end = at;
      while (end < in.size() && static_cast<unsigned char>(in[end]) != kIac && in[end] != '\0')
        ++end;
      if (end > at) {
        data.append(in.data() + at, end - at);
        // Taken from the run's last byte, so a NUL opening the next call still counts as padding:
        // "A\r" then "\0B" yields "A\rB".
        afterCr_ = in[end - 1] == '\r';
        at = end;
        continue;
      }
    }
    const char ch = in[at++];
    const auto b = static_cast<unsigned char>(ch);
    switch (state_) {
    case State::Data:
      if (b == kIac) {
        state_ = State::Iac;
      } else if (b == 0 && afterCr_) {
        // A bare CR travels as CR NUL; the NUL is padding, not text.
        afterCr_ = false;
      } else {
        data += ch;
        afterCr_ = b == '\r';
      }
      break;
    case State::Iac:
      if (b == kIac) {
        data += ch;
        afterCr_ = false;
        state_ = State::Data;
      } else if (b == kWill || b == kWont || b == kDo || b == kDont) {
        command_.Verb = b;
        state_ = State::Option;
      } else if (b == kSb) {
        command_.Verb = b;
        state_ = State::SubOption;
      } else {
        command_.Verb = b;
        emit();
      }
      break;
    case State::Option:
      command_.Option = b;
      emit();
      break;
    case State::SubOption:
      command_.Option = b;
      state_ = b == kIac ? State::SubIac : State::SubData;
      break;
    case State::SubData:
      if (b == kIac)
        state_ = State::SubIac;
      else if (command_.Payload.size() < kMaxPayload)
        command_.Payload += ch;
      break;
    case State::SubIac:
      if (b == kIac) {
        if (command_.Payload.size() < kMaxPayload)
          command_.Payload += ch;
        state_ = State::SubData;
      } else if (b == kSe) {
        emit();
      } else {
        // A subnegotiation that is never closed: finish it and read this byte as the command after IAC.
        emit();
        state_ = State::Iac;
        // Feeding one byte in state Iac is handled in that case alone, so this recursion goes no
        // deeper than one level.
        Feed(std::string_view(&ch, 1), data, onCommand);
      }
      break;
    }
  }
}

std::string TelnetClientOptions::Answer(const TelnetCommand &command) {
  const unsigned char option = command.Option;
  // A request to enable is refused again each time it comes (the option stays off, so it is a
  // new request); an answer that only confirms the state in force gets none.
  const auto enable = [option](std::bitset<256> &state, bool accepted, unsigned char yes, unsigned char no) {
    // An option already on gets no reply; for example, a second WILL ECHO after DO ECHO was sent
    // returns empty, so the ends cannot loop.
    if (state[option])
      return std::string();
    // A refused option stays off, so the same request is refused again next time.
    state[option] = accepted;
    return Negotiation(accepted ? yes : no, option);
  };
  const auto disable = [option](std::bitset<256> &state, unsigned char no) {
    if (!state[option])
      return std::string();
    state[option] = false;
    return Negotiation(no, option);
  };
  switch (command.Verb) {
  case kWill: return enable(hosts_, option == kEcho || option == kEndOfRecord, kDo, kDont);
  case kWont: return disable(hosts_, kDont);
  case kDo: return enable(ours_, option == kEcho || option == kTerminalType, kWill, kWont);
  case kDont: return disable(ours_, kWont);
  case kSb:
    if (option == kTerminalType && !command.Payload.empty() && command.Payload[0] == kSend) {
      // The reply is IAC SB 24 IS name IAC SE, for example with "VT100" as the name.
      std::string payload(1, static_cast<char>(kIs));
      payload += terminalType_;
      return Subnegotiation(kTerminalType, payload);
    }
    return {};
  default: return {};
  }
}

} // namespace loomway
