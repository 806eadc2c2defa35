// Two of the program's VT100 emulators on headless terminals, fed the same host bytes in
// different cuts, and the checks that both show the same and keep their store sound.
#pragma once

#include "terminal/headless_terminal.h"
#include "terminal/vt100_emulator_ex.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace loomway::fuzzing {

// Reads a fuzz input front to back; past its end every byte is 0.
class Input {
public:
  Input(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}
  bool Empty() const { return at_ >= size_; }
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  // Up to n bytes; fewer at the end of the input.
  std::size_t Take(std::size_t n, const std::uint8_t *&bytes) {
    bytes = data_ + at_;
    n = std::min(n, size_ - at_);
    at_ += n;
    return n;
  }

private:
  const std::uint8_t *data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

[[noreturn]] inline void Fail(const char *what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

inline void Within(const char *what, int value, int low, int high) {
  if (value < low || value > high) {
    std::fprintf(stderr, "%s %d outside %d .. %d\n", what, value, low, high);
    std::abort();
  }
}

template <typename T> void Same(const char *what, const T &a, const T &b) {
  if (!(a == b))
    Fail(what);
}

struct EmulatorSession {
  // The terminal goes first: the emulator then leaves without handing the terminal back to its
  // own teletype emulator, whose store would be resized only to be dropped.
  TIpVT100EmulatorEx emulator;
  HeadlessTerminal terminal;
  EmulatorSession() {
    SetUpProgramEmulator(emulator);
    emulator.SetTerminal(&terminal.View());
    terminal.LinkHost(); // let answers to queries run too
    // The program's 25 rows, in the emulator's own 200 stored rows: a larger store only makes
    // every run slower, and inputs resize it anyway.
    terminal.SetRows(25);
  }
  TIpTerminalBuffer &Buffer() { return emulator.Buffer(); }
};

// The cursor and the scroll region inside the store, and the five planes of every stored row
// one row.
inline void CheckBuffer(TIpTerminalBuffer &b) {
  Within("stored rows", b.SVRowCount(), 2, TIpTerminalBuffer::kMaxSVRowCount);
  Within("screen rows", b.RowCount(), 2, b.SVRowCount());
  Within("columns", b.ColCount(), 2, TIpTerminalBuffer::kMaxColCount);
  Within("cursor row", b.AbsoluteCursorRow(), b.RowCount() - b.SVRowCount() + 1, b.RowCount());
  Within("cursor column", b.CursorCol(), 1, b.ColCount());
  Within("region top", b.ScrollRegionTop(), 1, b.RowCount());
  Within("region bottom", b.ScrollRegionBottom(), b.ScrollRegionTop(), b.RowCount());
  if (!b.PlanesShareRowOrder())
    Fail("the planes disagree on the order of the rows");
}

// Everything a host or a user can see or make the emulator reveal, except what painting alone
// changes (pending changed cells, the cursor-moved mark, a pending full repaint): the rows from
// firstRow down (the scrollback too when it is the oldest row). The answers each sent are
// compared and then let go.
inline void CheckSame(EmulatorSession &whole, EmulatorSession &bytes, int firstRow) {
  TIpTerminalBuffer &a = whole.Buffer();
  TIpTerminalBuffer &b = bytes.Buffer();
  Same("stored rows", a.SVRowCount(), b.SVRowCount());
  Same("screen rows", a.RowCount(), b.RowCount());
  Same("columns", a.ColCount(), b.ColCount());
  Same("cursor row", a.AbsoluteCursorRow(), b.AbsoluteCursorRow());
  Same("cursor column", a.CursorCol(), b.CursorCol());
  Same("pending wrap", a.WrapPending(), b.WrapPending());
  Same("region top", a.ScrollRegionTop(), b.ScrollRegionTop());
  Same("region bottom", a.ScrollRegionBottom(), b.ScrollRegionBottom());
  Same("addressing", a.UseAbsAddress(), b.UseAbsAddress());
  Same("auto wrap", a.UseAutoWrap(), b.UseAutoWrap());
  Same("insert mode", a.UseInsertMode(), b.UseInsertMode());
  Same("new line mode", a.UseNewLineMode(), b.UseNewLineMode());
  Same("attributes", a.CharAttrs(), b.CharAttrs());
  Same("character set", a.CharSet(), b.CharSet());
  Same("foreground", a.ForeColor(), b.ForeColor());
  Same("background", a.BackColor(), b.BackColor());
  const auto cols = static_cast<std::size_t>(a.ColCount());
  for (int row = std::max(firstRow, a.RowCount() - a.SVRowCount() + 1); row <= a.RowCount(); ++row) {
    const TIpTerminalBuffer::TRowCells x = a.RowCells(row);
    const TIpTerminalBuffer::TRowCells y = b.RowCells(row);
    if (std::memcmp(x.Chars, y.Chars, cols) != 0 || std::memcmp(x.Sets, y.Sets, cols) != 0 ||
        std::memcmp(x.Attrs, y.Attrs, cols) != 0 || std::memcmp(x.Fores, y.Fores, cols * 4) != 0 ||
        std::memcmp(x.Backs, y.Backs, cols * 4) != 0)
      Fail("cells");
    if ((x.Codes == nullptr) != (y.Codes == nullptr) ||
        (x.Codes != nullptr && std::memcmp(x.Codes, y.Codes, cols * sizeof(char32_t)) != 0))
      Fail("code points");
    Same("line attribute", whole.emulator.LineAttrs().Attr(row), bytes.emulator.LineAttrs().Attr(row));
  }
  const TVT100Modes &m = whole.emulator.Modes();
  const TVT100Modes &n = bytes.emulator.Modes();
  Same("modes", std::memcmp(&m, &n, sizeof m), 0);
  Same("LEDs", whole.emulator.LEDs(), bytes.emulator.LEDs());
  Same("G0", whole.emulator.G0CharSet(), bytes.emulator.G0CharSet());
  Same("G1", whole.emulator.G1CharSet(), bytes.emulator.G1CharSet());
  Same("bold colour", whole.emulator.BoldColor(), bytes.emulator.BoldColor());
  TIpVT100Parser &p = whole.emulator.Parser();
  TIpVT100Parser &q = bytes.emulator.Parser();
  Same("parser state", p.ParserState(), q.ParserState());
  Same("VT52", p.VT52(), q.VT52());
  Same("command", p.Command, q.Command);
  Same("argument count", p.ArgumentCount, q.ArgumentCount);
  for (int i = 0; i < p.ArgumentCount; ++i)
    Same("argument", p.GetArgument(i), q.GetArgument(i));
  Same("sequence", p.GetSequence(), q.GetSequence());
  Same("answers", whole.terminal.Sent, bytes.terminal.Sent);
  whole.terminal.Sent.clear();
  bytes.terminal.Sent.clear();
}

} // namespace loomway::fuzzing
