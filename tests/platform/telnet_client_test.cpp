#include "platform/telnet_client.h"

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/loopback_server.h"
#include "support/client_recorder.h"

namespace loomway {
namespace {

using namespace std::string_literals;
using loomway::testing::ClientRecorder;
using loomway::testing::LoopbackServer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

const std::string kIac = "\xFF";

class TelnetClientTest : public ::testing::Test {
protected:
  void SetUp() override {
    client.Host = "127.0.0.1";
    client.Port = server.Port();
    log.Attach(client);
  }
  void ConnectAndAccept() {
    client.Connect(10000);
    server.Accept();
  }

  LoopbackServer server;
  ClientRecorder log;
  TIdTelnet client;
};

TEST_F(TelnetClientTest, AnswersTheHostsOptionRequestsByteForByte) {
  ConnectAndAccept();
  const std::string requests = kIac + "\xFB\x01" + kIac + "\xFB\x19" + kIac + "\xFB\x03" + // WILL
                               kIac + "\xFC\x01" +                                         // WONT
                               kIac + "\xFD\x01" + kIac + "\xFD\x18" + kIac + "\xFD\x1F" + // DO
                               kIac + "\xFE\x18" +                                         // DONT
                               kIac + "\xFA\x18\x01" + kIac + "\xF0";                      // SB TTYPE SEND
  const std::string answers = kIac + "\xFD\x01" + kIac + "\xFD\x19" + kIac + "\xFE\x03" + kIac + "\xFE\x01" +
                              kIac + "\xFB\x01" + kIac + "\xFB\x18" + kIac + "\xFC\x1F" + kIac + "\xFC\x18" +
                              kIac + "\xFA\x18\x00VT100"s + kIac + "\xF0";
  // Once whole, then one byte per segment so the commands are cut across reads. The second time
  // the host's END-OF-RECORD and our ECHO are in force already: asking for them again is not
  // answered.
  server.Send(requests);
  EXPECT_EQ(server.Read(answers.size()), answers);
  for (char c : requests) {
    server.Send(std::string(1, c));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const std::string again = kIac + "\xFD\x01" + kIac + "\xFE\x03" + kIac + "\xFE\x01" + kIac + "\xFB\x18" +
                            kIac + "\xFC\x1F" + kIac + "\xFC\x18" + kIac + "\xFA\x18\x00VT100"s + kIac +
                            "\xF0";
  EXPECT_EQ(server.Read(again.size()), again);
  // Only commands came: no data event.
  EXPECT_THAT(log.Events(), ElementsAre("Connected", "Connect"));
}

// A host that acknowledges every answer it gets (DO for WILL, WONT for DONT, ...) draws one
// answer per change from us, and the talk ends instead of going round.
TEST_F(TelnetClientTest, AHostThatAcknowledgesEveryAnswerGetsOneAnswerPerChange) {
  using namespace telnet;
  ConnectAndAccept();
  server.Send(Negotiation(kDo, kEcho) + Negotiation(kWill, kEcho) + Negotiation(kDo, kTerminalType) +
              Negotiation(kWill, kSuppressGoAhead) + Negotiation(kDo, 31));
  std::vector<std::string> answers;
  TelnetStreamSplitter splitter;
  for (int round = 0; round < 20; ++round) {
    const std::string got = server.ReadFor(300);
    if (got.empty())
      break;
    std::string data, acknowledgements;
    splitter.Feed(got, data, [&](const TelnetCommand &c) {
      answers.push_back(std::to_string(c.Verb) + ":" + std::to_string(c.Option));
      const unsigned char reply = c.Verb == kWill   ? kDo
                                  : c.Verb == kWont ? kDont
                                  : c.Verb == kDo   ? kWill
                                                    : kWont;
      acknowledgements += Negotiation(reply, c.Option);
    });
    server.Send(acknowledgements);
  }
  EXPECT_THAT(answers, ::testing::UnorderedElementsAre("251:1", "253:1", "251:24", "254:3", "252:31"));
}

// The TERMINAL-TYPE answer names the type the client was given for the connection; a name that
// is no terminal type gives the default.
TEST_F(TelnetClientTest, TellsTheTerminalTypeItWasGiven) {
  const std::string send = kIac + "\xFA\x18\x01" + kIac + "\xF0";
  const auto is = [](const std::string &type) {
    return telnet::Subnegotiation(telnet::kTerminalType, "\x00"s + type);
  };
  for (const auto &[given, told] :
       {std::pair{"WY60", "WY60"}, std::pair{"xterm-256color", "xterm-256color"},
        std::pair{"VT 100", "VT100"}, std::pair{"", "VT100"}, std::pair{"W\x1B[2J", "VT100"}}) {
    client.SetTerminalType(given);
    ConnectAndAccept();
    server.Send(send);
    EXPECT_EQ(server.Read(is(told).size()), is(told)) << given;
    client.Disconnect();
  }
  client.SetTerminalType(std::string(41, 'X'));
  ConnectAndAccept();
  server.Send(send);
  EXPECT_EQ(server.Read(is("VT100").size()), is("VT100"));
}

TEST_F(TelnetClientTest, PassesDataWithCommandsRemovedAndIacIacAsOneByte) {
  ConnectAndAccept();
  server.Send("ab" + kIac + kIac + "c" + kIac + "\xF1" + "d" + kIac + "\xFB\x01" + "e");
  ASSERT_EQ(server.Read(3), kIac + "\xFD\x01"); // the answer proves the whole read was handled
  ASSERT_TRUE(log.WaitForEvents(3));
  EXPECT_EQ(log.Events()[2], "data:ab\xFF"
                             "cde");
  EXPECT_NE(log.ThreadOf(2), std::this_thread::get_id());
}

TEST_F(TelnetClientTest, DeliversReadsOfAtMost1024Bytes) {
  ConnectAndAccept();
  std::size_t total = 0, largest = 0;
  client.OnDataAvailable = [&](const std::string &chunk) {
    largest = std::max(largest, chunk.size());
    total += chunk.size();
    if (total == 100000)
      log.Add("all");
  };
  server.Send(std::string(100000, 'x'));
  ASSERT_TRUE(log.WaitForEvents(3));
  EXPECT_LE(largest, 1024u);
}

TEST_F(TelnetClientTest, OwnDisconnectRaisesBothEventsInsideTheCallAndStopsTheReader) {
  ConnectAndAccept();
  server.Send("hello");
  ASSERT_TRUE(log.WaitForEvents(3));
  client.Disconnect();
  EXPECT_THAT(log.Events(), ElementsAre("Connected", "Connect", "data:hello", "Disconnected", "Disconnect"));
  EXPECT_EQ(log.ThreadOf(0), std::this_thread::get_id());
  EXPECT_EQ(log.ThreadOf(3), std::this_thread::get_id());
  EXPECT_FALSE(client.Connected());
  EXPECT_EQ(server.ReadFor(2000), ""); // the host sees the close
  EXPECT_THROW(client.Write("x"), std::runtime_error);
  client.Disconnect(); // a second one changes nothing
  EXPECT_EQ(log.Events().size(), 5u);
}

TEST_F(TelnetClientTest, CloseByTheHostIsNoticedOnceByTheReader) {
  ConnectAndAccept();
  server.Send("bye");
  server.CloseClient();
  ASSERT_TRUE(log.WaitForEvents(4));
  EXPECT_THAT(log.Events(), ElementsAre("Connected", "Connect", "data:bye", "Disconnected"));
  EXPECT_NE(log.ThreadOf(3), std::this_thread::get_id());
  EXPECT_FALSE(client.Connected());
  client.Disconnect(); // nothing left to announce
  EXPECT_EQ(log.Events().size(), 4u);
}

TEST_F(TelnetClientTest, CloseByTheHostIsNoticedByConnectedWhileTheReaderIsBusy) {
  std::mutex gate;
  std::unique_lock hold(gate);
  client.OnDataAvailable = [&](const std::string &chunk) {
    log.Add("data:" + chunk);
    std::lock_guard wait(gate); // keeps the reader away from the socket
  };
  ConnectAndAccept();
  server.Send("last");
  ASSERT_TRUE(log.WaitForEvents(3));
  server.CloseClient();
  bool connected = true;
  for (int i = 0; i < 500 && connected; ++i) {
    connected = client.Connected();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_FALSE(connected);
  ASSERT_EQ(log.Events().size(), 4u);
  EXPECT_EQ(log.Events()[3], "Disconnected");
  EXPECT_EQ(log.ThreadOf(3), std::this_thread::get_id());
  hold.unlock();
  client.Disconnect(); // joins the reader, which must not announce the close again
  EXPECT_EQ(log.Events().size(), 4u);
}

TEST_F(TelnetClientTest, CanConnectAgainAfterTheHostClosed) {
  ConnectAndAccept();
  server.CloseClient();
  ASSERT_TRUE(log.WaitForEvents(3));
  ConnectAndAccept();
  server.Send("again");
  ASSERT_TRUE(log.WaitForEvents(6));
  EXPECT_THAT(log.Events(),
              ElementsAre("Connected", "Connect", "Disconnected", "Connected", "Connect", "data:again"));
}

TEST_F(TelnetClientTest, SendsCrWithLfUntilTheHostHasUsedATelnetCommand) {
  ConnectAndAccept();
  client.SendCh('\r');
  client.SendCh('a');
  EXPECT_EQ(server.Read(3), "\r\na");
  server.Send(kIac + "\xF1"); // NOP: a command that asks for no answer
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  client.SendCh('\r');
  client.SendCh('b');
  EXPECT_EQ(server.Read(2), "\rb");
}

TEST_F(TelnetClientTest, DoublesDataIacOnTheWayOut) {
  ConnectAndAccept();
  client.Write("a\xFF"
               "b\r\0"s);
  client.WriteLn("\xFF");
  client.SendCh('\xFF');
  const std::string expected = "a\xFF\xFF"
                               "b\r\0"s +
                               "\xFF\xFF\r\n" + "\xFF\xFF";
  EXPECT_EQ(server.Read(expected.size()), expected);
}

// BREAK is a command: IAC BRK goes out once, between the data around it, never doubled.
TEST_F(TelnetClientTest, SendsBreakAsTheTelnetCommand) {
  ConnectAndAccept();
  client.Write("a");
  client.SendBreak();
  client.Write("\xFF");
  EXPECT_EQ(server.Read(5), "a\xFF\xF3\xFF\xFF");
  client.Disconnect();
  EXPECT_THROW(client.SendBreak(), std::runtime_error);
}

TEST_F(TelnetClientTest, WritesFromTwoThreadsNeverInterleave) {
  ConnectAndAccept();
  // The reader answers a flood of requests while this thread writes lines.
  std::string flood;
  for (int i = 0; i < 5000; ++i)
    flood += kIac + "\xFD\x1F";
  std::thread host([&] { server.Send(flood); });
  const std::string line(100, 'L');
  for (int i = 0; i < 500; ++i)
    client.Write(line);
  host.join();
  const std::string got = server.Read(5000 * 3 + 500 * 100);
  std::size_t answers = 0, text = 0;
  for (std::size_t i = 0; i < got.size();) {
    if (got.compare(i, 3, kIac + "\xFC\x1F") == 0) {
      ++answers;
      i += 3;
    } else if (got.compare(i, line.size(), line) == 0) {
      ++text;
      i += line.size();
    } else {
      FAIL() << "broken stream at byte " << i;
    }
  }
  EXPECT_EQ(answers, 5000u);
  EXPECT_EQ(text, 500u);
}

// Runs the call on a thread of its own; fails the test, and ends the program since the thread
// cannot be joined, when it has not returned within the time.
void ReturnsWithin(std::chrono::milliseconds limit, const std::function<void()> &call, const char *what) {
  std::atomic<bool> returned{false};
  std::thread caller([&] {
    call();
    returned = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!returned && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!returned) {
    ADD_FAILURE() << what << " did not return within " << limit.count() << " ms";
    std::_Exit(1);
  }
  caller.join();
}

// A host that sends and never reads: its receive buffer is small, so the client's bytes back
// up at once.
class StalledHostTest : public ::testing::Test {
protected:
  void SetUp() override {
    client.Host = "127.0.0.1";
    client.Port = server.Port();
    client.OnDisconnected = [this] { log.Add("Disconnected"); };
    client.OutgoingLimit = 1 << 20; // the same rules, filled sooner
    client.Connect(10000);
    server.Accept();
  }
  void TearDown() override {
    server.CloseClient();
    if (host.joinable())
      host.join();
  }

  LoopbackServer server{1, 4096};
  ClientRecorder log;
  TIdTelnet client;
  std::string flood; // what the host thread sends; lives until it is joined
  std::thread host;
};

TEST_F(StalledHostTest, AnOptionFloodFillsTheQueueButNeverBlocksAWriteOrStop) {
  // Far more requests than the queue and the socket buffers (a few MiB on loopback) hold: the
  // reader's answers fill the queue, then the reader waits for room.
  for (int i = 0; i < 3000000; ++i)
    flood.append("\xFF\xFD\x1F");
  host = std::thread([&] { server.Send(flood); });
  for (int i = 0; i < 2000 && client.InputRoom() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(client.InputRoom(), 0u);
  ReturnsWithin(
      std::chrono::milliseconds(1000), [&] { client.Write("typed"); }, "Write");
  ReturnsWithin(
      std::chrono::milliseconds(1000), [&] { client.Disconnect(); }, "Disconnect");
  EXPECT_FALSE(client.Connected());
}

TEST_F(StalledHostTest, ALargeWriteQueuesAtOnceAndAHostThatTakesNothingIsCutOff) {
  client.WriteTimeout = std::chrono::milliseconds(300);
  ReturnsWithin(
      std::chrono::milliseconds(5000), [&] { client.Write(std::string(4 << 20, 'p')); }, "Write");
  EXPECT_EQ(client.InputRoom(), 0u);
  ASSERT_TRUE(log.WaitForEvents(1));
  EXPECT_THAT(log.Events(), ElementsAre("Disconnected"));
  EXPECT_THAT(client.CloseReason(), HasSubstr("took no data"));
  EXPECT_FALSE(client.Connected());
  EXPECT_THROW(client.Write("x"), std::runtime_error);
}

TEST_F(TelnetClientTest, WhatWasWrittenLastGoesOutBeforeTheClose) {
  ConnectAndAccept();
  client.Write(std::string(100000, 'a'));
  client.WriteLn("logoff");
  client.Disconnect();
  const std::string got = server.ReadFor(2000);
  EXPECT_EQ(got, std::string(100000, 'a') + "logoff\r\n");
  EXPECT_EQ(client.CloseReason(), "");
}

TEST_F(TelnetClientTest, TheReaderHoldsOffWhileTheWindowIsBehind) {
  std::atomic<std::size_t> backlog{TIdTelnet::kReadHold + 1};
  client.Backlog = [&]() -> std::size_t { return backlog; };
  ConnectAndAccept();
  server.Send("held");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_THAT(log.Events(), ElementsAre("Connected", "Connect")); // nothing read yet
  backlog = 0;
  ASSERT_TRUE(log.WaitForEvents(3));
  EXPECT_EQ(log.Events()[2], "data:held");
  // A reader held off does not hold up Stop either.
  backlog = TIdTelnet::kReadHold + 1;
  server.Send("more");
  ReturnsWithin(
      std::chrono::milliseconds(1000), [&] { client.Disconnect(); }, "Disconnect");
}

TEST(TelnetClientConnect, ReportsRefusalAndTimeOutAndKeepsTheCallerResponsive) {
  TIdTelnet client;
  client.Host = "127.0.0.1";
  int freePort;
  {
    LoopbackServer probe;
    freePort = probe.Port();
  }
  client.Port = freePort;
  try {
    client.Connect(2000);
    FAIL() << "connected to a closed port";
  } catch (const std::runtime_error &e) {
    EXPECT_THAT(e.what(), HasSubstr("refused"));
  }

  // A listener whose queue is full leaves new connections unanswered.
  LoopbackServer busy(0);
  std::vector<std::unique_ptr<TIdTelnet>> clients;
  int waits = 0;
  std::string error;
  for (int i = 0; i < 4 && error.empty(); ++i) {
    auto &c = *clients.emplace_back(std::make_unique<TIdTelnet>());
    c.Host = "127.0.0.1";
    c.Port = busy.Port();
    c.OnWaiting = [&] { ++waits; };
    try {
      c.Connect(300); // taken into the queue: the next one tries
    } catch (const std::runtime_error &e) {
      error = e.what();
      EXPECT_FALSE(c.Connected());
      // Disconnect from inside the wait cancels the attempt.
      c.OnWaiting = [&c] { c.Disconnect(); };
      EXPECT_THROW(c.Connect(5000), std::runtime_error);
    }
  }
  EXPECT_THAT(error, HasSubstr("timed out"));
  EXPECT_GE(waits, 10);
}

} // namespace
} // namespace loomway
