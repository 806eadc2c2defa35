// The demo host, driven through the telnet client as the program drives it: the end-to-end
// tests rely on both, so their protocol is pinned here.
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <unistd.h>

#include "bridge/host_bridge.h"
#include "pinport/pinport.h"
#include "support/demo_host_process.h"
#include "support/telnet_script.h"

namespace loomway {
namespace {

using namespace std::string_literals;
using loomway::testing::ChildOptions;
using loomway::testing::ChildProcess;
using loomway::testing::DemoHostProcess;
using loomway::testing::TelnetScript;

const std::string kFrameStart = "\x9F", kFrameEnd = "\x9B", kSep = "\x03";

std::vector<std::string> Fields(const std::string &frame) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = frame.find(kSep, start);
    fields.push_back(frame.substr(start, end - start));
    if (end == std::string::npos)
      return fields;
    start = end + 1;
  }
}

// The last complete frame received, without its 0x9F and 0x9B.
std::string LastFrame(const std::string &received) {
  const std::size_t end = received.rfind(kFrameEnd);
  const std::size_t start = received.rfind(kFrameStart, end);
  return end == std::string::npos || start == std::string::npos ? ""
                                                                : received.substr(start + 1, end - start - 1);
}

class DemoHostTest : public ::testing::Test {
protected:
  void Start(std::vector<std::string> flags) {
    host_ = std::make_unique<DemoHostProcess>(std::move(flags));
    script.Connect(host_->Port());
  }
  void StartBridge(std::vector<std::string> flags = {}, const std::string &ok = "OK\r\n") {
    flags.push_back("--no-login");
    Start(flags);
    ASSERT_TRUE(script.Expect(":"));
    script.Client.Write("Vellix.command\r");
    ASSERT_TRUE(script.Expect(ok));
    ASSERT_TRUE(script.Expect(kFrameEnd)); // the announcement
  }
  void Request(const std::string &id, const std::string &verb, const std::string &argument) {
    script.Client.Write(kFrameStart + "Loomway" + kSep + "x" + kSep + id + kSep + verb + kSep + argument +
                        kFrameEnd + "\r\n");
  }
  // Sends an upload as the program does: header first, each line in the program's pieces (or
  // others), a 0x04 awaited after every 50th line unless at most 10 remain. Returns the host's
  // final answer byte.
  std::string Upload(const std::string &name, const std::vector<std::string> &lines,
                     const std::string &header,
                     std::vector<std::string> (*pieces)(std::string_view) = bridge::UploadPieces) {
    const std::size_t before = script.Received().size();
    script.Client.Write(kFrameStart + "Loomway" + kSep + "11" + kSep + name + kSep + "upload" + kSep + name +
                        kSep + kSep + kFrameEnd);
    std::vector<std::string> queue{header};
    queue.insert(queue.end(), lines.begin(), lines.end());
    for (std::size_t sent = 1; sent <= queue.size(); ++sent) {
      for (const std::string &piece : pieces(queue[sent - 1]))
        script.Client.WriteLn(piece);
      if (sent % 50 == 0 && queue.size() - sent > 10 && !script.Expect("\x04"))
        return "no 0x04 after line " + std::to_string(sent);
    }
    script.Client.WriteLn("\x01.\x02");
    std::string answer;
    for (int i = 0; i < 100 && answer.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const std::string got = script.Received();
      if (got.size() > before && (got.back() == '\x06' || got.back() == '\x05'))
        answer = got.substr(got.size() - 1);
    }
    return answer;
  }

  TelnetScript script;

private:
  std::unique_ptr<DemoHostProcess> host_;
};

TEST_F(DemoHostTest, LogsInNegotiatesTheTerminalTypeAndRunsCommands) {
  Start({"--user", "pick", "--password", "s3cret"});
  ASSERT_TRUE(script.Expect("login: "));
  script.Client.Write("pick\r");
  ASSERT_TRUE(script.Expect("Password: "));
  script.Client.Write("wrong\r");
  ASSERT_TRUE(script.Expect("Login incorrect"));
  ASSERT_TRUE(script.Expect("login: "));
  script.Client.Write("pick\r");
  ASSERT_TRUE(script.Expect("Password: "));
  script.Client.Write("s3cret\r");
  ASSERT_TRUE(script.Expect("Welcome, pick."));
  script.Client.Write("WHO\r");
  EXPECT_TRUE(script.Expect("1 pick VT100\r\n"));
  script.Client.Write("echo a\xFF"
                      "b\r");
  EXPECT_TRUE(script.Expect("a\xFF"
                            "b\r\n"));
  script.Client.Write("OFF\r");
  EXPECT_TRUE(script.Expect("Bye."));
  EXPECT_TRUE(script.ExpectClose());
  EXPECT_EQ(script.Received().find("s3cret"), std::string::npos); // the password is not echoed
}

TEST_F(DemoHostTest, ChecksPinPortAnswersWithTheProgramsComputation) {
  const struct {
    std::vector<std::string> flags;
    std::string answer;
    const char *outcome;
  } cases[] = {
      {{"--pinport", "1"}, std::to_string(PinPortV1Answer("12:34:56")), "PIN accepted."},
      {{"--pinport", "2", "--phrase", "open sesame"},
       PinPortV2Answer("12:34:56", "open sesame"),
       "PIN accepted."},
      {{"--pinport", "2", "--phrase", "open sesame"}, PinPortV2Answer("12:34:56", "other"), "PIN rejected."},
  };
  for (const auto &c : cases) {
    TelnetScript pin;
    DemoHostProcess host([&] {
      auto flags = c.flags;
      flags.insert(flags.end(), {"--no-login", "--pin-time", "12:34:56"});
      return flags;
    }());
    pin.Connect(host.Port());
    ASSERT_TRUE(pin.Expect("12:34:56 ENTER PIN>>"));
    pin.Client.WriteLn(c.answer);
    EXPECT_TRUE(pin.Expect(c.outcome)) << c.answer;
  }
}

TEST_F(DemoHostTest, SendsFramesAsTheBridgeReadsThem) {
  StartBridge({"--item-lines", "120", "--frame-pieces", "4"});
  EXPECT_EQ(
      LastFrame(script.Received()), "Vellix" + kSep + "6.8" + [] {
        std::string zeros;
        for (int i = 0; i < 14; ++i)
          zeros += kSep + "0";
        return zeros;
      }());

  const std::size_t chunksBefore = script.Chunks();
  Request("R1", "copy", "BIG (o");
  ASSERT_TRUE(script.Expect(kFrameEnd));
  EXPECT_GE(script.Chunks() - chunksBefore, 3u); // the frame came in pieces
  auto fields = Fields(LastFrame(script.Received()));
  ASSERT_EQ(fields.size(), 16u + 1 + 120);
  EXPECT_EQ(fields[1], "6.9");
  EXPECT_EQ(fields[15], "R1");
  EXPECT_EQ(fields[16], "BIG");
  EXPECT_EQ(fields[17], "Line 1 of BIG .");

  Request("R2", "copy", "NOPE (o");
  ASSERT_TRUE(script.Expect(kFrameEnd));
  fields = Fields(LastFrame(script.Received()));
  ASSERT_EQ(fields.size(), 17u);
  EXPECT_EQ(fields[1], "1");
  EXPECT_EQ(fields[16], "[202] 'NOPE' not on file.");

  // The probe while the verb runs is answered again.
  script.Client.WriteLn("Vellix.command\r\n");
  EXPECT_TRUE(script.Expect("OK\r\n"));
}

TEST_F(DemoHostTest, PacesAnUploadAndFilesItWhole) {
  StartBridge();
  std::vector<std::string> lines;
  for (int i = 1; i <= 117; ++i)
    lines.push_back("line " + std::to_string(i));
  lines.push_back("marks \xFD\xFC\xFF bytes");
  lines.push_back("form\ffeed");
  lines.push_back(std::string(450, 'w'));
  std::size_t bytes = 0;
  for (const auto &l : lines)
    bytes += l.size();
  const std::string header = std::to_string(lines.size()) + " " + std::to_string(bytes) + " 1";

  EXPECT_EQ(Upload("NEW", lines, header), "\x06");
  const std::string received = script.Received();
  EXPECT_EQ(std::count(received.begin(), received.end(), '\x04'), 2); // batches of 50, 50 and 21

  Request("R3", "copy", "winvellixdata NEW (o");
  ASSERT_TRUE(script.Expect(kFrameEnd));
  EXPECT_EQ(Fields(LastFrame(script.Received())).back(), "[805] 1 item copied");
  Request("R4", "copy", "NEW");
  ASSERT_TRUE(script.Expect(kFrameEnd));
  const auto fields = Fields(LastFrame(script.Received()));
  ASSERT_EQ(fields.size(), 17u + lines.size());
  EXPECT_EQ(std::vector<std::string>(fields.begin() + 17, fields.end()), lines);

  // A piece that ends in 0x01 continues its line: a full last piece without the empty one after
  // it joins the next line, and the counts no longer match.
  const auto joining = [](std::string_view line) {
    std::vector<std::string> pieces = bridge::UploadPieces(line);
    if (pieces.size() > 1 && pieces.back().empty())
      pieces.pop_back();
    return pieces;
  };
  EXPECT_EQ(Upload("FULL", {std::string(200, 'f'), "x"}, "2 201 0", +joining), "\x05");
  EXPECT_EQ(Upload("FULL", {std::string(200, 'f'), "x"}, "2 201 0"), "\x06");

  // Counts that do not match the lines are answered as damaged, and nothing is filed.
  EXPECT_EQ(Upload("BAD", {"ab", "c"}, "2 4 0"), "\x05");
  Request("R5", "copy", "winvellixdata BAD (o");
  ASSERT_TRUE(script.Expect(kFrameEnd));
  EXPECT_EQ(Fields(LastFrame(script.Received())).back(), "[201] No upload of 'BAD' arrived.");
}

TEST_F(DemoHostTest, CloseInFrameLeavesTheLastFrameOpen) {
  StartBridge({"--close-in-frame"});
  Request("R1", "copy", "BIG");
  ASSERT_TRUE(script.ExpectClose());
  const std::string received = script.Received();
  EXPECT_GT(received.rfind(kFrameStart), received.rfind(kFrameEnd)); // the last frame never ended
}

TEST_F(DemoHostTest, NoOkStillAnnouncesTheBridge) {
  StartBridge({"--no-ok"}, "");
  script.Client.WriteLn("Vellix.command\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(script.Received().find("OK"), std::string::npos);
}

TEST_F(DemoHostTest, DamageUploadAnswersEveryUploadWith0x05) {
  StartBridge({"--damage-upload"});
  EXPECT_EQ(Upload("N", {"ab"}, "1 2 0"), "\x05");
}

// The host on its standard input and output as sshd starts it, with TERM set: what it sends
// for the typed bytes, after which it has ended well.
std::string RunOnStdio(const std::string &term, const std::string &typed) {
  ChildOptions options;
  options.Env = {"TERM=" + term};
  options.CleanEnv = true;
  options.PipeStdin = true;
  options.PipeStdout = true;
  ChildProcess host({DemoHostProcess::Program(), "--stdio", "--no-login", "--timeout", "30"}, options);
  EXPECT_EQ(write(host.In(), typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  std::string received = host.ReadAll(std::chrono::seconds(30));
  EXPECT_EQ(host.Wait(), 0);
  return received;
}

// Under sshd the host speaks on its standard input and output: no telnet on that path.
TEST(DemoHostOnStdio, EveryBytePassesAsItIsAndTheTerminalTypeComesFromTerm) {
  const std::string received = RunOnStdio("vt100", "WHO\rCT MARKS\rOFF\r");
  EXPECT_TRUE(received.starts_with("\r\nLoomway demo host")) << received.substr(0, 40); // nothing negotiated
  EXPECT_NE(received.find("1 demo vt100\r\n"), std::string::npos);
  EXPECT_NE(received.find('\xFF'), std::string::npos);
  EXPECT_EQ(received.find("\xFF\xFF"), std::string::npos); // not doubled
  EXPECT_NE(received.find("Bye."), std::string::npos);
}

// TERM draws its screen in the strings of the terminal the client announced (here in TERM).
TEST(DemoHostOnStdio, TermDrawsTheScreenForTheAnnouncedTerminal) {
  const struct {
    const char *term;
    std::string firstLabel; // the cursor addressed to row 4, column 5 (from 0), and what follows
    std::string protect;
  } cases[] = {
      {"vt100", "\x1b[5;6H\x1b[7mCustomer:", ""},
      {"VT220", "\x1b[5;6H\x1b[7mCustomer:", ""},
      {"wyse60", "\x1b=$%\x1b)\x1bGtCustomer:", "\x1bG0\x1b("},
      {"wy50", "\x1b=$%\x1b`6\x1b)Customer:", "\x1b("},
      {"viewpoint",
       "\x1bY$%\x0e"
       "Customer:",
       ""},
      {"xterm", "\x1b[5;6H\x1b[7mCustomer:", ""},
  };
  for (const auto &c : cases) {
    const std::string received = RunOnStdio(c.term, "TERM\rOFF\r");
    EXPECT_NE(received.find(c.firstLabel), std::string::npos) << c.term;
    EXPECT_NE(received.find("Customer:" + c.protect), std::string::npos) << c.term;
    EXPECT_NE(received.find(std::string("told ") + c.term + ")"), std::string::npos) << c.term;
  }
}

} // namespace
} // namespace loomway
