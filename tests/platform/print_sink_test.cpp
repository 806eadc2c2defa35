// Print jobs to a command's standard input (a fake `lp` on PATH) and to files in a folder.
#include "platform/print_sink.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "support/fake_lp.h"

namespace loomway::testing {
namespace {

namespace fs = std::filesystem;

// The length argument keeps the bytes after the embedded NUL, which the plain const char*
// constructor would drop; CR LF, 0xFF and an escape sequence check that a job passes through
// without translation.
const std::string kJob = std::string("REPORT\r\n\x00\xff\x1b[1m\f", 14);

// Binary mode keeps line ends exactly as written, so the file compares byte for byte with the job.
std::string Read(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Words are split at runs of blanks, and leading and trailing blanks are dropped. A nonempty
// destination adds "-d" followed by the name as one word, even when the name holds a blank. An
// empty destination adds nothing, and an empty command gives no words at all.
TEST(PrintCommandLine, SplitsAtBlanksAndNamesTheDestination) {
  EXPECT_EQ(PrintCommandLine("lp", ""), (std::vector<std::string>{"lp"}));
  EXPECT_EQ(PrintCommandLine("  lp  -o raw ", "office 2"),
            (std::vector<std::string>{"lp", "-o", "raw", "-d", "office 2"}));
  EXPECT_TRUE(PrintCommandLine("", "").empty());
}

// Only lp, whether named bare or by path, and lpr get a title, each with its own flag (-t or -T),
// plus "-o raw" when raw is asked. The match is on the whole name, so lpx and other commands are
// left as they are, and so is an empty list.
TEST(AddJobOptions, TitleAndRawForTheCupsClientsOnly) {
  struct Case {
    std::vector<std::string> argv;
    bool raw;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{"lp", "-d", "office"}, false, {"lp", "-d", "office", "-t", "Loomway - A; b"}},
      {{"/usr/bin/lp"}, true, {"/usr/bin/lp", "-t", "Loomway - A; b", "-o", "raw"}},
      {{"lpr"}, true, {"lpr", "-T", "Loomway - A; b", "-o", "raw"}},
      {{"myprint", "--fast"}, true, {"myprint", "--fast"}},
      {{"lpx"}, false, {"lpx"}},
      {{}, true, {}},
  };
  for (const Case &c : cases) {
    // A copy, since AddJobOptions changes its vector in place and the case's own words are still
    // needed for the failure message.
    std::vector<std::string> argv = c.argv;
    AddJobOptions(argv, "Loomway - A; b", c.raw);
    EXPECT_EQ(argv, c.expected) << JoinWords(c.argv);
  }
}

TEST(PrinterNames, KeepsOnlyNamesCupsCouldHold) {
  const std::string longName(128, 'p');
  // Lines with a blank, a slash, an escape byte or 128 characters are dropped. A trailing CR is
  // stripped, and a leading dash does not rule a name out.
  EXPECT_EQ(PrinterNames("office\nLabel_2\r\n\nbad name\n" + longName + "\nx/y\n-dash\n\x1b[2J\nlast"),
            (std::vector<std::string>{"office", "Label_2", "-dash", "last"}));
  std::string many;
  for (int i = 0; i < 300; ++i)
    many += "p" + std::to_string(i) + "\n";
  // Of 300 distinct names offered, only the first 256 are kept.
  EXPECT_EQ(PrinterNames(many).size(), 256U);
}

TEST(JoinWords, ShowsDifferentWordsAsDifferentLines) {
  // The line a user allows is the words' one reading: a destination with blanks is not the same
  // command as those words given apart.
  const struct {
    std::vector<std::string> words;
    const char *line;
  } cases[] = {
      {{"lp", "-o", "raw", "-d", "office"}, "lp -o raw -d office"},
      {{"lp", "-d", "office -o x"}, "lp -d 'office -o x'"},
      {{"lp", "-d", "office", "-o", "x"}, "lp -d office -o x"},
      {{"lp", "-d", "tab\there"}, "lp -d 'tab\there'"},
      {{"lp", "-d", "it's"}, "lp -d 'it'\\''s'"},
      {{"a\\b", "\"q\"", ""}, "'a\\b' '\"q\"' ''"},
      {{}, ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(JoinWords(c.words), c.line);
}

TEST(PrintToCommand, HandsTheJobsExactBytesToLpWithoutAShell) {
  FakeLp lp;
  // The destination carries shell syntax. It must reach the fake lp as a single argument, and
  // Where shows it quoted the way JoinWords quotes it.
  const TPrintOutcome done = PrintToCommand(PrintCommandLine("lp", "x; touch pwned"), kJob);
  EXPECT_TRUE(done.Ok) << done.Error;
  EXPECT_EQ(done.Where, "lp -d 'x; touch pwned'");
  EXPECT_EQ(lp.Job(1), kJob);
  EXPECT_EQ(lp.Args(1), "-d\nx; touch pwned\n"); // one argument, never a shell's words
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST(PrintToCommand, FailuresSayWhy) {
  FakeLp lp;
  lp.Fail(true);
  const TPrintOutcome refused = PrintToCommand({"lp"}, kJob);
  EXPECT_FALSE(refused.Ok);
  // A refusal reports the exit status followed by what the command printed.
  EXPECT_EQ(refused.Error, "exit status 1: lp: The printer or class does not exist.");
  const TPrintOutcome missing = PrintToCommand({"no-such-print-command-here"}, kJob);
  EXPECT_FALSE(missing.Ok);
  EXPECT_EQ(missing.Where, "no-such-print-command-here");
  EXPECT_FALSE(missing.Error.empty());
  // The third argument bounds how long the command may run; sleep outlasts it, so the job fails
  // instead of hanging the test.
  const TPrintOutcome stuck = PrintToCommand({"sleep", "10"}, kJob, 200);
  EXPECT_FALSE(stuck.Ok);
  EXPECT_FALSE(PrintToCommand({}, kJob).Ok);
}

TEST(PrintToFolder, WritesOneNewFilePerJobNamedWithDateAndTime) {
  TempFolder root;
  const auto when = std::chrono::system_clock::now();
  // The folder does not exist yet, two levels deep; the first job has to create it.
  const std::string folder = root / "prints/new";
  std::set<std::string> names;
  for (int i = 0; i < 3; ++i) {
    const TPrintOutcome done = PrintToFolder(folder, kJob + std::to_string(i), when);
    ASSERT_TRUE(done.Ok) << done.Error;
    EXPECT_EQ(Read(done.Where), kJob + std::to_string(i));
    names.insert(fs::path(done.Where).filename().string());
  }
  // The same second never overwrites: the later jobs get "-2", "-3".
  const std::string base = names.rbegin()->substr(0, names.rbegin()->size() - 4);
  EXPECT_EQ(names, (std::set<std::string>{base + ".prn", base + "-2.prn", base + "-3.prn"}));
  EXPECT_TRUE(base.starts_with("print-2")) << base;
  // Only the length is compared, so the stamp's digits may follow the clock.
  EXPECT_EQ(base.size(), std::string("print-2026-12-14_151523").size()) << base;

  // A regular file stands where the folder should be, so no job file can be made inside it.
  std::ofstream(root / "plain") << "a file, not a folder";
  const TPrintOutcome failed = PrintToFolder(root / "plain", kJob, when);
  EXPECT_FALSE(failed.Ok);
  EXPECT_FALSE(failed.Error.empty());
  EXPECT_FALSE(PrintToFolder("", kJob, when).Ok);
}

} // namespace
} // namespace loomway::testing
