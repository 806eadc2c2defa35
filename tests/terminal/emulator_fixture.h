// A VT100 emulator on a windowless terminal, set up as the program sets it up.
#pragma once

#include "terminal/headless_terminal.h"
#include "terminal/screen_dump.h"
#include "terminal/vt100_emulator_ex.h"

#include <string>
#include <string_view>

namespace loomway::test {

struct Vt {
  HeadlessTerminal term;
  TIpVT100EmulatorEx emu;

  explicit Vt(int rows = 25, int storedRows = 1000) {
    emu.SetTerminal(&term.View());
    term.SetScrollbackRows(storedRows);
    term.SetRows(rows);
    SetUpProgramEmulator(emu);
    // Growing the screen to 25 rows leaves the cursor on row 2; tests start at home.
    emu.Buffer().SetCursorPosition(1, 1);
  }

  TIpTerminalBuffer &Buffer() { return emu.Buffer(); }

  Vt &Feed(std::string_view bytes) {
    emu.ProcessBlock(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
    return *this;
  }

  // The first rows of the screen, blanks at the row ends left out.
  std::string Screen(int rows) { return DumpRows(Buffer(), 1, rows, true); }
  std::string Attrs(int rows) { return DumpAttrs(Buffer(), 1, rows); }
  std::string Cursor() {
    return std::to_string(Buffer().CursorRow()) + "," + std::to_string(Buffer().CursorCol());
  }
};

} // namespace loomway::test
