// Feeds arbitrary host bytes, interleaved with resizes, resets, key presses and paints (changed
// cells, full repaints, both blink phases), to two VT100 emulators: one takes each block whole,
// as the terminal control hands it over, the other byte by byte through the parser's ProcessChar.
// After every step both must hold the same screen, cursor, modes and parser state, the cursor
// and the scroll region must lie inside the store, and the five planes of every stored row must
// be one row; every sixty-fourth step and at the end both must hold the same scrollback too.
//
// Input: the host's character set (one byte), then a sequence of steps, each an opcode byte and
// its operands (see Step).
#include "terminal/headless_terminal.h"
#include "terminal/vt100_emulator_ex.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

using namespace loomway;

namespace {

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

[[noreturn]] void Fail(const char *what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

void Within(const char *what, int value, int low, int high) {
  if (value < low || value > high) {
    std::fprintf(stderr, "%s %d outside %d .. %d\n", what, value, low, high);
    std::abort();
  }
}

void CheckInvariants(const TIpTerminalBuffer &b) {
  Within("stored rows", b.SVRowCount(), 2, TIpTerminalBuffer::kMaxSVRowCount);
  Within("screen rows", b.RowCount(), 2, b.SVRowCount());
  Within("columns", b.ColCount(), 2, TIpTerminalBuffer::kMaxColCount);
  Within("cursor row", b.AbsoluteCursorRow(), b.RowCount() - b.SVRowCount() + 1, b.RowCount());
  Within("cursor column", b.CursorCol(), 1, b.ColCount());
  Within("region top", b.ScrollRegionTop(), 1, b.RowCount());
  Within("region bottom", b.ScrollRegionBottom(), b.ScrollRegionTop(), b.RowCount());
}

struct Session {
  HeadlessTerminal terminal;
  TIpVT100EmulatorEx emulator;
  Session() {
    SetUpProgramEmulator(emulator);
    emulator.SetTerminal(&terminal);
    terminal.HostLink = true; // let answers to queries run too
    // The program's 25 rows, in the emulator's own 200 stored rows: a larger store only makes
    // every run slower, and inputs resize it anyway.
    terminal.SetRows(25);
  }
  TIpTerminalBuffer &Buffer() { return emulator.Buffer(); }
};

template <typename T> void Same(const char *what, const T &a, const T &b) {
  if (!(a == b)) {
    Fail(what);
  }
}

// Everything a host or a user can see or make the emulator reveal, except what painting alone
// changes (pending changed cells, the cursor-moved mark, a pending full repaint): the rows from
// firstRow down (the scrollback too when it is the oldest row).
void CheckSame(Session &whole, Session &bytes, int firstRow) {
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
        std::memcmp(x.Backs, y.Backs, cols * 4) != 0) {
      Fail("cells");
    }
    if ((x.Codes == nullptr) != (y.Codes == nullptr) ||
        (x.Codes != nullptr && std::memcmp(x.Codes, y.Codes, cols * sizeof(char32_t)) != 0)) {
      Fail("code points");
    }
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
  for (int i = 0; i < p.ArgumentCount; ++i) {
    Same("argument", p.GetArgument(i), q.GetArgument(i));
  }
  Same("sequence", p.GetSequence(), q.GetSequence());
  Same("answers", whole.terminal.Sent, bytes.terminal.Sent);
  whole.terminal.Sent.clear();
  bytes.terminal.Sent.clear();
}

void CheckBuffer(TIpTerminalBuffer &b) {
  CheckInvariants(b);
  if (!b.PlanesShareRowOrder()) {
    Fail("the planes disagree on the order of the rows");
  }
}

class Run {
public:
  Run(THostCharSet charSet, TTerminalPersonality personality) {
    Both([&](Session &s) {
      SetUpProgramEmulator(s.emulator, personality);
      s.emulator.HostCharSet = charSet;
    });
  }

  void Step(Input &in) {
    const std::uint8_t op = in.Byte();
    const std::uint8_t *bytes = nullptr;
    switch (op % 16) {
    case 8: { // a long block, as a flood delivers them
      const std::size_t n = in.Take((in.Byte() << 8 | in.Byte()) % 8192, bytes);
      Host(bytes, n);
      break;
    }
    case 9: // painting as the control does it outside a received block
      whole_.terminal.ClipToClient();
      whole_.emulator.Paint();
      whole_.emulator.BlinkPaint(in.Byte() % 2 == 0);
      break;
    case 10: Resize(&HeadlessTerminal::SetColumns, in.Byte() % 2 ? 132 : 80); break;
    case 11: Resize(&HeadlessTerminal::SetRows, in.Byte() % 64); break;
    case 12: Resize(&HeadlessTerminal::SetScrollbackRows, (in.Byte() << 8 | in.Byte()) % 1200); break;
    case 13: {
      const bool buffer = in.Byte() % 2 != 0;
      Both([&](Session &s) {
        if (buffer) {
          s.Buffer().Reset();
        } else {
          s.emulator.ProcessBlock(reinterpret_cast<const std::uint8_t *>("\x1b"
                                                                         "c"),
                                  2);
        }
      });
      break;
    }
    case 14: {
      const auto key = static_cast<std::uint16_t>(in.Byte() | (in.Byte() & 0x80) << 8);
      const TShiftState shift = in.Byte() & 7;
      Both([&](Session &s) {
        std::uint16_t k = key;
        s.emulator.KeyDown(k, shift);
      });
      break;
    }
    case 15: {
      const std::uint8_t ch = in.Byte();
      Both([&](Session &s) {
        std::uint8_t c = ch;
        s.emulator.KeyPress(c);
      });
      break;
    }
    default: { // a block of host bytes, as the connection delivers them
      const std::size_t n = in.Take(in.Byte() * 4u, bytes);
      Host(bytes, n);
      break;
    }
    }
    // The screen and the planes' row order after every step, the whole store every
    // sixty-fourth step and at the end.
    CheckBuffer(whole_.Buffer());
    CheckBuffer(bytes_.Buffer());
    if (++steps_ % 64 == 0) {
      CheckAll();
    } else {
      CheckSame(whole_, bytes_, 1);
    }
  }

  void CheckAll() {
    CheckBuffer(whole_.Buffer());
    CheckBuffer(bytes_.Buffer());
    CheckSame(whole_, bytes_, std::numeric_limits<int>::min());
  }

private:
  template <typename Change> void Both(Change change) {
    change(whole_);
    change(bytes_);
  }

  void Resize(void (HeadlessTerminal::*set)(int), int value) {
    Both([&](Session &s) {
      try {
        (s.terminal.*set)(value);
      } catch (const std::invalid_argument &) {
        // fewer than two rows is refused
      }
    });
  }

  // The whole block to one emulator, painted after it as the control does; byte by byte
  // through the parser's ProcessChar to the other.
  void Host(const std::uint8_t *bytes, std::size_t n) {
    whole_.terminal.Receive(bytes, n);
    bytes_.emulator.ProcessBlockByteByByte(bytes, n);
  }

  Session whole_;
  Session bytes_;
  unsigned steps_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Input in(data, size);
  // The first byte picks how the host's upper bytes are read.
  constexpr THostCharSet kCharSets[] = {THostCharSet::PcLineDrawing, THostCharSet::Latin1,
                                        THostCharSet::Utf8};
  // From 0xF0 on it also makes the emulators one of the ASCII terminals.
  constexpr TTerminalPersonality kAscii[] = {TTerminalPersonality::Wyse50, TTerminalPersonality::Wyse60,
                                             TTerminalPersonality::Viewpoint};
  const std::uint8_t first = in.Byte();
  Run run(kCharSets[first % 3], first >= 0xF0 ? kAscii[first % 3] : TTerminalPersonality::Vt100);
  while (!in.Empty())
    run.Step(in);
  run.CheckAll();
  return 0;
}
