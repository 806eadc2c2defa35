/*
 * Keeps one line attribute per stored buffer row. Each read or write first resizes the store to
 * the buffer's stored row count, adding or dropping entries at the oldest end. External rows map
 * to entries by counting back from the last screen row, so the newest rows keep their entries.
 */
#include "terminal/line_attr_array.h"

#include <algorithm>

namespace loomway {

TIpLineAttrArray::TIpLineAttrArray(const TIpTerminalBuffer &Buffer)
    : buffer_(Buffer), attrs_(Buffer.SVRowCount(), kLineNormal) {}

void TIpLineAttrArray::Synchronise() {
  const std::size_t rows = buffer_.SVRowCount();
  const std::size_t old = attrs_.size();
  if (rows == old)
    return;
  // Entries stay aligned with the newest rows, as the buffer's rows do.
  if (rows < old) {
    attrs_.erase(attrs_.begin(), attrs_.begin() + static_cast<std::ptrdiff_t>(old - rows));
  } else {
    attrs_.insert(attrs_.begin(), rows - old, kLineNormal);
  }
}

void TIpLineAttrArray::SetAttr(int Row, std::uint8_t Value) {
  Synchronise();
  // The last screen row maps to the last entry: with 100 entries and 24 screen rows, row 1 is
  // entry 76 and row 24 is entry 99.
  const long long index = Index(Row);
  if (index >= 0 && index < Count())
    attrs_[index] = Value;
}

void TIpLineAttrArray::ScrollRows(int Count, int Top, int Bottom) {
  if (Count == 0 || attrs_.empty())
    return;
  long long first = Index(Top);
  long long last = Index(Bottom);
  if (last < first)
    std::swap(first, last);
  // The region is clamped to the store, so rows scrolled in from outside it move nothing.
  first = std::max(first, 0LL);
  last = std::min(last, static_cast<long long>(attrs_.size()) - 1);
  if (last < first)
    return;
  auto begin = attrs_.begin() + first;
  auto end = attrs_.begin() + last + 1;
  const long long span = last - first + 1;
  const long long shift = Count > 0 ? static_cast<long long>(Count) : -static_cast<long long>(Count);
  // A shift as wide as the region, such as 5 rows in a region of 3, leaves every entry normal.
  if (shift >= span) {
    std::fill(begin, end, kLineNormal);
  } else if (Count > 0) {
    // For Count 2 over entries 10 to 14, entries 12 to 14 move to 10 to 12, and 13 and 14 become
    // normal.
    std::fill(std::move(begin + shift, end, begin), end, kLineNormal);
  } else {
    // For Count -2 over entries 10 to 14, entries 10 to 12 move to 12 to 14, and 10 and 11 become
    // normal.
    std::fill(begin, std::move_backward(begin, end - shift, end), kLineNormal);
  }
}

} // namespace loomway
