#include "terminal/terminal_array.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>
#include <numeric>
#include <stdexcept>

namespace loomway {

namespace {

// Rows start on 4-byte boundaries (every stride rounds the row to a multiple of 4 bytes), so
// each plane can be addressed with its own item type.
template <typename T> void FillItems(std::uint8_t *at, int count, std::uint32_t value) {
  std::fill_n(reinterpret_cast<T *>(at), count, static_cast<T>(value));
}

template <typename T> void ReplaceIn(std::uint8_t *at, int count, std::uint32_t from, std::uint32_t to) {
  std::replace(reinterpret_cast<T *>(at), reinterpret_cast<T *>(at) + count, static_cast<T>(from),
               static_cast<T>(to));
}

std::uint32_t LowBytes(std::uint32_t item, int size) {
  return size == 4 ? item : item & ((1u << (8 * size)) - 1);
}

} // namespace

TIpTerminalArray::TIpTerminalArray(int ItemSize)
    : itemSize_(ItemSize == 1 || ItemSize == 2 || ItemSize == 4 ? ItemSize : 1),
      itemMask_(itemSize_ == 4 ? ~0u : (1u << (8 * itemSize_)) - 1) {}

int TIpTerminalArray::StrideFor(int cols) const {
  return (cols + 3) / 4 * 4;
}

void TIpTerminalArray::SetColCount(int Value) {
  if (Value < 0 || Value == colCount_)
    return;
  if (Value > stride_) {
    Reallocate(rowCount_, StrideFor(Value));
  } else if (Value > colCount_ && HasStorage()) {
    RevealColumns(colCount_, Value);
  }
  colCount_ = Value;
}

void TIpTerminalArray::SetRowCount(int Value) {
  if (Value < 0 || Value == rowCount_)
    return;
  // Before the first allocation the stride still has to come from the column count.
  Reallocate(Value, stride_ > 0 ? stride_ : StrideFor(colCount_));
  rowCount_ = Value;
}

void TIpTerminalArray::Reallocate(int Rows, int Stride) {
  if (Rows <= 0 || Stride <= 0 || (Rows == rowCount_ && Stride == stride_))
    return;
  const std::size_t rowBytes = static_cast<std::size_t>(Stride) * itemSize_;
  auto block = std::make_unique_for_overwrite<std::uint8_t[]>(rowBytes * Rows); // every row is filled
  std::uint8_t *const blockStart = block.get();
  for (int r = 0; r < Rows; ++r)
    FillRow(blockStart + rowBytes * r, 0, Stride);
  if (data_) {
    // The newest rows survive: the last old row becomes the last new row.
    const int keepRows = std::min(rowCount_, Rows);
    const std::size_t keepBytes = static_cast<std::size_t>(std::min(colCount_, Stride)) * itemSize_;
    for (int k = 1; k <= keepRows; ++k)
      std::memcpy(blockStart + rowBytes * (Rows - k), RowData(rowCount_ - k), keepBytes);
  }
  data_ = std::move(block);
  stride_ = Stride;
  rowBytes_ = rowBytes;
  slots_.resize(Rows);
  std::iota(slots_.begin(), slots_.end(), 0);
  base_ = 0;
  scratch_.resize(Rows);
  // Every row of the new block is up to date.
  epoch_ = 0;
  rowEpoch_.assign(Rows, 0);
  reveals_.clear();
  // The caller stores the new count right after; RowData needs it for the ring now.
  rowCount_ = Rows;
}

void TIpTerminalArray::RevealColumns(int fromCol, int toCol) {
  // Too many records, or the count about to wrap: bring every row up to date instead.
  constexpr std::size_t kMaxReveals = 16;
  if (reveals_.size() == kMaxReveals || epoch_ == std::numeric_limits<std::uint32_t>::max()) {
    for (int r = 0; r < rowCount_; ++r)
      PhysicalRowData(r);
    epoch_ = 0;
    std::fill(rowEpoch_.begin(), rowEpoch_.end(), 0);
    reveals_.clear();
  }
  std::erase_if(reveals_, [&](const Reveal &r) { return r.FromCol >= fromCol && r.ToCol <= toCol; });
  reveals_.push_back({++epoch_, fromCol, toCol, defaultItem_});
}

void TIpTerminalArray::BlankRevealed(int physical) {
  std::uint8_t *const row = RawRow(physical);
  const std::uint32_t since = rowEpoch_[static_cast<std::size_t>(physical)];
  for (const Reveal &r : reveals_) {
    if (r.Epoch > since && r.FromCol < colCount_)
      FillRowWith(row, r.FromCol, std::min(r.ToCol, colCount_) - r.FromCol, r.Fill);
  }
  rowEpoch_[static_cast<std::size_t>(physical)] = epoch_;
}

void TIpTerminalArray::FillRowWith(std::uint8_t *row, int fromCol, int count, std::uint32_t item) {
  std::uint8_t *at = row + static_cast<std::size_t>(fromCol) * itemSize_;
  switch (itemSize_) {
  case 1: std::memset(at, static_cast<int>(item & 0xFF), count); break;
  case 2: FillItems<std::uint16_t>(at, count, item); break;
  default:
    // Black and other colours of four equal bytes are a byte fill.
    if (item == (item & 0xFF) * 0x01010101u) {
      std::memset(at, static_cast<int>(item & 0xFF), static_cast<std::size_t>(count) * 4);
    } else {
      FillItems<std::uint32_t>(at, count, item);
    }
    break;
  }
}

void TIpTerminalArray::FillWholeRow(int physical) {
  FillRow(RawRow(physical), 0, stride_);
  rowEpoch_[static_cast<std::size_t>(physical)] = epoch_;
}

void TIpTerminalArray::Clear() {
  if (!HasStorage())
    return;
  for (int r = 0; r < rowCount_; ++r)
    FillWholeRow(r);
}

void TIpTerminalArray::ClearItems(int Row, int FromCol, int ToCol) {
  FromCol = std::max(FromCol, 0);
  ToCol = std::min(ToCol, colCount_ - 1);
  if (!ValidRow(Row) || ToCol < FromCol)
    return;
  FillRow(RowData(Row), FromCol, ToCol - FromCol + 1);
}

void TIpTerminalArray::DeleteItems(int Count, int Row, int Col) {
  ShiftItems(Count, Row, Col, false);
}

void TIpTerminalArray::InsertItems(int Count, int Row, int Col) {
  ShiftItems(Count, Row, Col, true);
}

// The shifted span always runs to the end of the row, whatever margins the caller has.
void TIpTerminalArray::ShiftItems(int Count, int Row, int Col, bool right) {
  if (!ValidRow(Row) || Col < 0 || Col >= colCount_)
    return;
  Count = std::min(Count, colCount_ - Col);
  if (Count <= 0)
    return;
  std::uint8_t *const row = RowData(Row);
  std::uint8_t *const at = row + static_cast<std::size_t>(Col) * itemSize_;
  std::uint8_t *const past = row + static_cast<std::size_t>(Col + Count) * itemSize_;
  const std::size_t kept = static_cast<std::size_t>(colCount_ - Col - Count) * itemSize_;
  if (right) {
    std::memmove(past, at, kept);
    FillRow(row, Col, Count);
  } else {
    std::memmove(at, past, kept);
    FillRow(row, colCount_ - Count, Count);
  }
}

void *TIpTerminalArray::GetItemPtr(int Row, int Col) {
  if (itemSize_ != 1 && itemSize_ != 2 && itemSize_ != 4)
    throw std::logic_error("TIpTerminalArray.GetItemPtr: invalid item size");
  if (!HasStorage())
    return nullptr;
  Row = std::clamp(Row, 0, rowCount_ - 1);
  Col = std::clamp(Col, 0, std::max(stride_ - 1, 0));
  return RowData(Row) + static_cast<std::size_t>(Col) * itemSize_;
}

void TIpTerminalArray::ReplaceItems(std::uint32_t OldItem, std::uint32_t NewItem) {
  if (!HasStorage())
    return;
  OldItem = LowBytes(OldItem, itemSize_);
  NewItem = LowBytes(NewItem, itemSize_);
  for (int r = 0; r < rowCount_; ++r) {
    std::uint8_t *row = PhysicalRowData(r);
    switch (itemSize_) {
    case 1: ReplaceIn<std::uint8_t>(row, colCount_, OldItem, NewItem); break;
    case 2: ReplaceIn<std::uint16_t>(row, colCount_, OldItem, NewItem); break;
    default: ReplaceIn<std::uint32_t>(row, colCount_, OldItem, NewItem); break;
    }
  }
}

void TIpTerminalArray::ScrollRows(int Count, int StartRow, int EndRow) {
  ScrollRowsLike(nullptr, Count, StartRow, EndRow);
}

void TIpTerminalArray::ScrollRowsLike(const TIpTerminalArray *Model, int Count, int StartRow, int EndRow) {
  if (!HasStorage() || Count == 0)
    return;
  if (EndRow < StartRow)
    std::swap(StartRow, EndRow);
  // Only the part of the range that lies inside the store moves.
  StartRow = std::max(StartRow, 0);
  EndRow = std::min(EndRow, rowCount_ - 1);
  if (EndRow < StartRow)
    return;
  const int span = EndRow - StartRow + 1;
  const long long shift = Count > 0 ? static_cast<long long>(Count) : -static_cast<long long>(Count);
  if (shift >= span) {
    for (int r = StartRow; r <= EndRow; ++r)
      FillWholeRow(PhysicalRow(r));
    return;
  }
  const int n = static_cast<int>(shift);
  if (span == rowCount_) {
    // The whole store: turn the ring instead of moving row numbers.
    base_ = Count > 0 ? Slot(n) : Slot(rowCount_ - n);
  } else if (Model != nullptr) {
    CopySlots(*Model, StartRow, span);
  } else {
    RotateSlots(StartRow, span, Count > 0 ? n : span - n);
  }
  const int fillFrom = Count > 0 ? EndRow - n + 1 : StartRow;
  for (int r = fillFrom; r < fillFrom + n; ++r)
    FillWholeRow(PhysicalRow(r));
}

// Rotates the row numbers of logical rows start .. start + span - 1 left by first.
void TIpTerminalArray::RotateSlots(int start, int span, int first) {
  const int begin = Slot(start);
  if (begin + span <= rowCount_) {
    std::int32_t *const at = slots_.data() + begin;
    std::rotate(at, at + first, at + span);
    return;
  }
  // The range wraps round the end of the ring.
  for (int k = 0; k < span; ++k)
    scratch_[k] = slots_[Slot(start + k)];
  std::rotate(scratch_.begin(), scratch_.begin() + first, scratch_.begin() + span);
  for (int k = 0; k < span; ++k)
    slots_[Slot(start + k)] = scratch_[k];
}

void TIpTerminalArray::CopySlots(const TIpTerminalArray &model, int start, int span) {
  assert(model.rowCount_ == rowCount_ && model.base_ == base_);
  const int begin = Slot(start);
  const int first = std::min(span, rowCount_ - begin); // the range may wrap round the ring
  std::copy_n(model.slots_.data() + begin, first, slots_.data() + begin);
  std::copy_n(model.slots_.data(), span - first, slots_.data());
}

void TIpTerminalArray::CopyRowOrder(const TIpTerminalArray &Model) {
  if (Model.rowCount_ != rowCount_)
    return;
  slots_ = Model.slots_;
  base_ = Model.base_;
}

void TIpTerminalArray::WriteItems(const void *Items, int Count, int Row, int Col) {
  if (!ValidRow(Row) || Col < 0 || Col >= colCount_)
    return;
  Count = std::min(Count, colCount_ - Col);
  if (Count <= 0)
    return;
  std::memcpy(RowData(Row) + static_cast<std::size_t>(Col) * itemSize_, Items,
              static_cast<std::size_t>(Count) * itemSize_);
}

} // namespace loomway
