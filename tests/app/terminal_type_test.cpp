// The type the profile names reaches the host as telnet's TERMINAL-TYPE answer and as the SSH
// client's pseudo-terminal type (which tests/ssh sees on the wire).
#include "app/protocol_connection.h"

#include <gtest/gtest.h>

#include "platform/loopback_server.h"

namespace loomway {
namespace {

using loomway::testing::LoopbackServer;

const std::string kIac = "\xFF";

TEST(TerminalType, TelnetAnswersWithTheTypeItWasGiven) {
  for (const std::string type : {"VT100", "vt220", "WY60-AK"}) {
    LoopbackServer server;
    TProtocolConnection link;
    link.SetTransport(TProtocol::Telnet, {});
    link.SetTerminalType(type);
    link.Connect("127.0.0.1", server.Port(), 10000);
    server.Accept();
    // DO TERMINAL-TYPE, then SB TERMINAL-TYPE SEND.
    server.Send(kIac + "\xFD\x18" + kIac + "\xFA\x18\x01" + kIac + "\xF0");
    const std::string answer =
        kIac + "\xFB\x18" + kIac + "\xFA\x18" + std::string(1, '\0') + type + kIac + "\xF0";
    EXPECT_EQ(server.Read(answer.size()), answer);
    link.Disconnect();
  }
}

TEST(TerminalType, SshAsksForItInLowerCase) {
  TProtocolConnection link;
  link.SetTerminalType("WY60-AK");
  EXPECT_EQ(link.Ssh().Client().TerminalType, "wy60-ak");
}

} // namespace
} // namespace loomway
