// The byte interpreter of the ASCII terminals the program can be: the Wyse 50, the Wyse 60 and
// the ADDS Viewpoint. It reads the host's bytes with the terminal's own escape codes and drives
// the same screen buffer the VT100 parser drives, so painting, colours, selection and the
// control know nothing of which terminal runs. Keys are translated here too (KeySequence).
//
// Protected cells carry kAttrProtected in the buffer's attribute plane; the rest of the state
// (modes, tab stops, status and label lines) is the interpreter's own.
#pragma once

#include "terminal/personality.h"
#include "terminal/shift_state.h"
#include "terminal/terminal_buffer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace loomway {

class TTerminalControl;

// A cell written in write-protect mode (or cleared to protected spaces): in protect mode the
// host's text skips it and the clears of unprotected cells leave it alone.
inline constexpr std::uint8_t kAttrProtected = 0x80;
// How a dim cell is painted: the terminals' half intensity.
inline constexpr std::uint32_t kDimColor = 0x808080;
// A Wyse 50 attribute cell: the top byte of its background colour, which painting never reads,
// holds this bit and the rendition the field it starts is drawn in.
inline constexpr std::uint32_t kFieldMark = 0x80000000;

// What the interpreter needs of the emulator that runs it.
struct TAsciiTerminalHost {
  TIpTerminalBuffer &Buffer;
  // The linked control, or nullptr (asked each time: it changes).
  std::function<TTerminalControl *()> Terminal;
  // Writes one byte from 0x80 on as the host's character set shows it.
  std::function<void(std::uint8_t)> WriteUpper;
  // Sent on ENQ.
  std::function<std::string()> Answerback;
};

class TAsciiTerminal {
public:
  TAsciiTerminal(TTerminalPersonality personality, TAsciiTerminalHost host);

  TTerminalPersonality Personality() const { return personality_; }

  void Process(const std::uint8_t *data, std::size_t count);

  // The bytes the terminal's keyboard sends for a virtual key with its shift state; empty for a
  // key this terminal has no code for (typed characters go as themselves).
  std::string_view KeySequence(std::uint16_t key, TShiftState shift) const;

  // State the host sets that has no place on the cell grid.
  bool CursorVisible() const { return cursorVisible_; }
  bool ProtectMode() const { return protectMode_; }
  bool WriteProtect() const { return writeProtect_; }
  const std::string &StatusLine() const { return statusLine_; }
  // The function-key labels (1-16) and whether the label line is shown.
  const std::string &Label(int n) const;
  bool LabelsShown() const { return labelsShown_; }

private:
  enum class TState : std::uint8_t { Ground, Escape, Arguments, Text };
  // The interpreter's own reading of rendition bits, whichever terminal's code set them.
  enum TRendition : std::uint8_t {
    kDim = 0x01,
    kBlink = 0x02,
    kBlank = 0x04,
    kReverse = 0x08,
    kUnderline = 0x10,
  };

  bool Wyse() const { return personality_ != TTerminalPersonality::Viewpoint; }
  TTerminalControl *Link() const { return host_.Terminal(); }
  void Answer(std::string_view text) const;

  void ControlByte(std::uint8_t b);
  void WyseControl(std::uint8_t b);
  void ViewpointControl(std::uint8_t b);
  // The byte after ESC: runs a two-byte command or starts reading its arguments.
  void Escape(std::uint8_t b);
  void WyseEscape(std::uint8_t b);
  void ViewpointEscape(std::uint8_t b);
  // An argument byte of the command in escape_; runs it once all have come.
  void Argument(std::uint8_t b);
  void RunWithArguments();
  // A byte of a text argument (status line, labels, key programming) up to its terminator.
  void TextByte(std::uint8_t b);
  void Expect(int count) {
    state_ = TState::Arguments;
    wanted_ = count;
    argc_ = 0;
  }
  // The command read so far turns out to take more argument bytes, total in all.
  void ExpectMore(int total) {
    state_ = TState::Arguments;
    wanted_ = total;
  }
  void ExpectText(std::uint8_t end) {
    state_ = TState::Text;
    textEnd_ = end;
    text_.clear();
  }

  void WriteText(const std::uint8_t *text, std::size_t count);
  void WriteOne(std::uint8_t b);
  // In protect mode the cursor steps over protected cells before a character is written;
  // false when no unprotected cell is left below it.
  bool SkipProtected();
  bool Protected(int row, int col);

  void MoveTo(int row, int col);
  void AddressFromBytes(std::uint8_t row, std::uint8_t col) { MoveTo(row - 0x1F, col - 0x1F); }
  void Tab();
  void FieldTab();
  void BackTab();
  void NewLine();
  // Clears cells from..to of row in the buffer's drawing state, sparing protected cells when only
  // the unprotected ones are cleared.
  void ClearCells(int row, int from, int to, bool unprotectedOnly);
  void ClearToEndOfLine();
  void ClearToEndOfPage();
  void ClearScreen(bool unprotectedOnly, std::uint8_t protect);
  void EditChar(bool insert);
  // The last column of the unprotected field the cursor is in, in protect mode.
  int FieldEnd();
  struct TCell {
    std::uint8_t ch, set, attrs;
    std::uint32_t fore, back;
  };
  // Cells from..to of a row as they stand, and written back from column from on, the cursor and
  // drawing state left as they were.
  std::vector<TCell> ReadCells(int row, int from, int to);
  void RewriteCells(int row, int from, const std::vector<TCell> &cells);
  void ShiftField(int from, int to, bool right);
  void EditLine(bool insert);

  void SetRendition(std::uint8_t rendition);
  void SetWriteProtect(bool on);
  // The buffer's drawing state from the rendition, write-protect and graphics modes.
  void ApplyRendition();
  struct TLook {
    std::uint8_t Attrs;
    std::uint32_t Fore;
  };
  TLook LookOf(std::uint8_t rendition, bool isProtected) const;
  // Cells from row, col on take the rendition, up to the next Wyse 50 attribute cell.
  void RestyleField(int row, int col, std::uint8_t rendition);
  // Wyse 50: the attribute takes the cursor's cell, as the terminal stores it in the page.
  void WyseFieldAttribute(std::uint8_t code);
  // The rendition of an attribute code, each of its low seven bits meaning what meanings says.
  static std::uint8_t RenditionOf(std::uint8_t code, const std::array<std::uint8_t, 7> &meanings);
  static std::uint8_t WyseRendition(std::uint8_t code);
  static std::uint8_t ViewpointRendition(std::uint8_t code);
  void ScreenFeature(std::uint8_t code);
  void SetColumns(int columns);
  void ReadCursor(bool withPage);
  // A line-drawing character of the graphics set, as the letter of the VT100 line-drawing set
  // that shows it; 0 for one the set leaves as it is.
  std::uint8_t GraphicsLetter(std::uint8_t b) const;
  void WriteGraphic(std::uint8_t b);

  TTerminalPersonality personality_;
  TAsciiTerminalHost host_;
  TState state_ = TState::Ground;
  std::uint8_t escape_ = 0; // the byte after ESC of the command being read
  int wanted_ = 0;
  int argc_ = 0;
  std::array<std::uint8_t, 12> args_{};
  std::uint8_t textEnd_ = '\r';
  std::string text_;
  std::size_t textRead_ = 0;

  std::uint8_t rendition_ = 0;
  bool writeProtect_ = false;
  bool protectMode_ = false;
  bool protectReverse_ = false; // write-protected text shown reversed rather than dim
  bool graphics_ = false;
  bool cursorVisible_ = true;
  bool labelsShown_ = true;
  std::string statusLine_;
  std::array<std::string, 16> labels_{};
  std::array<std::uint8_t, TIpTerminalBuffer::kMaxColCount + 1> tabStops_{};
};

} // namespace loomway
