// loomway-replay: replays a recorded host byte stream through the VT100 emulator and prints the
// resulting screen.
#include "platform/print_sink.h"
#include "terminal/headless_terminal.h"
#include "terminal/screen_dump.h"
#include "terminal/vt100_emulator_ex.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Shown on --help to standard output, and after every usage error to stderr.
constexpr const char *kUsage =
    "usage: loomway-replay [--rows N] [--cols N] [--scrollback N] [--charset SET] [--terminal NAME]\n"
    "                      [--attrs] [--print-folder DIR | --print-command CMD] [FILE]\n"
    "Feeds FILE (or standard input) to the terminal's emulator in blocks of 1024 bytes, painting after\n"
    "each, and prints the screen rows and \"cursor ROW COL\": the cursor's absolute position, row 1\n"
    "being the screen's first row also in origin mode.\n"
    "  --rows N        screen rows (default 25; 1000 rows are stored)\n"
    "  --cols N        columns (default 80)\n"
    "  --scrollback N  print the newest N scrollback rows before the screen\n"
    "  --charset SET   the host's character set: pc (line drawing, the default), latin1 or utf8\n"
    "  --terminal NAME the terminal, as a profile's TERMINAL names it: vt100 (the default), vt220,\n"
    "                  wy50, wy60 or viewpoint\n"
    "  --attrs         after the cursor line, one symbol per cell (\".\" plain) with a legend of\n"
    "                  attributes, colours and character set; then \"line ROW = double-width\",\n"
    "                  \"double-height top\" or \"double-height bottom\" for each such screen row,\n"
    "                  and \"screen = reverse\" while the screen is in reverse video\n"
    "  --print-folder DIR   turn the printer port on: each print job becomes a file in DIR\n"
    "  --print-command CMD  turn the printer port on: each job goes to CMD's standard input\n"
    "                       (words split at blanks, no shell); a failed job is reported on stderr\n";

// Scrollback rows the terminal keeps; it also bounds --rows and --scrollback.
constexpr int kStoredRows = 1000;

// Accepts only a whole decimal text within min..max and leaves out unchanged on failure; end ==
// text rejects an empty string.
bool ParseCount(const char *text, int min, int max, int &out) {
  char *end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < min || v > max) {
    return false;
  }
  out = static_cast<int>(v);
  return true;
}

} // namespace

int main(int argc, char **argv) {
  using namespace loomway;
  int rows = 25;
  int cols = 80;
  int scrollback = 0;
  bool attrs = false;
  std::string printFolder, printCommand;
  THostCharSet charSet = THostCharSet::PcLineDrawing;
  TTerminalPersonality personality = TTerminalPersonality::Vt100;
  const char *path = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // target points at the integer a numeric option sets, or is null for every other argument.
    int *target = arg == "--rows"         ? &rows
                  : arg == "--cols"       ? &cols
                  : arg == "--scrollback" ? &scrollback
                                          : nullptr;
    if (target != nullptr) {
      // The store holds 1000 rows, so neither the screen nor the scrollback can be longer.
      const int max = target == &cols ? TIpTerminalBuffer::kMaxColCount : kStoredRows;
      // Rows and columns need at least 2, scrollback at least 0; a missing value also exits with
      // status 2, so "--rows 1" and a trailing "--rows" both fail.
      if (i + 1 == argc || !ParseCount(argv[++i], target == &scrollback ? 0 : 2, max, *target)) {
        std::fprintf(stderr, "loomway-replay: %s needs a number\n%s", arg.c_str(), kUsage);
        return 2;
      }
    } else if ((arg == "--print-folder" || arg == "--print-command") && i + 1 < argc) {
      (arg == "--print-folder" ? printFolder : printCommand) = argv[++i];
    } else if (arg == "--charset") {
      // A missing name reads as empty and is rejected below.
      const std::string name = i + 1 < argc ? argv[++i] : "";
      if (name == "pc" || name == "latin1" || name == "utf8") {
        charSet = name == "pc"       ? THostCharSet::PcLineDrawing
                  : name == "latin1" ? THostCharSet::Latin1
                                     : THostCharSet::Utf8;
      } else {
        std::fprintf(stderr, "loomway-replay: --charset takes pc, latin1 or utf8\n%s", kUsage);
        return 2;
      }
    } else if (arg == "--terminal") {
      // An unknown or missing name gives no personality, which exits with status 2.
      const std::optional<TTerminalPersonality> named = PersonalityFromName(i + 1 < argc ? argv[++i] : "");
      if (!named) {
        std::fprintf(stderr, "loomway-replay: --terminal takes vt100, vt220, wy50, wy60 or viewpoint\n%s",
                     kUsage);
        return 2;
      }
      personality = *named;
    } else if (arg == "--attrs") {
      attrs = true;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "loomway-replay: unknown option %s\n%s", arg.c_str(), kUsage);
      return 2;
    } else if (path == nullptr) {
      // A lone "-" is not taken as an option and lands here, where it later means standard input;
      // a second path is a usage error.
      path = argv[i];
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }

  FILE *in = stdin;
  if (path != nullptr && std::strcmp(path, "-") != 0) {
    in = std::fopen(path, "rb");
    if (in == nullptr) {
      std::fprintf(stderr, "loomway-replay: cannot open %s: %s\n", path, std::strerror(errno));
      return 1;
    }
  }

  HeadlessTerminal terminal;
  TIpVT100EmulatorEx emulator;
  // The personality is set up before the character set is assigned, and only then is the emulator
  // attached to the terminal's view.
  SetUpProgramEmulator(emulator, personality);
  emulator.HostCharSet = charSet;
  emulator.SetTerminal(&terminal.View());
  // The store is sized before the screen rows and columns are set.
  terminal.SetScrollbackRows(kStoredRows);
  terminal.SetRows(rows);
  terminal.View().SetColumns(cols);

  bool printFailed = false;
  // With both options given the folder wins, because the job handler checks printFolder first.
  if (!printFolder.empty() || !printCommand.empty()) {
    TPrinterPort &printer = terminal.View().Printer();
    printer.SetEnabled(true);
    // The handler captures locals of main by reference; it runs only during the Receive and EndJob
    // calls below, while they still exist.
    printer.OnJob = [&](const std::string &job) {
      const TPrintOutcome outcome = printFolder.empty()
                                        ? PrintToCommand(PrintCommandLine(printCommand, {}), job)
                                        : PrintToFolder(printFolder, job, std::chrono::system_clock::now());
      if (!outcome.Ok) {
        std::fprintf(stderr, "loomway-replay: print job not printed: %s: %s\n", outcome.Where.c_str(),
                     outcome.Error.c_str());
        // A failed job does not stop the replay; it only turns the exit status into 1.
        printFailed = true;
      }
    };
  }

  // The terminal hands the emulator each block as the connection delivered it, then paints.
  std::uint8_t chunk[1024];
  std::size_t n;
  // fread returns 0 at both end of file and error; ferror below tells the two apart.
  while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) {
    terminal.Receive(chunk, n);
  }
  // The stream's end ends an open print job.
  terminal.View().Printer().EndJob(emulator);
  const bool readError = std::ferror(in) != 0;
  if (in != stdin) {
    std::fclose(in);
  }
  if (readError) {
    std::fprintf(stderr, "loomway-replay: read error\n");
    return 1;
  }

  TIpTerminalBuffer &b = emulator.Buffer();
  // Screen row 1 is the top of the screen, so scrollback rows count 0 and below, and oldest is the
  // lowest stored row number.
  const int oldest = b.RowCount() - b.SVRowCount() + 1;
  // With --scrollback 3 the dump starts at row -2, three rows above the screen, unless fewer rows
  // are stored, in which case it starts at oldest.
  const int first = std::max(1 - scrollback, oldest);
  std::string out = DumpRows(b, first, b.RowCount(), false);
  // Columns count from the screen's left edge in every mode.
  out += "cursor " + std::to_string(b.AbsoluteCursorRow()) + " " + std::to_string(b.CursorCol()) + "\n";
  if (attrs) {
    out += DumpAttrs(b, 1, b.RowCount());
    out += DumpLineLook(emulator, 1, b.RowCount());
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  // Status 1 reports a failed print job even though the screen was printed.
  return printFailed ? 1 : 0;
}
