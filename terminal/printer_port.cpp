/*
 * Splits the host's byte stream between the emulator and a print job. Process scans each block for
 * the personality's print controls: media-copy sequences on the VT terminals, and DC2, DC4, CAN
 * and ESC sequences on the ASCII ones. It hands the bytes between controls to the emulator and
 * runs each control in stream order. A control cut off at a block's end waits in held_ and is
 * joined to the next block. Passthrough data and printed rows gather in job_. This is passed on in
 * parts once large enough, and delivered through OnJob once passthrough and auto print are both
 * off.
 */
#include "terminal/printer_port.h"

#include "terminal/terminal_emulator.h"
#include "terminal/vt100_emulator.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace loomway {

namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::string_view kPassthroughEnd = "\x1b[4i";
// ESC [ and five digits or ESC [ ? and four, then i; anything longer is not ours.
constexpr std::size_t kLongest = 8;

constexpr std::uint8_t kDc2 = 0x12;
constexpr std::uint8_t kDc4 = 0x14;
constexpr std::uint8_t kCan = 0x18;

bool IsLineEnd(std::uint8_t c, bool ascii) {
  // LF, VT, FF; on the ASCII terminals VT and FF move the cursor within the page.
  return ascii ? c == 0x0A : c >= 0x0A && c <= 0x0C;
}

bool IsAscii(TTerminalPersonality personality) {
  return personality == TTerminalPersonality::Wyse50 || personality == TTerminalPersonality::Wyse60 ||
         personality == TTerminalPersonality::Viewpoint;
}

// These are the bytes that end passthrough: DC4 on the Wyse terminals, ESC 4 on the Viewpoint, and
// ESC [4i on the VT terminals.
std::string_view PassthroughEnd(TTerminalPersonality personality) {
  switch (personality) {
  case TTerminalPersonality::Wyse50:
  case TTerminalPersonality::Wyse60: return "\x14";
  case TTerminalPersonality::Viewpoint:
    // The literal is split in two because, written as one, the hex escape would take the 4 as a
    // further digit.
    return "\x1b"
           "4";
  default: return kPassthroughEnd;
  }
}

// The media-copy sequences the port runs; other parameters go to the emulator as before.
bool IsPortSequence(bool privateMark, int param) {
  // Private 1 prints the cursor row, and private 4 and 5 turn auto print off and on. Plain 0
  // prints the screen and plain 5 starts passthrough. Plain 4 is accepted but does nothing here.
  return privateMark ? (param == 1 || param == 4 || param == 5) : (param == 0 || param == 4 || param == 5);
}

// The DEC line-drawing characters 0x5F-0x7E in ASCII, as curses draws them without the set.
constexpr std::string_view kLineDrawAscii = " +:    '###+++++~---_++++|<>*!fo";
// A line-drawing character c is replaced by kLineDrawAscii[c - 0x5F]. Characters past the string's
// end go out unchanged.
constexpr std::uint8_t kLineDrawFirst = 0x5F;

} // namespace

std::string ScreenRowText(TIpTerminalBuffer &buffer, int row) {
  const TIpTerminalBuffer::TRowCells cells = buffer.RowCells(row);
  const auto cols = static_cast<std::size_t>(buffer.ColCount());
  // A cell holding a code point goes out as its UTF-8 (the second cell of a wide character adds
  // nothing) and is never trimmed; blanks and NULs at the end are.
  std::string text;
  // This is the length of text up to the last character worth keeping; everything after it is
  // erased at the end.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < cols; ++i) {
    if (cells.Codes != nullptr && cells.Codes[i] != 0) {
      const int col = static_cast<int>(i) + 1;
      text += buffer.RowText(row, col, col);
      kept = text.size();
      continue;
    }
    const auto c = cells.Chars[i];
    if (cells.Sets[i] == kCharSetLineDraw && c >= kLineDrawFirst &&
        c - kLineDrawFirst < static_cast<int>(kLineDrawAscii.size()))
      text += kLineDrawAscii[c - kLineDrawFirst];
    else
      text += static_cast<char>(c);
    // For the cells 'a', 'b', blank, blank, kept stays at 2, so both trailing blanks are erased.
    if (text.back() != ' ' && text.back() != '\0')
      kept = text.size();
  }
  text.erase(kept);
  return text;
}

// Turning the port off ends passthrough and auto print and delivers any open job. Bytes already
// held stay in held_ until the next Process hands them to the emulator.
void TPrinterPort::SetEnabled(bool on) {
  if (!on) {
    passthrough_ = autoPrint_ = false;
    FinishJobIfClosed();
  }
  enabled_ = on;
}

// Empty spans are skipped, so the emulator never gets a zero-length block.
void TPrinterPort::Display(TIpTerminalEmulator &emulator, const std::uint8_t *bytes, std::size_t count) {
  if (count > 0)
    emulator.ProcessBlock(bytes, count);
}

// Reads one escape sequence with the parser's reader and classifies it. Partial means it is cut
// off at the block's end but could still become a port sequence: no more arguments than allowed
// and shorter than kLongest. Complete gives the length, mark and parameter of a media-copy
// sequence the port runs. Other covers everything else, which stays in the stream for the
// emulator.
TPrinterPort::TScan TPrinterPort::ScanSequence(const std::uint8_t *bytes, std::size_t count,
                                               std::size_t &length, bool &privateMark, int &param) {
  using Kind = TIpVT100Parser::TSequenceKind;
  const TIpVT100Parser::TSequenceRead read = reader_.ReadSequence(bytes, bytes + count);
  const int argc = reader_.ArgumentCount;
  privateMark = argc > 0 && reader_.GetArgument(0) == kArgDecPrivate;
  // A parameter at most, after the mark when there is one.
  const int most = privateMark ? 2 : 1;
  if (read.Kind == Kind::Cut) {
    return argc <= most && read.Length < kLongest ? TScan::Partial : TScan::Other;
  }
  if (read.Kind != Kind::Complete || !read.Taken || reader_.Command != VT100Command::MC || argc != most ||
      read.Length > kLongest) {
    return TScan::Other;
  }
  param = reader_.GetArgument(most - 1);
  if (!IsPortSequence(privateMark, param)) {
    return TScan::Other;
  }
  length = read.Length;
  return TScan::Complete;
}

void TPrinterPort::Process(TIpTerminalEmulator &emulator, const std::uint8_t *bytes, std::size_t count) {
  // With the port off, bytes held from earlier reach the emulator before the new block, which
  // keeps stream order.
  if (!enabled_) {
    if (!held_.empty()) {
      std::string held;
      held.swap(held_);
      Display(emulator, reinterpret_cast<const std::uint8_t *>(held.data()), held.size());
    }
    Display(emulator, bytes, count);
    return;
  }
  // A held prefix is joined to the new block so a cut-off control is scanned whole. joined must
  // outlive the loop, because bytes points into it.
  std::string joined;
  if (!held_.empty()) {
    joined.swap(held_);
    joined.append(reinterpret_cast<const char *>(bytes), count);
    bytes = reinterpret_cast<const std::uint8_t *>(joined.data());
    count = joined.size();
  }
  const TTerminalPersonality personality = emulator.Personality();
  const bool ascii = IsAscii(personality);
  // shown marks the first byte not yet handed to the emulator. The bytes from shown to i go out in
  // one piece before each control runs.
  std::size_t i = 0, shown = 0;
  while (i < count) {
    if (passthrough_) {
      // Passthrough bytes go to the job, not the screen. TakePrintData returns how many it used,
      // which is the whole rest when no complete end was found.
      i += TakePrintData(bytes + i, count - i);
      shown = i;
      continue;
    }
    const std::uint8_t c = bytes[i];
    if (autoPrint_ && IsLineEnd(c, ascii)) {
      // The line is printed as it stands before the cursor leaves it.
      Display(emulator, bytes + shown, i - shown);
      // The line-end byte itself stays in the stream and reaches the emulator with the following
      // bytes.
      shown = i;
      const int row = emulator.Buffer().AbsoluteCursorRow();
      PrintRows(emulator, row, row);
      ++i;
      continue;
    }
    if (ascii) {
      std::size_t length = 0;
      // Only ESC and DC2 through CAN can begin an ASCII print control; every other byte is screen
      // data.
      const TAsciiPrint action = c == kEsc || (c >= kDc2 && c <= kCan)
                                     ? ScanAscii(personality, bytes + i, count - i, length)
                                     : TAsciiPrint::None;
      if (action == TAsciiPrint::None) {
        ++i;
        continue;
      }
      Display(emulator, bytes + shown, i - shown);
      // A cut-off control is kept with the rest of the block and scanned again when the next block
      // arrives.
      if (action == TAsciiPrint::Partial) {
        held_.assign(reinterpret_cast<const char *>(bytes + i), count - i);
        return;
      }
      i += length;
      shown = i;
      RunAscii(emulator, action);
      continue;
    }
    if (c != kEsc) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    bool privateMark = false;
    int param = 0;
    switch (ScanSequence(bytes + i, count - i, length, privateMark, param)) {
    // For a sequence that is not the port's, only the ESC is stepped over. The whole sequence then
    // reaches the emulator with the bytes around it.
    case TScan::Other: ++i; break;
    case TScan::Partial:
      Display(emulator, bytes + shown, i - shown);
      held_.assign(reinterpret_cast<const char *>(bytes + i), count - i);
      return;
    case TScan::Complete:
      Display(emulator, bytes + shown, i - shown);
      i += length;
      shown = i;
      MediaCopy(emulator, privateMark, param);
      break;
    }
  }
  // The bytes after the last control go to the emulator.
  Display(emulator, bytes + shown, count - shown);
}

// Decodes the ASCII print control at bytes[0] and sets length to its byte count. On the Wyse
// terminals, DC2 turns auto print on, DC4 turns it off, and ESC P or ESC @ prints the screen.
// Passthrough starts with CAN on the Wyse 50 and ESC d # on the Wyse 60. On the Viewpoint, ESC 3
// starts passthrough and ESC 4 ends auto print. Partial means more bytes are needed to decide.
TPrinterPort::TAsciiPrint TPrinterPort::ScanAscii(TTerminalPersonality personality, const std::uint8_t *bytes,
                                                  std::size_t count, std::size_t &length) {
  const bool wyse = personality != TTerminalPersonality::Viewpoint;
  length = 1;
  switch (bytes[0]) {
  case kDc2: return wyse ? TAsciiPrint::AutoOn : TAsciiPrint::None;
  case kDc4: return wyse ? TAsciiPrint::AutoOff : TAsciiPrint::None;
  case kCan:
    return personality == TTerminalPersonality::Wyse50 ? TAsciiPrint::Passthrough : TAsciiPrint::None;
  case kEsc: break;
  default: return TAsciiPrint::None;
  }
  // An ESC at the very end of a block cannot be decided yet.
  if (count < 2) {
    return TAsciiPrint::Partial;
  }
  length = 2;
  const std::uint8_t second = bytes[1];
  if (!wyse) {
    return second == '3'   ? TAsciiPrint::Passthrough
           : second == '4' ? TAsciiPrint::AutoOff
                           : TAsciiPrint::None;
  }
  if (second == 'P' || second == '@') {
    return TAsciiPrint::Screen;
  }
  if (second != 'd' || personality != TTerminalPersonality::Wyse60) {
    return TAsciiPrint::None;
  }
  // ESC d without its third byte must wait for the next block.
  if (count < 3) {
    return TAsciiPrint::Partial;
  }
  length = 3;
  return bytes[2] == '#' ? TAsciiPrint::Passthrough : TAsciiPrint::None;
}

void TPrinterPort::RunAscii(TIpTerminalEmulator &emulator, TAsciiPrint action) {
  switch (action) {
  case TAsciiPrint::Passthrough:
    passthrough_ = true;
    // The end sequence is fixed when passthrough starts, from the current personality.
    passthroughEnd_ = PassthroughEnd(emulator.Personality());
    break;
  case TAsciiPrint::AutoOn:
  case TAsciiPrint::AutoOff:
    autoPrint_ = action == TAsciiPrint::AutoOn;
    // Turning auto print off delivers the rows it collected; turning it on leaves the job open.
    FinishJobIfClosed();
    break;
  case TAsciiPrint::Screen: PrintRows(emulator, 1, emulator.Buffer().RowCount()); break;
  default: break;
  }
}

// Appends passthrough bytes to job_ until the end sequence. memchr finds each candidate first
// byte, and a full match ends passthrough and returns the bytes used, the end included. If the
// block stops partway through a possible end, such as ESC [ 4 with the i still to come, those
// bytes are held and count is returned.
std::size_t TPrinterPort::TakePrintData(const std::uint8_t *bytes, std::size_t count) {
  const auto *chars = reinterpret_cast<const char *>(bytes);
  const std::string_view end = passthroughEnd_.empty() ? kPassthroughEnd : passthroughEnd_;
  std::size_t from = 0;
  while (from < count) {
    const void *found = std::memchr(chars + from, end[0], count - from);
    if (!found)
      break;
    const std::size_t at = static_cast<std::size_t>(static_cast<const char *>(found) - chars);
    // Only the bytes left in the block are compared, so a prefix of the end at the block's tail
    // counts as a match for now.
    const std::size_t available = std::min(count - at, end.size());
    if (std::string_view(chars + at, available) == end.substr(0, available)) {
      job_.append(chars, at);
      if (available < end.size()) {
        held_.assign(chars + at, count - at); // the end may be completed by the next block
        PassOnPart();
        return count;
      }
      passthrough_ = false;
      FinishJobIfClosed();
      return at + end.size();
    }
    // On a false start the search goes on one byte later, and that byte remains job data.
    from = at + 1;
  }
  // With no end in the block, all of it is job data.
  job_.append(chars, count);
  PassOnPart();
  return count;
}

void TPrinterPort::MediaCopy(TIpTerminalEmulator &emulator, bool privateMark, int param) {
  TIpTerminalBuffer &buffer = emulator.Buffer();
  if (privateMark) {
    if (param == 1) {
      const int row = buffer.AbsoluteCursorRow();
      PrintRows(emulator, row, row);
    } else {
      autoPrint_ = param == 5;
      FinishJobIfClosed();
    }
    return;
  }
  if (param == 0)
    PrintRows(emulator, 1, buffer.RowCount());
  else if (param == 5) {
    passthrough_ = true;
    // Only the VT path reaches here, so the VT end sequence applies.
    passthroughEnd_ = kPassthroughEnd;
  }
  // ESC[4i outside passthrough ends nothing.
}

// Turns the rows from to to into text lines, each ended by CR LF.
void TPrinterPort::PrintRows(TIpTerminalEmulator &emulator, int from, int to) {
  TIpTerminalBuffer &buffer = emulator.Buffer();
  std::string rows;
  for (int row = from; row <= to; ++row)
    rows.append(ScreenRowText(buffer, row)).append("\r\n");
  // Outside passthrough and auto print nothing else is open: these rows are the whole job.
  if (!passthrough_ && !autoPrint_ && OnScreenJob) {
    OnScreenJob(std::move(rows));
    return;
  }
  // Otherwise the rows join the open job. With no OnScreenJob handler, they form a job of their
  // own, which FinishJobIfClosed delivers at once.
  job_ += rows;
  PassOnPart();
  FinishJobIfClosed();
}

// Hands job_ to OnJobPart once it holds kJobPart bytes or more. It marks partsPassed_ so that
// FinishJobIfClosed still calls OnJob, even with an empty rest, to close the job. Without an
// OnJobPart handler the whole job builds up in job_.
void TPrinterPort::PassOnPart() {
  if (!OnJobPart || job_.size() < kJobPart)
    return;
  partsPassed_ = true;
  std::string part;
  part.swap(job_);
  OnJobPart(std::move(part));
}

// Delivers the job once neither passthrough nor auto print keeps it open. A job that is empty and
// has had no parts passed on is not delivered.
void TPrinterPort::FinishJobIfClosed() {
  if (passthrough_ || autoPrint_ || (job_.empty() && !partsPassed_))
    return;
  partsPassed_ = false;
  std::string job;
  job.swap(job_);
  if (OnJob)
    OnJob(std::move(job));
}

// Held bytes count as job data while passthrough is on and go to the emulator otherwise. Both
// modes then end, and any open job is delivered.
void TPrinterPort::EndJob(TIpTerminalEmulator &emulator) {
  if (!held_.empty()) {
    std::string held;
    held.swap(held_);
    if (passthrough_)
      job_ += held; // a cut-off end sequence is data after all
    else
      Display(emulator, reinterpret_cast<const std::uint8_t *>(held.data()), held.size());
  }
  passthrough_ = autoPrint_ = false;
  FinishJobIfClosed();
}

} // namespace loomway
