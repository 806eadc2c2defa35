// Feeds arbitrary host bytes, interleaved with resizes, resets and key presses, to the VT100
// emulator, painting as the terminal control does, and checks after every step that the
// cursor and the scroll region lie inside the store.
//
// Input: a sequence of steps, each an opcode byte and its operands (see Step).
#include "terminal/headless_terminal.h"
#include "terminal/vt100_emulator_ex.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

[[noreturn]] void Fail(const char *what, int value, int low, int high) {
  std::fprintf(stderr, "%s %d outside %d .. %d\n", what, value, low, high);
  std::abort();
}

void Within(const char *what, int value, int low, int high) {
  if (value < low || value > high)
    Fail(what, value, low, high);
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
    emulator.Answerback = "Loomway";
    emulator.HandleHookedKeys = true;
    emulator.SetTerminal(&terminal);
    terminal.HostLink = true; // let answers to queries run too
    // The program's 25 rows, in the emulator's own 200 stored rows: a larger store only makes
    // every run slower, and inputs resize it anyway.
    terminal.SetRows(25);
  }

  void Paint() {
    if (emulator.NeedsUpdate()) {
      terminal.ClipToClient();
      emulator.LazyPaint();
    }
    terminal.Sent.clear();
  }

  void Step(Input &in) {
    const std::uint8_t op = in.Byte();
    const std::uint8_t *bytes = nullptr;
    TIpTerminalBuffer &buffer = emulator.Buffer();
    switch (op % 16) {
    case 8:
    case 9: { // host bytes one at a time, checked after each
      const std::size_t n = in.Take(in.Byte() % 64, bytes);
      for (std::size_t i = 0; i < n; ++i) {
        emulator.ProcessBlock(bytes + i, 1);
        CheckInvariants(buffer);
      }
      break;
    }
    case 10: terminal.SetColumns(in.Byte() % 2 ? 132 : 80); break;
    case 11: try { terminal.SetRows(in.Byte() % 64);
      } catch (const std::invalid_argument &) {
        // fewer than two rows is refused
      }
      break;
    case 12: try { terminal.SetScrollbackRows((in.Byte() << 8 | in.Byte()) % 1200);
      } catch (const std::invalid_argument &) {
      }
      break;
    case 13:
      if (in.Byte() % 2)
        buffer.Reset();
      else
        emulator.ProcessBlock(reinterpret_cast<const std::uint8_t *>("\x1b"
                                                                     "c"),
                              2);
      break;
    case 14: {
      std::uint16_t key = static_cast<std::uint16_t>(in.Byte() | (in.Byte() & 0x80) << 8);
      emulator.KeyDown(key, in.Byte() & 7);
      break;
    }
    case 15: {
      std::uint8_t ch = in.Byte();
      emulator.KeyPress(ch);
      break;
    }
    default: { // a block of host bytes, as the connection delivers them
      const std::size_t n = in.Take(in.Byte() * 4u, bytes);
      emulator.ProcessBlock(bytes, n);
      break;
    }
    }
    CheckInvariants(buffer);
    Paint();
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Session session;
  Input in(data, size);
  while (!in.Empty())
    session.Step(in);
  return 0;
}
