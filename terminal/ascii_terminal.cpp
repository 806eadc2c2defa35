#include "terminal/ascii_terminal.h"

#include "terminal/terminal_control.h"
#include "terminal/vt100_emulator.h"

#include <algorithm>
#include <vector>

namespace loomway {

namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kDel = 0x7F;
// A text argument that never meets its terminator gives up after this many bytes, so a lost
// CR cannot swallow the rest of the session.
constexpr std::size_t kLongestText = 512;
constexpr std::size_t kKeptText = 160;

// The Wyse 50's graphics characters '0'-'?' as letters of the VT100 line-drawing set.
constexpr std::string_view kWyse50Graphics("wmlktjx\0nuqa\0v\0\0", 16);

// The drawing state of the buffer, put back when a clear or an edit that fills in normal video
// is done.
class TDrawingState {
public:
  explicit TDrawingState(TIpTerminalBuffer &b)
      : b_(b), attrs_(b.CharAttrs()), set_(b.CharSet()), fore_(b.ForeColor()), back_(b.BackColor()),
        row_(b.CursorRow()), col_(b.CursorCol()) {}
  TDrawingState(const TDrawingState &) = delete;
  TDrawingState &operator=(const TDrawingState &) = delete;
  ~TDrawingState() {
    b_.SetCharAttrs(attrs_);
    b_.SetCharSet(set_);
    b_.SetForeColor(fore_);
    b_.SetBackColor(back_);
  }
  void RestoreCursor() const { b_.SetCursorPosition(row_, col_); }

private:
  TIpTerminalBuffer &b_;
  std::uint8_t attrs_;
  std::uint8_t set_;
  std::uint32_t fore_;
  std::uint32_t back_;
  int row_;
  int col_;
};

// Blanks in normal video, or protected ones shown as write-protected text is.
void SetFill(TIpTerminalBuffer &b, std::uint8_t protect, bool protectReverse) {
  b.SetCharAttrs(protect != 0
                     ? static_cast<std::uint8_t>(kAttrProtected | (protectReverse ? kAttrReverse : 0))
                     : std::uint8_t{0});
  b.SetCharSet(0);
  b.SetForeColor(protect != 0 && !protectReverse ? kDimColor : b.DefForeColor());
  b.SetBackColor(b.DefBackColor());
}

} // namespace

TAsciiTerminal::TAsciiTerminal(TTerminalPersonality personality, TAsciiTerminalHost host)
    : personality_(personality), host_(std::move(host)) {
  // Tab stops every eight columns, as the terminals come up.
  for (std::size_t col = 9; col < tabStops_.size(); col += 8) {
    tabStops_[col] = 1;
  }
  text_.reserve(kKeptText);
}

const std::string &TAsciiTerminal::Label(int n) const {
  static const std::string kNone;
  return n >= 1 && n <= static_cast<int>(labels_.size()) ? labels_[static_cast<std::size_t>(n - 1)] : kNone;
}

void TAsciiTerminal::Answer(std::string_view text) const {
  TTerminalControl *const t = Link();
  if (t != nullptr && t->IsMasterTerminal() && !text.empty()) {
    t->SendToHost(text);
  }
}

void TAsciiTerminal::Process(const std::uint8_t *data, std::size_t count) {
  TIpTerminalBuffer &b = host_.Buffer;
  // These terminals wrap as soon as the last column is written: no wrap waits.
  b.SetUseAutoWrapDelay(false);
  std::size_t i = 0;
  while (i < count) {
    const std::uint8_t byte = data[i];
    if (state_ != TState::Ground) {
      ++i;
      if (state_ == TState::Escape) {
        Escape(byte);
      } else if (state_ == TState::Arguments) {
        Argument(byte);
      } else {
        TextByte(byte);
      }
      continue;
    }
    if (byte >= 0x20 && byte < kDel) {
      std::size_t end = i + 1;
      while (end < count && data[end] >= 0x20 && data[end] < kDel) {
        ++end;
      }
      WriteText(data + i, end - i);
      i = end;
      continue;
    }
    ++i;
    if (byte == kEsc) {
      state_ = TState::Escape;
    } else if (byte < 0x20) {
      ControlByte(byte);
    } else if (byte > kDel && (!protectMode_ || writeProtect_ || SkipProtected())) {
      host_.WriteUpper(byte);
    }
  }
}

// ---- Text

void TAsciiTerminal::WriteText(const std::uint8_t *text, std::size_t count) {
  TIpTerminalBuffer &b = host_.Buffer;
  if (graphics_) {
    for (std::size_t i = 0; i < count; ++i) {
      WriteOne(text[i]);
    }
    return;
  }
  if (!protectMode_ || writeProtect_) {
    b.WriteChars(text, count);
    return;
  }
  // A span of unprotected cells at a time, the protected ones between stepped over.
  while (count > 0 && SkipProtected()) {
    const std::uint8_t *const attrs = b.GetLineAttrPtr(b.CursorRow());
    int last = b.CursorCol();
    while (last < b.ColCount() && (attrs[last] & kAttrProtected) == 0) {
      ++last;
    }
    const std::size_t n = std::min(count, static_cast<std::size_t>(last - b.CursorCol() + 1));
    b.WriteChars(text, n);
    text += n;
    count -= n;
  }
}

void TAsciiTerminal::WriteOne(std::uint8_t b) {
  if (protectMode_ && !writeProtect_ && !SkipProtected()) {
    return;
  }
  if (graphics_) {
    WriteGraphic(b);
  } else {
    host_.Buffer.WriteChar(b);
  }
}

bool TAsciiTerminal::Protected(int row, int col) {
  return (host_.Buffer.GetLineAttrPtr(row)[col - 1] & kAttrProtected) != 0;
}

bool TAsciiTerminal::SkipProtected() {
  TIpTerminalBuffer &b = host_.Buffer;
  for (int row = b.CursorRow(), col = b.CursorCol(); row <= b.RowCount(); ++row, col = 1) {
    const std::uint8_t *const attrs = b.GetLineAttrPtr(row);
    for (; col <= b.ColCount(); ++col) {
      if ((attrs[col - 1] & kAttrProtected) == 0) {
        if (row != b.CursorRow() || col != b.CursorCol()) {
          b.SetCursorPosition(row, col);
        }
        return true;
      }
    }
  }
  return false;
}

std::uint8_t TAsciiTerminal::GraphicsLetter(std::uint8_t b) const {
  if (personality_ == TTerminalPersonality::Wyse50) {
    return b >= '0' && b <= '?' ? static_cast<std::uint8_t>(kWyse50Graphics[b - '0']) : std::uint8_t{0};
  }
  // The Wyse 60's graphics set is the PC's line drawing with the top bit off.
  if (b >= 0x30 && b <= 0x5A) {
    return static_cast<std::uint8_t>(kUpperAsciiLineDraw[b - 0x30]);
  }
  switch (b) {
  case 'x': return 'f'; // degree
  case 'q': return 'g'; // plus or minus
  case 's': return 'y'; // less or equal
  case 'r': return 'z'; // greater or equal
  case 'c': return '{'; // pi
  case '~': return '~'; // bullet
  default: return 0;
  }
}

void TAsciiTerminal::WriteGraphic(std::uint8_t ch) {
  TIpTerminalBuffer &b = host_.Buffer;
  const std::uint8_t letter = GraphicsLetter(ch);
  if (letter == 0) {
    b.WriteChar(ch);
    return;
  }
  const std::uint8_t saved = b.CharSet();
  b.SetCharSet(static_cast<std::uint8_t>(kCharSetLineDraw));
  b.WriteChar(letter);
  b.SetCharSet(saved);
}

// ---- Control bytes

void TAsciiTerminal::ControlByte(std::uint8_t b) {
  TIpTerminalBuffer &buffer = host_.Buffer;
  switch (b) {
  case 0x05: Answer(host_.Answerback()); return;
  case 0x07:
    if (TTerminalControl *const t = Link(); t != nullptr) {
      t->Beep();
    }
    return;
  case 0x09: Tab(); return;
  case 0x0A: buffer.DoLineFeed(); return;
  case 0x0D: buffer.DoCarriageReturn(); return;
  default: break;
  }
  Wyse() ? WyseControl(b) : ViewpointControl(b);
}

// NUL, the keyboard locks (SO, SI) and the printer's controls (DC2, DC4, CAN), which the printer
// port takes when it is on, do nothing on the screen.
void TAsciiTerminal::WyseControl(std::uint8_t b) {
  TIpTerminalBuffer &buffer = host_.Buffer;
  switch (b) {
  case 0x08: buffer.MoveCursorLeft(true, false); break;
  case 0x0B: buffer.MoveCursorUp(false); break;
  case 0x0C: buffer.MoveCursorRight(true, false); break;
  case 0x1A: ClearScreen(true, 0); break;
  case 0x1E: MoveTo(1, 1); break;
  case 0x1F: NewLine(); break;
  default: break;
  }
}

void TAsciiTerminal::ViewpointControl(std::uint8_t b) {
  TIpTerminalBuffer &buffer = host_.Buffer;
  switch (b) {
  case 0x01: MoveTo(buffer.RowCount(), 1); break; // home is the bottom row's start
  case 0x06: buffer.MoveCursorRight(true, false); break;
  case 0x08:
  case 0x15: buffer.MoveCursorLeft(false, false); break;
  case 0x0C: ClearScreen(false, 0); break;
  case 0x0E: SetRendition(static_cast<std::uint8_t>(rendition_ | kReverse)); break;
  case 0x0F: SetRendition(0); break;
  case 0x1A: buffer.MoveCursorUp(false); break;
  default: break;
  }
}

// ---- Escape commands

void TAsciiTerminal::Escape(std::uint8_t b) {
  state_ = TState::Ground;
  escape_ = b;
  Wyse() ? WyseEscape(b) : ViewpointEscape(b);
}

void TAsciiTerminal::WyseEscape(std::uint8_t b) {
  const bool wy60 = personality_ == TTerminalPersonality::Wyse60;
  TIpTerminalBuffer &buffer = host_.Buffer;
  switch (b) {
  case ' ': Answer(wy60 ? "60\r" : "50\r"); break;
  case '&': protectMode_ = true; break;
  case '\'': protectMode_ = false; break;
  case '(': SetWriteProtect(false); break;
  case ')': SetWriteProtect(true); break;
  case '*': // to nulls, shown as blanks
  case '+':
    protectMode_ = false;
    SetWriteProtect(false);
    ClearScreen(false, 0);
    break;
  case ',':
    protectMode_ = false;
    ClearScreen(false, kAttrProtected);
    break;
  case ':':
  case ';': ClearScreen(true, 0); break;
  case '/': ReadCursor(true); break;
  case '?': ReadCursor(false); break;
  case '0': std::fill(tabStops_.begin(), tabStops_.end(), std::uint8_t{0}); break;
  case '1': tabStops_[static_cast<std::size_t>(buffer.CursorCol())] = 1; break;
  case '2': tabStops_[static_cast<std::size_t>(buffer.CursorCol())] = 0; break;
  case 'E': EditLine(true); break;
  case 'R': EditLine(false); break;
  case 'Q': EditChar(true); break;
  case 'W': EditChar(false); break;
  case 'T':
  case 't': ClearToEndOfLine(); break;
  case 'Y':
  case 'y': ClearToEndOfPage(); break;
  case 'I': BackTab(); break;
  case 'i': Tab(); break;
  case 'j': buffer.MoveCursorUp(true); break;
  case 'q': buffer.SetUseInsertMode(true); break;
  case 'r': buffer.SetUseInsertMode(false); break;
  case '{': MoveTo(1, 1); break;
  case 'F': ExpectText('\r'); break;
  case '=':
  case 'A':
  case 'Z': Expect(2); break;
  case '-': Expect(3); break;
  case '!':
  case '.':
  case 'D':
  case 'G':
  case 'H':
  case '`':
  case 'e':
  case 'w':
  case 'x':
  case 'z':
  case '~': Expect(1); break;
  case 'a':
    if (wy60) {
      Expect(static_cast<int>(args_.size()));
    }
    break;
  case 'c':
  case 'd':
    if (wy60) {
      Expect(1);
    }
    break;
  default: break; // the terminal ignores a code it does not know, and the byte after ESC
  }
}

void TAsciiTerminal::ViewpointEscape(std::uint8_t b) {
  TIpTerminalBuffer &buffer = host_.Buffer;
  switch (b) {
  case 'Y': Expect(2); break;
  case '0': Expect(1); break;
  case 'K': ClearToEndOfLine(); break;
  case 'k': ClearToEndOfPage(); break;
  case 'M': EditLine(true); break;
  case 'l': EditLine(false); break;
  case 'E': EditChar(false); break;
  case 'F': buffer.SetUseInsertMode(!buffer.UseInsertMode()); break;
  case '&': protectMode_ = true; break;
  case '\'': protectMode_ = false; break;
  case '(': SetWriteProtect(false); break;
  case ')': SetWriteProtect(true); break;
  default: break;
  }
}

void TAsciiTerminal::Argument(std::uint8_t b) {
  if (escape_ == 'a') {
    // ESC a rr R ccc C: decimal row and column, each ended by its letter.
    if (b == 'C') {
      state_ = TState::Ground;
      RunWithArguments();
    } else if ((b >= '0' && b <= '9') || b == 'R') {
      args_[static_cast<std::size_t>(argc_++)] = b;
      if (argc_ == wanted_) {
        state_ = TState::Ground; // too long to be an address
      }
    } else {
      state_ = TState::Ground;
    }
    return;
  }
  args_[static_cast<std::size_t>(argc_++)] = b;
  if (argc_ < wanted_) {
    return;
  }
  state_ = TState::Ground;
  RunWithArguments();
}

void TAsciiTerminal::RunWithArguments() {
  const std::uint8_t a = args_[0];
  if (!Wyse()) {
    if (escape_ == 'Y') {
      AddressFromBytes(a, args_[1]);
    } else if (escape_ == '0') {
      SetRendition(ViewpointRendition(a));
    }
    return;
  }
  switch (escape_) {
  case '=': AddressFromBytes(a, args_[1]); break;
  case '-': AddressFromBytes(args_[1], args_[2]); break; // the page number is always 0 here
  case 'a': {
    int row = 0;
    int col = 0;
    int *into = &row;
    bool rowEnded = false;
    for (int i = 0; i < argc_; ++i) {
      const std::uint8_t c = args_[static_cast<std::size_t>(i)];
      if (c == 'R' && !rowEnded) {
        rowEnded = true;
        into = &col;
      } else if (c >= '0' && c <= '9') {
        *into = *into * 10 + (c - '0');
      } else {
        return;
      }
    }
    if (rowEnded) {
      MoveTo(row, col);
    }
    break;
  }
  case 'G':
    if (personality_ == TTerminalPersonality::Wyse50) {
      WyseFieldAttribute(a);
    } else {
      SetRendition(WyseRendition(a));
    }
    break;
  case 'H':
    if (a == 0x02 || a == 0x03) {
      graphics_ = a == 0x02;
    } else if (a >= 0x20 && a < kDel) {
      const bool saved = graphics_;
      graphics_ = true;
      WriteOne(a);
      graphics_ = saved;
    }
    break;
  case '`': ScreenFeature(a); break;
  case 'A':
    if (a == '1') {
      labelsShown_ = args_[1] != '1';
    }
    break;
  case 'c':
    if (argc_ == 1) {
      switch (a) {
      case 'D':
      case 'E': graphics_ = a == 'E'; break;
      case '<': Answer(host_.Answerback()); break;
      case '=': break;
      case ';': ExpectText(0x19); break; // an answerback the host sets: read and dropped
      case '0':
      case '1': ExpectMore(5); break; // the serial port's settings
      default: ExpectMore(2); break;
      }
    }
    break;
  case 'd':
    if (a == '/' || a == '.') {
      host_.Buffer.SetUseAutoWrap(a == '/');
    }
    break;
  case 'x':
    if (argc_ == 1 && (a == '1' || a == '2')) {
      ExpectMore(2); // a split at a row: its row follows
    }
    break;
  case 'z':
    // Labels: '0'-'7' and on, ended by CR; from '?' on, a key's programmed text, ended by DEL.
    ExpectText(a >= '?' ? kDel : '\r');
    break;
  case 'Z': ExpectText(kDel); break;
  default: break; // ESC ! ESC . ESC D ESC e ESC w ESC ~: settings of no effect here
  }
}

void TAsciiTerminal::TextByte(std::uint8_t b) {
  if (b != textEnd_) {
    if (b >= 0x20 && b < kDel && text_.size() < kKeptText) {
      text_.push_back(static_cast<char>(b));
    }
    if (++textRead_ >= kLongestText) {
      state_ = TState::Ground;
      textRead_ = 0;
    }
    return;
  }
  state_ = TState::Ground;
  textRead_ = 0;
  if (escape_ == 'F') {
    statusLine_ = text_;
  } else if (escape_ == 'z' && textEnd_ == '\r') {
    const int n = args_[0] - '/';
    if (n >= 1 && n <= static_cast<int>(labels_.size())) {
      labels_[static_cast<std::size_t>(n - 1)] = text_;
    }
  }
}

// ---- Cursor

void TAsciiTerminal::MoveTo(int row, int col) {
  TIpTerminalBuffer &b = host_.Buffer;
  b.SetCursorPosition(std::clamp(row, 1, b.RowCount()), std::clamp(col, 1, b.ColCount()));
}

void TAsciiTerminal::Tab() {
  TIpTerminalBuffer &b = host_.Buffer;
  if (protectMode_) {
    FieldTab();
    return;
  }
  int col = b.CursorCol() + 1;
  while (col < b.ColCount() && tabStops_[static_cast<std::size_t>(col)] == 0) {
    ++col;
  }
  b.SetCursorCol(std::min(col, b.ColCount()));
}

void TAsciiTerminal::BackTab() {
  TIpTerminalBuffer &b = host_.Buffer;
  int col = b.CursorCol() - 1;
  while (col > 1 && tabStops_[static_cast<std::size_t>(col)] == 0) {
    --col;
  }
  b.SetCursorCol(std::max(col, 1));
}

// In protect mode a tab goes to the start of the next unprotected field, the first unprotected
// cell after a protected one; it stays where it is when no field follows.
void TAsciiTerminal::FieldTab() {
  TIpTerminalBuffer &b = host_.Buffer;
  bool passedProtected = false;
  int col = b.CursorCol() + 1;
  for (int row = b.CursorRow(); row <= b.RowCount(); ++row, col = 1) {
    const std::uint8_t *const attrs = b.GetLineAttrPtr(row);
    for (; col <= b.ColCount(); ++col) {
      const bool isProtected = (attrs[col - 1] & kAttrProtected) != 0;
      if (!isProtected && passedProtected) {
        b.SetCursorPosition(row, col);
        return;
      }
      passedProtected = passedProtected || isProtected;
    }
  }
}

void TAsciiTerminal::NewLine() {
  host_.Buffer.DoCarriageReturn();
  host_.Buffer.DoLineFeed();
}

void TAsciiTerminal::ReadCursor(bool withPage) {
  const TIpTerminalBuffer &b = host_.Buffer;
  std::string answer;
  if (withPage) {
    answer.push_back('0');
  }
  answer.push_back(static_cast<char>(b.CursorRow() + 0x1F));
  answer.push_back(static_cast<char>(b.CursorCol() + 0x1F));
  answer.push_back('\r');
  Answer(answer);
}

// ---- Clears and edits

void TAsciiTerminal::ClearCells(int row, int from, int to, bool unprotectedOnly) {
  TIpTerminalBuffer &b = host_.Buffer;
  const std::uint8_t *const attrs = b.GetLineAttrPtr(row);
  for (int col = from; col <= to;) {
    if (unprotectedOnly && (attrs[col - 1] & kAttrProtected) != 0) {
      ++col;
      continue;
    }
    int last = col;
    while (last < to && !(unprotectedOnly && (attrs[last] & kAttrProtected) != 0)) {
      ++last;
    }
    b.SetCursorPosition(row, col);
    b.EraseChars(last - col + 1);
    col = last + 1;
  }
}

void TAsciiTerminal::ClearToEndOfLine() {
  TIpTerminalBuffer &b = host_.Buffer;
  const TDrawingState saved(b);
  SetFill(b, 0, false);
  ClearCells(b.CursorRow(), b.CursorCol(), b.ColCount(), protectMode_);
  saved.RestoreCursor();
}

void TAsciiTerminal::ClearToEndOfPage() {
  TIpTerminalBuffer &b = host_.Buffer;
  const TDrawingState saved(b);
  SetFill(b, 0, false);
  ClearCells(b.CursorRow(), b.CursorCol(), b.ColCount(), protectMode_);
  for (int row = b.CursorRow() + 1; row <= b.RowCount(); ++row) {
    ClearCells(row, 1, b.ColCount(), protectMode_);
  }
  saved.RestoreCursor();
}

void TAsciiTerminal::ClearScreen(bool unprotectedOnly, std::uint8_t protect) {
  TIpTerminalBuffer &b = host_.Buffer;
  {
    const TDrawingState saved(b);
    SetFill(b, protect, protectReverse_);
    if (!unprotectedOnly) {
      b.EraseScreen();
    } else {
      for (int row = 1; row <= b.RowCount(); ++row) {
        ClearCells(row, 1, b.ColCount(), true);
      }
    }
  }
  MoveTo(1, 1);
}

int TAsciiTerminal::FieldEnd() {
  TIpTerminalBuffer &b = host_.Buffer;
  const std::uint8_t *const attrs = b.GetLineAttrPtr(b.CursorRow());
  int col = b.CursorCol();
  while (col < b.ColCount() && (attrs[col] & kAttrProtected) == 0) {
    ++col;
  }
  return col;
}

std::vector<TAsciiTerminal::TCell> TAsciiTerminal::ReadCells(int row, int from, int to) {
  TIpTerminalBuffer &b = host_.Buffer;
  std::vector<TCell> cells;
  cells.reserve(static_cast<std::size_t>(std::max(to - from + 1, 0)));
  const std::uint8_t *const chars = b.GetLineCharPtr(row);
  const std::uint8_t *const sets = b.GetLineCharSetPtr(row);
  const std::uint8_t *const attrs = b.GetLineAttrPtr(row);
  const std::uint32_t *const fores = b.GetLineForeColorPtr(row);
  const std::uint32_t *const backs = b.GetLineBackColorPtr(row);
  for (int col = from; col <= to; ++col) {
    const auto at = static_cast<std::size_t>(col - 1);
    cells.push_back({chars[at], sets[at], attrs[at], fores[at], backs[at]});
  }
  return cells;
}

void TAsciiTerminal::RewriteCells(int row, int from, const std::vector<TCell> &cells) {
  TIpTerminalBuffer &b = host_.Buffer;
  const TDrawingState saved(b);
  const bool wrap = b.UseAutoWrap();
  const bool insert = b.UseInsertMode();
  b.SetUseAutoWrap(false); // the last cell of the bottom row must not scroll the screen
  b.SetUseInsertMode(false);
  b.SetCursorPosition(row, from);
  for (const TCell &cell : cells) {
    b.SetCharAttrs(cell.attrs);
    b.SetCharSet(cell.set);
    b.SetForeColor(cell.fore);
    b.SetBackColor(cell.back);
    b.WriteChar(cell.ch);
  }
  b.SetUseAutoWrap(wrap);
  b.SetUseInsertMode(insert);
  saved.RestoreCursor();
}

// Moves cells from..to of the cursor's row one place right (a blank comes in at from) or left
// (a blank comes in at to), rewriting them, so the cells past the field stay where they are.
void TAsciiTerminal::ShiftField(int from, int to, bool right) {
  TIpTerminalBuffer &b = host_.Buffer;
  const int row = b.CursorRow();
  const TCell blank{' ', 0, 0, b.DefForeColor(), b.DefBackColor()};
  std::vector<TCell> cells = ReadCells(row, right ? from : from + 1, right ? to - 1 : to);
  cells.insert(right ? cells.begin() : cells.end(), blank);
  RewriteCells(row, from, cells);
}

// A character inserted or deleted at the cursor; in protect mode only the cursor's field moves.
void TAsciiTerminal::EditChar(bool insert) {
  TIpTerminalBuffer &b = host_.Buffer;
  if (protectMode_) {
    if (!Protected(b.CursorRow(), b.CursorCol())) {
      ShiftField(b.CursorCol(), FieldEnd(), insert);
    }
    return;
  }
  const TDrawingState saved(b);
  SetFill(b, 0, false);
  insert ? b.InsertChars(1) : b.DeleteChars(1);
}

// Lines do not move in protect mode: they would carry protected fields with them.
void TAsciiTerminal::EditLine(bool insert) {
  if (protectMode_) {
    return;
  }
  TIpTerminalBuffer &b = host_.Buffer;
  const TDrawingState saved(b);
  SetFill(b, 0, false);
  insert ? b.InsertLines(1) : b.DeleteLines(1);
  if (Wyse()) {
    b.DoCarriageReturn();
  }
}

// ---- Rendition

std::uint8_t TAsciiTerminal::RenditionOf(std::uint8_t code, const std::array<std::uint8_t, 7> &meanings) {
  std::uint8_t r = 0;
  for (std::size_t bit = 0; bit < meanings.size(); ++bit) {
    r |= (code >> bit & 1) != 0 ? meanings[bit] : 0;
  }
  return r;
}

std::uint8_t TAsciiTerminal::WyseRendition(std::uint8_t code) {
  // '0'-'?' and 'p'-DEL: 1 blank, 2 blink, 4 reverse, 8 underline, 0x40 dim.
  static constexpr std::array<std::uint8_t, 7> kMeanings = {kBlank, kBlink, kReverse, kUnderline, 0, 0, kDim};
  return (code & 0x30) == 0x30 ? RenditionOf(code, kMeanings) : 0;
}

std::uint8_t TAsciiTerminal::ViewpointRendition(std::uint8_t code) {
  // '@' and on: 1 dim, 2 blink, 4 blank, 0x10 reverse, 0x20 underline.
  static constexpr std::array<std::uint8_t, 7> kMeanings = {kDim, kBlink, kBlank, 0, kReverse, kUnderline, 0};
  return (code & 0x40) != 0 ? RenditionOf(code, kMeanings) : 0;
}

void TAsciiTerminal::SetRendition(std::uint8_t rendition) {
  rendition_ = rendition;
  ApplyRendition();
}

void TAsciiTerminal::SetWriteProtect(bool on) {
  writeProtect_ = on;
  ApplyRendition();
}

TAsciiTerminal::TLook TAsciiTerminal::LookOf(std::uint8_t rendition, bool isProtected) const {
  std::uint8_t attrs = 0;
  attrs |= (rendition & kBlink) != 0 ? kAttrBlink : 0;
  attrs |= (rendition & kBlank) != 0 ? kAttrInvisible : 0;
  attrs |= (rendition & kReverse) != 0 ? kAttrReverse : 0;
  attrs |= (rendition & kUnderline) != 0 ? kAttrUnderline : 0;
  bool dim = (rendition & kDim) != 0;
  if (isProtected) {
    attrs |= kAttrProtected;
    attrs |= protectReverse_ ? kAttrReverse : 0;
    dim = dim || !protectReverse_;
  }
  return {attrs, dim ? kDimColor : host_.Buffer.DefForeColor()};
}

void TAsciiTerminal::ApplyRendition() {
  TIpTerminalBuffer &b = host_.Buffer;
  const TLook look = LookOf(rendition_, writeProtect_);
  b.SetCharAttrs(look.Attrs);
  b.SetForeColor(look.Fore);
  b.SetBackColor(b.DefBackColor());
}

// The attribute's own cell shows as a blank in the rendition before it and carries its mark;
// the cells after it take its look up to the next attribute cell, as the terminal draws a field.
void TAsciiTerminal::WyseFieldAttribute(std::uint8_t code) {
  TIpTerminalBuffer &b = host_.Buffer;
  if (protectMode_ && !writeProtect_ && !SkipProtected()) {
    return;
  }
  const std::uint8_t rendition = WyseRendition(code);
  const int row = b.CursorRow();
  const int col = b.CursorCol();
  const bool scrolls = row == b.RowCount() && col == b.ColCount();
  const std::uint32_t back = b.BackColor();
  b.SetBackColor(back | kFieldMark | static_cast<std::uint32_t>(rendition) << 24);
  b.WriteChar(' ');
  b.SetBackColor(back);
  SetRendition(rendition);
  if (!scrolls) {
    RestyleField(row, col + 1, rendition);
  }
}

void TAsciiTerminal::RestyleField(int row, int col, std::uint8_t rendition) {
  TIpTerminalBuffer &b = host_.Buffer;
  for (; row <= b.RowCount(); ++row, col = 1) {
    const std::uint32_t *const backs = b.GetLineBackColorPtr(row);
    int end = col;
    while (end <= b.ColCount() && (backs[end - 1] & kFieldMark) == 0) {
      ++end;
    }
    std::vector<TCell> cells = ReadCells(row, col, end - 1);
    for (TCell &cell : cells) {
      const TLook look = LookOf(rendition, (cell.attrs & kAttrProtected) != 0);
      cell.attrs = look.Attrs;
      cell.fore = look.Fore;
    }
    if (!cells.empty()) {
      RewriteCells(row, col, cells);
    }
    if (end <= b.ColCount()) {
      return; // the next field's attribute
    }
  }
}

void TAsciiTerminal::ScreenFeature(std::uint8_t code) {
  switch (code) {
  case '0':
  case '1':
    // The caret follows the buffer's mark, as for a VT220's hidden cursor.
    cursorVisible_ = code == '1';
    host_.Buffer.SetCursorVisible(cursorVisible_);
    break;
  case '6':
  case '7':
    protectReverse_ = code == '6';
    ApplyRendition();
    break;
  case ':':
  case ';': SetColumns(code == ';' ? 132 : 80); break;
  default: break; // cursor shapes, screen blanking, scrolling speed
  }
}

void TAsciiTerminal::SetColumns(int columns) {
  TTerminalControl *const t = Link();
  if (t != nullptr && t->Columns() != columns) {
    t->SetColumns(columns);
  }
}

// ---- Keys

namespace {

constexpr std::uint16_t kVkBack = 0x08;
constexpr std::uint16_t kVkTab = 0x09;
constexpr std::uint16_t kVkReturn = 0x0D;
constexpr std::uint16_t kVkPrior = 0x21;
constexpr std::uint16_t kVkNext = 0x22;
constexpr std::uint16_t kVkHome = 0x24;
constexpr std::uint16_t kVkLeft = 0x25;
constexpr std::uint16_t kVkUp = 0x26;
constexpr std::uint16_t kVkRight = 0x27;
constexpr std::uint16_t kVkDown = 0x28;
constexpr std::uint16_t kVkInsert = 0x2D;
constexpr std::uint16_t kVkDelete = 0x2E;
constexpr std::uint16_t kVkF1 = 0x70;
constexpr std::uint16_t kVkF16 = 0x7F;

// F1-F16 send a lead-in byte, one byte of their own and CR: the Wyse's SOH and '@' on ('`' on
// shifted), the Viewpoint's STX and '1' on ('!' on shifted).
struct TFunctionKeys {
  std::array<std::array<char, 3>, 16> plain{};
  std::array<std::array<char, 3>, 16> shifted{};
  constexpr TFunctionKeys(char lead, char first, char firstShifted) {
    for (std::size_t i = 0; i < 16; ++i) {
      plain[i] = {lead, static_cast<char>(first + static_cast<char>(i)), '\r'};
      shifted[i] = {lead, static_cast<char>(firstShifted + static_cast<char>(i)), '\r'};
    }
  }
};

constexpr TFunctionKeys kWyseFunctionKeys('\x01', '@', '`');
constexpr TFunctionKeys kViewpointFunctionKeys('\x02', '1', '!');

std::string_view WyseKey(std::uint16_t key, bool shift) {
  switch (key) {
  case kVkBack: return "\x08";
  case kVkTab: return shift ? "\x1bI" : "\t";
  case kVkReturn: return "\r";
  case kVkPrior: return "\x1bJ";
  case kVkNext: return "\x1bK";
  case kVkHome: return shift ? "\x1b{" : "\x1e";
  case kVkLeft: return "\x08";
  case kVkUp: return "\x0b";
  case kVkRight: return "\x0c";
  case kVkDown: return "\x0a";
  case kVkInsert:
    return shift ? "\x1b"
                   "E"
                 : "\x1bQ";                         // insert line, insert character
  case kVkDelete: return shift ? "\x1bR" : "\x1bW"; // delete line, delete character
  default: return {};
  }
}

std::string_view ViewpointKey(std::uint16_t key) {
  switch (key) {
  case kVkBack: return "\x08";
  case kVkTab: return "\t";
  case kVkReturn: return "\r";
  case kVkHome: return "\x01";
  case kVkLeft: return "\x15";
  case kVkUp: return "\x1a";
  case kVkRight: return "\x06";
  case kVkDown: return "\x0a";
  default: return {};
  }
}

} // namespace

std::string_view TAsciiTerminal::KeySequence(std::uint16_t key, TShiftState shift) const {
  if ((shift & (ssCtrl | ssAlt)) != 0) {
    return {};
  }
  const bool shifted = (shift & ssShift) != 0;
  if (key >= kVkF1 && key <= kVkF16) {
    const TFunctionKeys &keys = Wyse() ? kWyseFunctionKeys : kViewpointFunctionKeys;
    const auto &sequence = (shifted ? keys.shifted : keys.plain)[key - kVkF1];
    return {sequence.data(), sequence.size()};
  }
  return Wyse() ? WyseKey(key, shifted) : ViewpointKey(key);
}

} // namespace loomway
