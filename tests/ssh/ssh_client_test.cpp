// The SSH client against a real sshd: the terminal it asks for, bytes both ways untouched, the
// close by either side, and the queue and flow control it shares with the telnet client.
#include "ssh/ssh_fixture.h"

#include "platform/tcp_connect.h"

namespace loomway::testing {
namespace {

TEST_F(SshClientTest, AShellGetsAVt100TerminalOfTheTerminalsSizeAndHearsOfAChange) {
  StartServer(Running("stty -echo\necho \"term=$TERM size=$(stty size)\"\nread x\necho \"now=$(stty size)\"\n"
                      "read y\n",
                      Home));
  UseAuthorizedKey();
  Client.SetTerminalSize(80, 25);
  Client.Connect(10000);
  ASSERT_TRUE(WaitForText("term=vt100 size=25 80")) << Received();
  Client.SetTerminalSize(132, 25);
  Client.Write("\r");
  EXPECT_TRUE(WaitForText("now=25 132")) << Received();
}

TEST_F(SshClientTest, TheTerminalIsOfTheTypeItWasGiven) {
  StartServer(Running("echo \"term=$TERM\"\nread x\n", Home));
  UseAuthorizedKey();
  Client.SetTerminalType("WY60");
  Client.Connect(10000);
  EXPECT_TRUE(WaitForText("term=wy60")) << Received();
}

TEST_F(SshClientTest, BytesGoBothWaysAsTheyAreInChunksOfAtMost1024) {
  // A raw terminal echoes every byte: CR stays CR, 0xFF is not doubled, nothing is negotiated.
  StartServer(Running("stty raw -echo\necho raw\nexec cat\n", Home));
  UseAuthorizedKey();
  Client.Connect(10000);
  ASSERT_TRUE(WaitForText("raw\n")) << Received();
  std::string sent;
  for (int i = 0; i < 6000; ++i)
    sent.push_back(static_cast<char>(1 + i % 255));
  Client.Write(sent);
  Client.SendCh('\r');
  ASSERT_TRUE(WaitFor([&](const std::string &all) { return all.size() >= 4 + sent.size() + 1; }));
  EXPECT_EQ(Received(), "raw\n" + sent + "\r");
  EXPECT_LE(LargestChunk(), 1024u);
}

TEST_F(SshClientTest, ABreakGoesAsTheChannelsBreakRequestAfterWhatWasWrittenBefore) {
  StartServer(Running("stty raw -echo\necho raw\nexec cat\n", Home));
  UseAuthorizedKey();
  Client.Connect(10000);
  ASSERT_TRUE(WaitForText("raw\n")) << Received();
  Client.Write("before");
  Client.SendBreak();
  ASSERT_TRUE(WaitForText("before"));
  bool logged = false;
  for (int i = 0; i < 500 && !logged; ++i) {
    logged = Server->Log().find("request break") != std::string::npos;
    if (!logged)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(logged) << Server->Log();
  EXPECT_EQ(Received().find('\0'), std::string::npos); // a request, not a byte in the stream
}

TEST_F(SshClientTest, AnEndedSessionIsAClosedConnection) {
  StartServer(Running("echo bye\n", Home));
  UseAuthorizedKey();
  const int sockets = OpenSockets();
  int connectedEvents = 0;
  Client.OnConnected = [&] { ++connectedEvents; };
  Client.Connect(10000);
  EXPECT_EQ(connectedEvents, 1);
  ASSERT_TRUE(WaitForClose());
  EXPECT_NE(Received().find("bye"), std::string::npos);
  EXPECT_FALSE(Client.Connected());
  EXPECT_THROW(Client.Write("x"), std::runtime_error);
  EXPECT_EQ(Disconnects(), 1);
  Client.Disconnect(); // after the host's close: nothing more is raised
  EXPECT_EQ(Disconnects(), 1);
  EXPECT_EQ(OpenSockets(), sockets);
}

// The pseudo-terminal's type as the host sees it: the type the client was given, in lower case
// as terminfo names it; vt100 when none (or no terminal type's name) was given.
TEST_F(SshClientTest, AsksForAPseudoTerminalOfTheTypeItWasGiven) {
  StartServer(Running("echo \"term=[$TERM]\"\n", Home));
  UseAuthorizedKey();
  int cycle = 0;
  for (const auto &[given, seen] :
       {std::pair{"", "vt100"}, std::pair{"WY60", "wy60"}, std::pair{"xterm-256color", "xterm-256color"},
        std::pair{"a;b c", "vt100"}}) {
    if (*given)
      Client.SetTerminalType(given);
    Client.Connect(10000);
    ++cycle;
    ASSERT_TRUE(WaitUntil([&] { return Disconnects() == cycle; }, std::chrono::seconds(10))) << given;
    EXPECT_NE(Received().find("term=[" + std::string(seen) + "]"), std::string::npos) << given;
  }
}

// A jump host the user's configuration mandates is never bypassed: the connection stops before
// the target is reached, naming the line. A line that is not followed but leaves the route as
// it is is said once, and the connection goes on.
TEST_F(SshClientTest, AJumpHostStopsTheConnectionAndOtherLinesNotFollowedAreSaidOnce) {
  SshdProcess &server = StartServer(Running("echo ready\n", Home));
  UseAuthorizedKey();
  std::vector<std::string> notices;
  Client.OnNotice = [&notices](const std::string &text) { notices.push_back(text); };
  WriteTextFile(SshFolder() + "/config",
                "Host 127.0.0.1\n  ProxyJump root@127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "\n");
  try {
    Client.Connect(10000);
    ADD_FAILURE() << "connected past the jump host";
  } catch (const std::runtime_error &error) {
    EXPECT_STREQ(error.what(),
                 "~/.ssh/config line 2: ProxyJump is not supported; not connecting without it.");
  }
  EXPECT_EQ(server.Log().find("Connection from"), std::string::npos);

  WriteTextFile(SshFolder() + "/config", "Host 127.0.0.1\n  LocalForward 8080 db:80\n  ForwardAgent yes\n");
  Client.Connect(10000);
  EXPECT_EQ(notices, (std::vector<std::string>{
                         "~/.ssh/config line 2: LocalForward is not supported; connecting without it.",
                         "~/.ssh/config line 3: ForwardAgent is not supported; connecting without it."}));
  EXPECT_TRUE(WaitForText("ready"));
  EXPECT_NE(server.Log().find("Connection from"), std::string::npos);
}

// Each Stop ends the whole connection: the server is told (the channel's close, then the
// session's disconnect), our socket is closed and the server's session gone within a second,
// however many times the user goes and stops.
TEST_F(SshClientTest, GoAndStopCyclesLeaveNoSocketsAndNoServerSessions) {
  SshdProcess &server = StartServer(Running("echo ready\nexec sleep 600\n", Home));
  UseAuthorizedKey();
  const int sockets = OpenSockets();
  for (int cycle = 1; cycle <= 4; ++cycle) {
    Client.Connect(10000);
    ASSERT_TRUE(WaitFor([cycle](const std::string &all) {
      int seen = 0;
      for (std::size_t at = all.find("ready"); at != std::string::npos; at = all.find("ready", at + 1))
        ++seen;
      return seen == cycle;
    })) << cycle;
    EXPECT_EQ(server.Sessions(), 1) << cycle;
    Client.Disconnect();
    EXPECT_EQ(OpenSockets(), sockets) << cycle;
    EXPECT_TRUE(WaitUntil([&] { return server.Sessions() == 0; }, std::chrono::seconds(1))) << cycle;
  }
  const std::string log = server.Log();
  int told = 0;
  for (std::size_t at = log.find("Received disconnect"); at != std::string::npos;
       at = log.find("Received disconnect", at + 1))
    ++told;
  EXPECT_EQ(told, 4);
}

TEST_F(SshClientTest, OurOwnDisconnectSendsTheLastLineAndRaisesBothEventsInOrder) {
  StartServer(Running("stty raw -echo\necho ready\nexec cat > " + (Home / "got") + "\n", Home));
  UseAuthorizedKey();
  const int sockets = OpenSockets();
  Client.Connect(10000);
  ASSERT_TRUE(WaitForText("ready"));
  std::vector<std::string> events;
  Client.OnDisconnected = [&] { events.push_back("OnDisconnected"); };
  Client.OnDisconnect = [&] { events.push_back("OnDisconnect"); };
  Client.WriteLn("logoff");
  Client.Disconnect();
  EXPECT_EQ(events, (std::vector<std::string>{"OnDisconnected", "OnDisconnect"}));
  EXPECT_EQ(OpenSockets(), sockets); // the socket went with the session
  EXPECT_TRUE(WaitForPath(Home / "got", 5000));
  for (int i = 0; i < 200 && ReadTextFile(Home / "got") != "logoff\r\n"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(ReadTextFile(Home / "got"), "logoff\r\n");
}

TEST_F(SshClientTest, AReaderHeldOffByTheWindowReadsNothingUntilTheBacklogShrinks) {
  StartServer(Running("stty raw -echo\necho raw\nexec cat\n", Home));
  UseAuthorizedKey();
  std::atomic<std::size_t> backlog{TSshClient::kReadHold + 1};
  Client.Backlog = [&] { return backlog.load(); };
  Client.Connect(10000);
  Client.Write("held back\r");
  EXPECT_FALSE(WaitForText("held back", 1));
  backlog = 0;
  EXPECT_TRUE(WaitForText("held back"));
}

TEST_F(SshClientTest, AHostThatStopsReadingIsCutOffAndTypedInputIsRefusedMeanwhile) {
  StartServer(Running("stty raw -echo\necho raw\nsleep 60\n", Home));
  UseAuthorizedKey();
  Client.OutgoingLimit = 1 << 20;
  Client.WriteTimeout = std::chrono::milliseconds(1500);
  Client.Connect(10000);
  ASSERT_TRUE(WaitForText("raw"));
  // More than the host's window and terminal take: the rest waits in our queue. On a slow
  // machine the cut may come before the last of it is written.
  bool full = false;
  try {
    for (int i = 0; i < 12; ++i) {
      Client.Write(std::string(1 << 20, 'x'));
      full = full || Client.InputRoom() == 0;
    }
  } catch (const std::runtime_error &) {
    EXPECT_FALSE(Client.Connected());
  }
  EXPECT_TRUE(full);
  ASSERT_TRUE(WaitForClose(20));
  EXPECT_EQ(Client.CloseReason(), "The host took no data for 1 s, so the connection was closed.");
}

TEST_F(SshClientTest, AHostThatSaysNothingIsEndedByTheConnectTimeOut) {
  // A port that accepts and never speaks SSH.
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&addr), len), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
  Client.Port = ntohs(addr.sin_port);
  int waits = 0;
  Client.OnWaiting = [&] { ++waits; };
  const auto started = std::chrono::steady_clock::now();
  try {
    Client.Connect(700);
    ADD_FAILURE() << "connected to a silent host";
  } catch (const std::runtime_error &error) {
    EXPECT_NE(std::string(error.what()).find("did not complete the SSH login within 700 ms"),
              std::string::npos)
        << error.what();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_GT(waits, 10); // the window kept handling its events meanwhile
  close(listener);
}

TEST_F(SshClientTest, DisconnectDuringTheConnectCancelsIt) {
  StartServer({}, false);
  Prompts.DuringQuestion = [&] { Client.Disconnect(); };
  Prompts.HostKeyAnswer = THostKeyAnswer::ConnectOnce;
  EXPECT_THROW(Client.Connect(10000), TConnectCancelled);
  EXPECT_EQ(Prompts.Cancels, 1);
  EXPECT_FALSE(Client.Connected());
}

} // namespace
} // namespace loomway::testing
