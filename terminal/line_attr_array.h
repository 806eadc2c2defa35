// One line attribute per stored row of a terminal buffer (normal, double height, double width),
// addressed by external row like the buffer and kept aligned with its newest rows.
#pragma once

#include "terminal/terminal_buffer.h"

#include <cstdint>
#include <vector>

namespace loomway {

constexpr std::uint8_t kLineNormal = 0;
constexpr std::uint8_t kLineDoubleHeightTop = 1;
constexpr std::uint8_t kLineDoubleHeightBottom = 2;
constexpr std::uint8_t kLineDoubleWidth = 3;

class TIpLineAttrArray {
public:
  // Sized from the buffer (of the emulator that owns both) and resized whenever the buffer's
  // stored row count is found to have changed.
  explicit TIpLineAttrArray(const TIpTerminalBuffer &Buffer);

  int Count() const { return static_cast<int>(attrs_.size()); }
  // Rows outside the store read as normal lines; writes to them are ignored.
  std::uint8_t Attr(int Row) {
    if (attrs_.size() != static_cast<std::size_t>(buffer_.SVRowCount())) {
      Synchronise();
    }
    const long long index = Index(Row);
    return index >= 0 && index < Count() ? attrs_[static_cast<std::size_t>(index)] : kLineNormal;
  }
  void SetAttr(int Row, std::uint8_t Value);
  // The handler of the buffer's OnScrollRows, so attributes move with their rows. Count > 0
  // moves entries up within the external rows Top .. Bottom; rows that enter become normal.
  void ScrollRows(int Count, int Top, int Bottom);

private:
  void Synchronise();
  long long Index(int row) const { return static_cast<long long>(row) + Count() - buffer_.RowCount() - 1; }

  const TIpTerminalBuffer &buffer_;
  std::vector<std::uint8_t> attrs_;
};

} // namespace loomway
