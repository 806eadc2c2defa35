// Feeds arbitrary host bytes, interleaved with resizes, resets, key presses and paints (changed
// cells, full repaints, both blink phases), to two VT100 emulators: one takes each block whole,
// as the terminal control hands it over, the other byte by byte through the parser's ProcessChar.
// After every step both must hold the same screen, cursor, modes and parser state, the cursor
// and the scroll region must lie inside the store, and the five planes of every stored row must
// be one row; every sixty-fourth step and at the end both must hold the same scrollback too.
//
// Input: the host's character set (one byte), then a sequence of steps, each an opcode byte and
// its operands (see Step).
#include "fuzz/common/emulator_pair.h"

#include <cstdint>
#include <limits>
#include <stdexcept>

using namespace loomway;
using namespace loomway::fuzzing;

namespace {

using Session = EmulatorSession;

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
    case 10: Resize(&TTerminalView::SetColumns, in.Byte() % 2 ? 132 : 80); break;
    case 11: Resize(&TTerminalView::SetRows, in.Byte() % 64); break;
    case 12: Resize(&TTerminalView::SetScrollbackRows, (in.Byte() << 8 | in.Byte()) % 1200); break;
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

  void Resize(void (TTerminalView::*set)(int), int value) {
    Both([&](Session &s) {
      try {
        (s.terminal.View().*set)(value);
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
