// A VT100 emulator on a windowless terminal, set up as the program sets it up.
#pragma once

#include "terminal/headless_terminal.h"
#include "terminal/screen_dump.h"
#include "terminal/vt100_emulator_ex.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// A row of a screen table: what a host of the character set sends to a fresh 80 x 25 screen, the
// first rows it leaves as UTF-8 (bytes of the character plane as they are) and the cursor.
struct CharSetCase {
  const char *name;
  THostCharSet charSet;
  std::string input;
  std::string screen;
  std::string cursor;
};

inline constexpr THostCharSet kPc = THostCharSet::PcLineDrawing;
inline constexpr THostCharSet kLatin1 = THostCharSet::Latin1;
inline constexpr THostCharSet kUtf8 = THostCharSet::Utf8;

// Feeds the case's input to vt (as a host of its character set) and checks what it left.
inline void ExpectScreen(Vt &vt, const CharSetCase &c) {
  vt.emu.HostCharSet = c.charSet;
  vt.Feed(c.input);
  const int rows = static_cast<int>(std::count(c.screen.begin(), c.screen.end(), '\n'));
  EXPECT_EQ(vt.Screen(rows), c.screen) << c.name;
  EXPECT_EQ(vt.Cursor(), c.cursor) << c.name;
}

} // namespace loomway::test
