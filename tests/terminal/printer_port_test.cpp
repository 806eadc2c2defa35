// The printer port: media-copy sequences in the stream, what the screen shows and what the
// printer gets, however the stream is cut into blocks.
#include "emulator_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace loomway;
using loomway::test::Vt;

namespace {

// The defaulted == compares screen text and job list together, so a single EXPECT_EQ checks both.
struct PrintRun {
  std::string screen;
  std::vector<std::string> jobs;
  bool operator==(const PrintRun &) const = default;
};

// Feeds the blocks through a 4-row terminal with the port on (or off), then ends the stream.
PrintRun Feed(const std::vector<std::string> &blocks, bool on = true) {
  Vt vt(4);
  PrintRun run;
  TPrinterPort &port = vt.term.View().Printer();
  port.SetEnabled(on);
  // Each finished job arrives whole as one string. The lambda holds run by reference, which stays
  // valid because the port is only driven inside this function.
  port.OnJob = [&](std::string job) { run.jobs.push_back(std::move(job)); };
  for (const std::string &block : blocks)
    vt.term.Receive(reinterpret_cast<const std::uint8_t *>(block.data()), block.size());
  // EndJob delivers a job that is still open when the stream stops. Without it, a stream that ends
  // inside passthrough would show no job at all.
  port.EndJob(vt.emu);
  run.screen = vt.Screen(4);
  return run;
}

struct PrintCase {
  const char *name;
  std::string stream;
  PrintRun expected;
};

TEST(PrinterPort, PrintDataNeverReachesTheScreenWhereverTheStreamIsCut) {
  // Expected screens list each of the 4 rows followed by a newline, with trailing blanks dropped
  // ("TWO  " shows as "TWO"). Streams holding NUL give their length to std::string, because the
  // pointer constructor would stop at the NUL.
  const PrintCase cases[] = {
      {"passthrough between text",
       "A\x1b[5iREPORT\r\nLINE 2\f\x1b[4iB",
       {"AB\n\n\n\n", {"REPORT\r\nLINE 2\f"}}},
      {"sequences inside print data are data",
       "\x1b[5i\x1b[1mX\x1b[4jY\x1b[2J\x1b[?4i\x1b[5iZ\x1b[4i\x1b[31mok",
       {"ok\n\n\n\n", {"\x1b[1mX\x1b[4jY\x1b[2J\x1b[?4i\x1b[5iZ"}}},
      {"two jobs, upper bytes and NUL kept",
       std::string("\x1b[5i\xfd\x00\xff\x1b[4i-\x1b[5i2\x1b[4i", 21),
       {"-\n\n\n\n", {std::string("\xfd\x00\xff", 3), "2"}}},
      {"a job the stream ends in is printed with all that came",
       "up\x1b[5iPART\r\n\x1b[4",
       {"up\n\n\n\n", {"PART\r\n\x1b[4"}}},
      {"an empty job prints nothing", "\x1b[5i\x1b[4iX", {"X\n\n\n\n", {}}},
      {"auto print shows and prints each finished line",
       "\x1b[?5iONE\r\nTWO  \r\n\x1b[?4iTHREE",
       {"ONE\nTWO\nTHREE\n\n", {"ONE\r\nTWO\r\n"}}},
      {"print screen", "TOP\r\n\x1b[1mSECOND\x1b[i", {"TOP\nSECOND\n\n\n", {"TOP\r\nSECOND\r\n\r\n\r\n"}}},
      {"print screen with ESC[0i", "S\x1b[0i", {"S\n\n\n\n", {"S\r\n\r\n\r\n\r\n"}}},
      {"print the cursor's line", "TOP\r\nSECOND\x1b[?1i", {"TOP\nSECOND\n\n\n", {"SECOND\r\n"}}},
      {"line drawing prints as ASCII",
       "\x1b(0lqk\r\nx\x1b(B\x1b[i",
       {"lqk\nx\n\n\n", {"+-+\r\n|\r\n\r\n\r\n"}}},
      {"a screen printed during auto print joins its job",
       "\x1b[?5iA\r\n\x1b[?1i\x1b[?4i",
       {"A\n\n\n\n", {"A\r\n\r\n"}}},
      {"a lone ESC[4i is dropped, other sequences ending in i go to the emulator",
       "\x1b[4iA\x1b[?10iB\x1b[12iC\x1b[1;5iD\x1b",
       {"ABCD\n\n\n\n", {}}},
      // The emulator's parser would take these as media copy too, but the port leaves them: an
      // intermediate, a control byte inside (executed, the sequence going on), and a length
      // beyond the port's eight bytes.
      {"media copy with more than the port's sequences have goes to the emulator",
       "\x1b[5 iA\x1b[5\niB\x1b[000005iC\x1b[?00001iD",
       {"A\n BCD\n\n\n", {}}},
      {"leading zeros within the port's length",
       "\x1b[00005iP\x1b[4i\x1b[?0001i",
       {"\n\n\n\n", {"P", "\r\n"}}},
  };
  // Each case runs three ways: whole, split in two at every position, and one byte at a time. All
  // must match, so the port has to carry a half-read sequence across block boundaries.
  for (const PrintCase &c : cases) {
    // The whole-stream run is checked against the expected result first. It then serves as the
    // reference for the cut runs, so a boundary failure is reported apart from a wrong
    // expectation.
    const PrintRun whole = Feed({c.stream});
    EXPECT_EQ(whole, c.expected) << c.name;
    for (std::size_t cut = 1; cut < c.stream.size(); ++cut)
      EXPECT_EQ(Feed({c.stream.substr(0, cut), c.stream.substr(cut)}), whole) << c.name << ", cut at " << cut;
    std::vector<std::string> bytes;
    for (char b : c.stream)
      bytes.emplace_back(1, b);
    EXPECT_EQ(Feed(bytes), whole) << c.name << ", a byte at a time";
  }
}

TEST(PrinterPort, OffShowsPrintDataAndMakesNoJob) {
  // With the port off, ESC[5i and ESC[4i capture nothing: REPORT lands on the screen, and ESC[i
  // opens no job either.
  const PrintRun run = Feed({"A\x1b[5iREPORT\x1b[4iB\x1b[i"}, false);
  EXPECT_EQ(run.screen, "AREPORTB\n\n\n\n");
  EXPECT_TRUE(run.jobs.empty());
}

TEST(PrinterPort, TurningThePortOffEndsTheJob) {
  Vt vt(4);
  TPrinterPort &port = vt.term.View().Printer();
  std::vector<std::string> jobs;
  port.OnJob = [&](std::string job) { jobs.push_back(std::move(job)); };
  port.SetEnabled(true);
  const std::string stream = "\x1b[5iHALF";
  vt.term.Receive(reinterpret_cast<const std::uint8_t *>(stream.data()), stream.size());
  // Passthrough stays true while a job is collecting; "HALF" is held by the port and has not yet
  // been delivered.
  EXPECT_TRUE(port.Passthrough());
  // Disabling the port while a job is open hands the collected data to OnJob at once and leaves
  // passthrough.
  port.SetEnabled(false);
  EXPECT_EQ(jobs, std::vector<std::string>{"HALF"});
  EXPECT_FALSE(port.Passthrough());
}

} // namespace
