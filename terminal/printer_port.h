// The VT100 printer port: media-copy sequences in the host's stream turn bytes or screen text
// into print jobs instead of (or beside) showing them.
//
//   ESC[5i ... ESC[4i   passthrough: the bytes between go to the printer, never to the screen;
//                       the end sequence is found however the stream is cut into blocks
//   ESC[?5i / ESC[?4i   auto print on / off: each line is shown and, as the cursor leaves it
//                       by LF, VT or FF, printed from the screen
//   ESC[i (ESC[0i)      print the screen
//   ESC[?1i             print the cursor's line
//
// A job stays open while passthrough or auto print is on, so the lines of an auto-print run and
// a screen printed meanwhile make one job; a screen or line printed outside both is a job of its
// own. Screen text goes out as its rows (ScreenRowText), each ending in CR LF.
// The ASCII terminals print with their own codes, found by byte (TAsciiPrint):
//
//   Wyse 60: ESC d # ... DC4, Wyse 50: CAN ... DC4, Viewpoint: ESC 3 ... ESC 4   passthrough
//   Wyse: DC2 / DC4     auto print on / off, lines printed as the cursor leaves them by LF
//   Wyse: ESC P, ESC @  print the screen
//
// The sequences themselves never reach the emulator. While the port is off every byte goes to
// the emulator untouched. Sequences are read by the VT100 parser's reader (ReadSequence), so the
// port takes what the parser would take as these; besides, the port's are short (at most eight
// bytes: ESC [ and five digits, or ESC [ ? and four, then i) and have nothing between their
// parameter and the i.
#pragma once

#include "terminal/personality.h"
#include "terminal/vt100_parser.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace loomway {

class TIpTerminalEmulator;
class TIpTerminalBuffer;

// External row `row` as text: its characters with trailing blanks left off, line-drawing cells
// as the ASCII characters closest to what they show ("+" for corners and crossings, "-" and
// "|" for lines), since a printer or a log file has no line-drawing set.
std::string ScreenRowText(TIpTerminalBuffer &buffer, int row);

class TPrinterPort {
public:
  // Off: print data is shown, as a terminal without a printer does.
  bool Enabled() const { return enabled_; }
  // Turning the port off ends an open job first.
  void SetEnabled(bool on);
  // Receives each finished job's bytes (never an empty job, unless its bytes came in parts).
  std::function<void(std::string job)> OnJob;
  // When set, receives the bytes of an open job in parts of kJobPart bytes or more as they pile
  // up, so a long passthrough or auto-print run never waits whole here; OnJob then brings the
  // rest, maybe nothing, and ends the job.
  std::function<void(std::string part)> OnJobPart;
  static constexpr std::size_t kJobPart = 64 * 1024;
  // When set, receives each screen or line printed on its own (ESC[i, ESC[?1i outside
  // passthrough and auto print) in place of OnJob, so prints in quick succession can be told
  // from other jobs.
  std::function<void(std::string screen)> OnScreenJob;

  // Hands a block of host bytes to the emulator, less what goes to the printer.
  void Process(TIpTerminalEmulator &emulator, const std::uint8_t *bytes, std::size_t count);
  // The stream ends (a disconnect): bytes held back as a possible sequence start are shown or
  // printed as what they are, and an open job is finished with everything that arrived.
  void EndJob(TIpTerminalEmulator &emulator);
  // Passthrough is on: the bytes that arrive go to the printer.
  bool Passthrough() const { return passthrough_; }
  bool AutoPrint() const { return autoPrint_; }

private:
  void Display(TIpTerminalEmulator &emulator, const std::uint8_t *bytes, std::size_t count);
  enum class TScan { Complete, Partial, Other };
  // Reads the sequence at bytes[0] (an ESC): one of the port's when complete (its length, mark
  // and parameter), one that may still become one when partial.
  TScan ScanSequence(const std::uint8_t *bytes, std::size_t count, std::size_t &length, bool &privateMark,
                     int &param);
  // Takes a passthrough run; answers how many bytes were used (up to the end sequence's last
  // byte, or all).
  std::size_t TakePrintData(const std::uint8_t *bytes, std::size_t count);
  // What an ASCII terminal's print code at bytes[0] does, and its length.
  enum class TAsciiPrint { None, Partial, Passthrough, AutoOn, AutoOff, Screen };
  static TAsciiPrint ScanAscii(TTerminalPersonality personality, const std::uint8_t *bytes, std::size_t count,
                               std::size_t &length);
  void RunAscii(TIpTerminalEmulator &emulator, TAsciiPrint action);
  // Runs a media-copy sequence given by its private mark and parameter.
  void MediaCopy(TIpTerminalEmulator &emulator, bool privateMark, int param);
  void PrintRows(TIpTerminalEmulator &emulator, int from, int to);
  void FinishJobIfClosed();
  // Hands the open job's bytes to OnJobPart once they are a part's worth.
  void PassOnPart();

  bool enabled_ = false;
  bool passthrough_ = false;
  bool autoPrint_ = false;
  // What ends the passthrough in force, in the codes of the terminal that began it.
  std::string_view passthroughEnd_;
  std::string job_;
  bool partsPassed_ = false; // some of the open job went to OnJobPart
  // A sequence start cut off by the end of a block, taken up with the next one.
  std::string held_;
  // Reads sequences as the emulator's parser does (the emulator behind the port may have none).
  TIpVT100Parser reader_;
};

} // namespace loomway
