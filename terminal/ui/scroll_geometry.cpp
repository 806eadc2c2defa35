#include "terminal/ui/scroll_geometry.h"

#include <algorithm>

namespace loomway {

TOriginRowRange OriginRowRange(int windowRows, int rows, int storedRows, bool scrollback) {
  windowRows = std::max(windowRows, 1);
  const bool shortWindow = windowRows < rows;
  // The highest origin depends on the window alone, never on where the view is now: a bar whose
  // end moved with the view would leave the view short of the live screen with the thumb at
  // the bottom.
  const int highest = std::max(rows - windowRows + 1, 1);
  const int lowest = shortWindow && !scrollback ? 1 : rows - storedRows + 1;
  return {std::min(lowest, highest), highest};
}

TVerticalBar VerticalBar(int windowRows, int rows, int storedRows, bool scrollback, int originRow) {
  const TOriginRowRange range = OriginRowRange(windowRows, rows, storedRows, scrollback);
  TVerticalBar bar;
  bar.Minimum = range.Lowest - 1;
  bar.Maximum = range.Highest - 1;
  bar.PageStep = std::max(1, std::min(windowRows, rows));
  bar.Value = std::clamp(originRow, range.Lowest, range.Highest) - 1;
  return bar;
}

} // namespace loomway
