// Where the view may go over the stored rows and what the vertical bar shows for it: a pure
// rule of the window's height in rows and the view's origin, so a table can check every case.
#pragma once

namespace loomway {

// Origin rows (the external row shown in the window's top row) the view may take.
struct TOriginRowRange {
  int Lowest = 1;
  int Highest = 1;
};

// The vertical bar; its positions are origin rows less 1.
struct TVerticalBar {
  int Minimum = 0;
  int Maximum = 0;
  int PageStep = 1;
  int Value = 0;
};

// windowRows: whole rows the window shows; rows: screen rows; storedRows: scrollback plus
// screen. A window shorter than the screen keeps to the screen until scrollback is on. The
// highest origin always shows the last screen row: at the window's bottom when the window is
// shorter than the screen, else with the first screen row at the top (origin 1).
TOriginRowRange OriginRowRange(int windowRows, int rows, int storedRows, bool scrollback);
TVerticalBar VerticalBar(int windowRows, int rows, int storedRows, bool scrollback, int originRow);

} // namespace loomway
