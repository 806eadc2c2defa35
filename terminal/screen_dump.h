// The screen as text, for the replay tool and the tests: rows of characters, and an overlay
// that gives every cell one symbol standing for its attributes, character set and colours.
#pragma once

#include "terminal/terminal_buffer.h"

#include <string>

namespace loomway {

// Rows from..to (external rows), one line each ending in "\n". With trimRight the blanks at
// the end of each row are left out.
std::string DumpRows(TIpTerminalBuffer &b, int from, int to, bool trimRight);

// One line per row with one symbol per cell: "." for a cell with no attribute, character set 0
// and the buffer's default colours; "A", "B", ... for each other combination in order of first
// appearance, explained by a legend line each ("A = bold fg=Red bg=Black cs=2"). Colours are
// named after the SGR table, their bold (brightened) forms with a "+", else shown as #RRGGBB.
std::string DumpAttrs(TIpTerminalBuffer &b, int from, int to);

class TIpVT100Emulator;

// What the VT100 emulator keeps beside the cells: one line "line ROW = double-width" (or
// "double-height top", "double-height bottom") for each of the rows from..to that is not a normal
// line, and "screen = reverse" while the whole screen is shown in reverse video. Empty when
// there is neither.
std::string DumpLineLook(TIpVT100Emulator &emulator, int from, int to);

} // namespace loomway
