// Where a print job's bytes go: a print command's standard input, or a new file in a folder.
// Commands run from an argument vector, never through a shell, so nothing in a job or a name can
// change what runs.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace loomway {

struct TPrintOutcome {
  bool Ok = false;
  // The command line as run, or the file written (or that could not be).
  std::string Where;
  // Why it failed, for the user; empty on success.
  std::string Error;
};

// The words of a command line split at blanks (no quoting, no shell), then "-d" destination when
// a destination is given: the CUPS clients' way of naming a printer.
std::vector<std::string> PrintCommandLine(std::string_view command, std::string_view destination);
// The CUPS clients' job options: the job's title ("-t" for lp, "-T" for lpr) and, for raw,
// "-o raw" so the printer's own codes pass the filters untouched. Other commands are left as
// they are, since their options are unknown.
void AddJobOptions(std::vector<std::string> &argv, std::string_view title, bool raw);
// The printer names in what `lpstat -e` printed: one a line, at most 256, each a name CUPS
// could hold (printable, no blank, "/" or "#", at most 127 bytes); other lines are skipped.
std::vector<std::string> PrinterNames(std::string_view lpstatOutput);
// The words joined by blanks, as the command line is shown; a word that is empty or holds a
// blank, a quote or a backslash is put in single quotes as a shell would read it ("'" as '\''),
// so different words never show as the same line.
std::string JoinWords(const std::vector<std::string> &argv);

// Runs the command (looked up on PATH) with the job on its standard input and its output
// discarded; succeeds when it exits with status 0 within timeoutMs (else it is killed). The
// error names the command and carries the first line it wrote to standard error.
TPrintOutcome PrintToCommand(const std::vector<std::string> &argv, std::string_view job,
                             int timeoutMs = 30000);
// The same with the job in a file: the command reads it from its start through a read-only
// descriptor of its own, so a job of any size is never copied.
TPrintOutcome PrintFileToCommand(const std::vector<std::string> &argv, int jobFile, int timeoutMs);

// Writes the job to a new file in folder (made when missing) named prefix + the local date and
// time ("2026-12-14_151523"), with "-2", "-3"... when that name is taken, + ".prn". Never
// replaces a file.
TPrintOutcome PrintToFolder(const std::string &folder, std::string_view job,
                            std::chrono::system_clock::time_point when, std::string_view prefix = "print-");
// The same with the job in a file, copied from its start.
TPrintOutcome PrintFileToFolder(const std::string &folder, int jobFile,
                                std::chrono::system_clock::time_point when,
                                std::string_view prefix = "print-");

// Hands the file's bytes, from its start, to `take` a piece at a time; false when reading fails
// or `take` says false.
bool ReadEach(int file, const std::function<bool(std::string_view piece)> &take);

// Creates a new file as PrintToFolder names it, open for reading and writing (O_EXCL, never
// following a link); answers its descriptor (-1 on failure) and puts its name, or the error, in
// `outcome`.
int CreateJobFile(const std::string &folder, std::chrono::system_clock::time_point when,
                  std::string_view prefix, TPrintOutcome &outcome);

} // namespace loomway
