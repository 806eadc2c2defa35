// The two-dimensional grid of fixed-width items behind each plane of the terminal buffer.
// Rows stay contiguous so that fills are block fills and a row pointer covers the whole row.
// Row order is kept in an index (a ring for whole-store scrolls), so scrolling moves row
// numbers instead of row contents: a line feed on a full store costs O(1) plus one row fill.
// Rows are allocated as wide as the widest column count so far, and the column count is a view
// of them: a narrower count only hides columns, and columns that come back into view are blanked
// row by row when a row is next used, so a change of width costs no work per stored row.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace loomway {

class TIpTerminalArray {
public:
  // Item sizes other than 1, 2 or 4 become 1.
  explicit TIpTerminalArray(int ItemSize);

  int ItemSize() const { return itemSize_; }
  int ColCount() const { return colCount_; }
  int RowCount() const { return rowCount_; }
  // Items allocated per row: the widest column count so far rounded up to a multiple of 4,
  // whatever the item size, so planes given the same counts reallocate (and so reset their row
  // order) together. -1 before the first allocation.
  int Stride() const { return stride_; }
  std::uint32_t DefaultItem() const { return defaultItem_; }

  // Writers reallocate only for a new row count or a column count wider than the stride;
  // negative counts are ignored. Columns that come back into view read as the default item of
  // the moment they came back.
  void SetColCount(int Value);
  void SetRowCount(int Value);

  // Only the low ItemSize bytes of Item are used; existing items are not touched.
  void SetDefaultItem(std::uint32_t Item) { defaultItem_ = Item & itemMask_; }
  void Clear();
  void ClearItems(int Row, int FromCol, int ToCol);
  void DeleteItems(int Count, int Row, int Col);
  void InsertItems(int Count, int Row, int Col);
  // Address of the item, nullptr without storage. Out-of-range rows and columns are clamped
  // to the store so that a bad position never addresses memory outside it.
  void *GetItemPtr(int Row, int Col);
  void ReplaceItems(std::uint32_t OldItem, std::uint32_t NewItem);
  // Count > 0 moves rows up inside StartRow..EndRow, Count < 0 down; rows that enter are blank.
  void ScrollRows(int Count, int StartRow, int EndRow);
  // The same for an array whose rows were in the same order as Model's before Model scrolled
  // the same rows (planes that are always scrolled together): the new order is copied from
  // Model instead of being worked out again.
  void ScrollRowsLike(const TIpTerminalArray *Model, int Count, int StartRow, int EndRow);
  void WriteItems(const void *Items, int Count, int Row, int Col);
  // Keeps every row where Model, which has as many rows, keeps it: for a plane that joins
  // others which have already scrolled.
  void CopyRowOrder(const TIpTerminalArray &Model);

  // Unchecked fast path for the buffer: Row must lie in 0 .. RowCount - 1 and storage exist.
  std::uint8_t *RowData(int Row) { return PhysicalRowData(PhysicalRow(Row)); }
  // Where logical row Row is kept: the same in every array scrolled together with this one
  // (see ScrollRowsLike), so the buffer looks it up once for all its planes.
  int PhysicalRow(int Row) const { return slots_[static_cast<std::size_t>(Slot(Row))]; }
  std::uint8_t *PhysicalRowData(int Physical) {
    if (rowEpoch_[static_cast<std::size_t>(Physical)] != epoch_) {
      BlankRevealed(Physical);
    }
    return RawRow(Physical);
  }
  bool HasStorage() const { return data_ != nullptr && rowCount_ > 0; }
  // True when both keep every logical row in the same physical row.
  bool SameRowOrder(const TIpTerminalArray &other) const {
    return rowCount_ == other.rowCount_ && base_ == other.base_ && slots_ == other.slots_;
  }
  // The same without blanking columns that came back into view: for a caller that knows the
  // row is up to date (PhysicalRowData was asked for it since the last column count change).
  std::uint8_t *RawRow(int physical) { return data_.get() + static_cast<std::size_t>(physical) * rowBytes_; }

private:
  void Reallocate(int Rows, int Stride);
  // Blanks the columns that came back into view since the physical row was last brought up to
  // date.
  [[gnu::noinline]] void BlankRevealed(int physical);
  void RevealColumns(int fromCol, int toCol);
  void FillRow(std::uint8_t *row, int fromCol, int count) { FillRowWith(row, fromCol, count, defaultItem_); }
  void FillRowWith(std::uint8_t *row, int fromCol, int count, std::uint32_t item);
  void FillWholeRow(int physical);
  void ShiftItems(int count, int row, int col, bool right);
  void RotateSlots(int start, int span, int first);
  void CopySlots(const TIpTerminalArray &model, int start, int span);
  int StrideFor(int cols) const;
  bool ValidRow(int row) const { return HasStorage() && row >= 0 && row < rowCount_; }
  // Index slot of logical row r.
  int Slot(int row) const {
    int slot = base_ + row;
    return slot >= rowCount_ ? slot - rowCount_ : slot;
  }

  int itemSize_;
  std::uint32_t itemMask_; // the low itemSize_ bytes
  int colCount_ = 0;
  int stride_ = -1;
  int rowCount_ = 0;
  std::uint32_t defaultItem_ = 0;
  std::size_t rowBytes_ = 0;
  std::unique_ptr<std::uint8_t[]> data_;
  // slots_[(base_ + r) mod rowCount_] is the physical row that holds logical row r.
  std::vector<std::int32_t> slots_;
  int base_ = 0;
  std::vector<std::int32_t> scratch_;
  // Columns that came back into view, oldest first: each time epoch_ grows, and the columns and
  // the default item of that moment are recorded. A physical row is up to date with the epoch it
  // records. A record that a newer one covers is dropped, so switching between two widths keeps
  // one record.
  struct Reveal {
    std::uint32_t Epoch;
    int FromCol;
    int ToCol; // excluded
    std::uint32_t Fill;
  };
  std::uint32_t epoch_ = 0;
  std::vector<std::uint32_t> rowEpoch_;
  std::vector<Reveal> reveals_;
};

} // namespace loomway
