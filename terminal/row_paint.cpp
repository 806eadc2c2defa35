/*
 * Caches, per stored row slot, the pieces a row is painted as; each piece is a run of cells drawn
 * with one font, one colour pair and one attribute byte. For looks up a slot's paint through Of
 * and compares a copy of the cells, and the view the paint was made from, against the current row.
 * It rebuilds the paint with WorkOut only when something differs. Size must run first, since it
 * creates the paints and the slot map. Paints are handed out in rotation, so a slot's paint lasts
 * until paints_.size() other slots have missed.
 */
#include "terminal/row_paint.h"

#include "terminal/paint_geometry.h"
#include "terminal/paint_kernels.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <type_traits>

namespace loomway {

TRowPaint &TRowPaintCache::Of(int slot) {
  // The mapping is used only while that paint still names this slot; otherwise the next paint in
  // rotation is taken over, its old slot's mapping cleared and its contents marked unknown. This
  // needs a non-empty paints_.
  const int known = slotPaints_[static_cast<std::size_t>(slot)];
  if (known >= 0 && paints_[static_cast<std::size_t>(known)].Slot == slot) {
    return paints_[static_cast<std::size_t>(known)];
  }
  next_ = (next_ + 1) % paints_.size();
  TRowPaint &paint = paints_[next_];
  if (paint.Slot >= 0) {
    slotPaints_[static_cast<std::size_t>(paint.Slot)] = -1;
  }
  paint.Slot = slot;
  paint.Known = false;
  slotPaints_[static_cast<std::size_t>(slot)] = static_cast<int>(next_);
  return paint;
}

void TRowPaintCache::Size(int storedRows, int rows, int cols) {
  if (slotPaints_.size() != static_cast<std::size_t>(storedRows)) {
    // A changed count of stored rows voids every slot number, so all mappings and paint owners are
    // dropped.
    slotPaints_.assign(static_cast<std::size_t>(storedRows), -1);
    for (TRowPaint &paint : paints_) {
      paint.Slot = -1;
    }
  }
  // At least twice the visible rows, so painting a full screen of new slots never recycles a paint
  // taken for that same screen.
  if (paints_.size() < 2 * static_cast<std::size_t>(rows) || cols_ < cols) {
    paints_.resize(std::max(paints_.size(), 2 * static_cast<std::size_t>(rows)));
    cols_ = cols;
    // Eleven bytes per cell: character, set and attribute bytes plus four-byte foreground and
    // background colours, as For compares them; lookStarts_ gets one 64-bit word per 64 columns
    // plus one, which is two words for 80 columns.
    const auto room = static_cast<std::size_t>(cols_);
    for (TRowPaint &paint : paints_) {
      paint.Cells.reserve(11 * room);
      paint.Pieces.resize(room);
      paint.Glyphs.resize(room);
    }
    lookStarts_.resize(room / 64 + 1);
  }
}

TRowPaint &TRowPaintCache::For(const TIpTerminalBuffer::TRowCells &cells, std::uint8_t lineAttr, int from,
                               int to) {
  const TRowPaintSetting &setting = setting_;
  const RowGeometry geo = GeometryOf(setting, lineAttr);
  const TRowPaint::TView view{
      from, to, geo.width, geo.firstCol, geo.offset, lineAttr, setting.ReverseScreen, setting.MapGeneration};
  TRowPaint &paint = Of(cells.Slot);
  const auto first = static_cast<std::size_t>(from - 1);
  const auto n = static_cast<std::size_t>(to - from + 1);
  const std::uint8_t *copy = paint.Cells.data();
  // The view is compared first, so the copy is read only when it was made for the same From..To
  // and therefore holds 11 * n bytes.
  if (!paint.Known || !(paint.View == view) || std::memcmp(copy, cells.Chars + first, n) != 0 ||
      std::memcmp(copy + n, cells.Sets + first, n) != 0 ||
      std::memcmp(copy + 2 * n, cells.Attrs + first, n) != 0 ||
      std::memcmp(copy + 3 * n, cells.Fores + first, 4 * n) != 0 ||
      std::memcmp(copy + 7 * n, cells.Backs + first, 4 * n) != 0 ||
      (cells.Codes == nullptr
           ? !paint.Codes.empty()
           : paint.Codes.size() != n || std::memcmp(paint.Codes.data(), cells.Codes + first, 4 * n) != 0)) {
    paint.Known = false; // until it is complete
    paint.View = view;
    WorkOut(paint, cells, setting.Sets);
    paint.Known = true;
  }
  return paint;
}

void TRowPaintCache::WorkOut(TRowPaint &paint, const TIpTerminalBuffer::TRowCells &row,
                             const TSetDrawing &sets) {
  const TRowPaint::TView &view = paint.View;
  const auto first = static_cast<std::size_t>(view.From - 1);
  const auto n = static_cast<std::size_t>(view.To - view.From + 1);
  const TIpTerminalBuffer::TRowCells cells{
      row.Chars + first, row.Sets + first,  row.Attrs + first,
      row.Fores + first, row.Backs + first, row.Codes != nullptr ? row.Codes + first : nullptr,
      row.Slot};
  if (cells.Codes != nullptr) {
    paint.Codes.assign(cells.Codes, cells.Codes + n);
  } else {
    paint.Codes.clear();
  }
  // Pixel x of column From: From 5, FirstCol 1, Width 8 and Offset 2 give 34.
  const int left = (view.From - view.FirstCol) * view.Width + view.Offset;
  paint.Cells.resize(11 * n);
  // A piece has at least one cell.
  if (paint.Pieces.size() < n) {
    paint.Pieces.resize(n);
  }
  if (paint.Glyphs.size() < n) {
    paint.Glyphs.resize(n);
  }
  if (lookStarts_.size() < n / 64 + 1) {
    lookStarts_.resize(n / 64 + 1);
  }
  std::uint8_t *copy = paint.Cells.data();
  std::uint8_t *glyphs = paint.Glyphs.data();
  std::uint64_t *starts = lookStarts_.data();
  // TakeRow copies the cells into the layout For compares and fills starts, which NextStart reads
  // for where each run ends. Its result, once under a set's limit, lets every byte run skip the
  // per-byte check.
  const std::uint8_t top = paint_kernels::TakeRow(
      cells, n, {copy, copy + n, copy + 2 * n, copy + 3 * n, copy + 7 * n, glyphs}, starts);
  if (cells.Codes != nullptr) {
    paint_kernels::MarkCodeEdges(cells.Codes, n, starts);
  }
  // Plain locals: every byte stored below could alias a member as far as the compiler knows.
  const std::uint8_t *chars = cells.Chars;
  const std::uint8_t *charSets = cells.Sets;
  const std::uint8_t *attrs = cells.Attrs;
  const std::uint32_t *fores = cells.Fores;
  const std::uint32_t *backs = cells.Backs;
  const char32_t *codes = cells.Codes;
  const auto reverseScreen = static_cast<unsigned>(view.ReverseScreen);
  const int width = paint.View.Width;
  const std::uint16_t *const limits = sets.Limits;
  TRowPaint::Piece *pieces = paint.Pieces.data();
  TRowPaint::Piece *next = pieces;
  // Two loops, so that a row of bytes alone asks nothing of a cell's code point.
  const auto workOut = [&](auto withCodes) {
    for (std::size_t c = 0; c < n;) {
      const std::size_t end = paint_kernels::NextStart(starts, c + 1);
      const std::uint8_t attr = attrs[c];
      // Reverse video, reverse screen and the selection each swap the colours.
      constexpr int kReverseBit = std::countr_zero(kAttrReverse);
      constexpr int kSelectedBit = std::countr_zero(kAttrSelected);
      // Each swap flips one bit, so two of them cancel: a reversed cell that is also selected
      // keeps its normal colours, and reverse screen then flips it once more.
      const bool reversed = (((attr >> kReverseBit) ^ (attr >> kSelectedBit) ^ reverseScreen) & 1) != 0;
      TColor text = reversed ? backs[c] : fores[c];
      const TColor cell = reversed ? fores[c] : backs[c];
      if ((attr & kAttrInvisible) != 0) {
        // Invisible text takes the cell's own colour, so the background is still painted but the
        // glyphs cannot be seen.
        text = cell;
      }
      const auto addPiece = [&](std::size_t at, std::size_t length, std::uint16_t font) {
        const int pieceLeft = left + static_cast<int>(at) * width;
        *next++ = {pieceLeft,
                   pieceLeft + static_cast<int>(length) * width,
                   text,
                   cell,
                   static_cast<std::uint16_t>(at),
                   static_cast<std::uint16_t>(length),
                   font,
                   attr};
      };
      // Cells at .. stop - 1, all bytes: drawn as they are or as the glyphs of their set's fonts.
      const auto addBytes = [&](std::size_t at, std::size_t stop) {
        const std::uint16_t limit = limits[charSets[c]];
        // Under the limit, every byte is drawn in the default font as one piece, with no glyph
        // lookup; the set used is that of the run's first cell.
        if (top < limit || paint_kernels::AllBelow(chars + at, static_cast<int>(stop - at), limit)) {
          addPiece(at, stop - at, TIpCharSetMapping::kDefaultFontIndex);
          return;
        }
        const TIpCharSetMapping::SetTable &table =
            *sets.Tables[charSets[c] < sets.TableCount ? charSets[c] : 0];
        // Splits the run wherever the font changes: fonts 0,0,3,3,0 give pieces of two, two and
        // one cells, and each cell's glyph is stored along the way.
        for (std::size_t drawn = at; drawn < stop;) {
          const std::uint16_t font = table.Font[chars[drawn]];
          std::size_t k = drawn;
          for (; k < stop && table.Font[chars[k]] == font; ++k) {
            glyphs[k] = table.Glyph[chars[k]];
          }
          addPiece(drawn, k - drawn, font);
          drawn = k;
        }
      };
      // Cells holding a code point (a run of them, as the starts have their edges) are drawn
      // from the code points in the terminal's font.
      if (decltype(withCodes)::value && codes[c] != 0) {
        addPiece(c, end - c, TRowPaint::kCodeFont);
      } else {
        addBytes(c, end);
      }
      c = end;
    }
  };
  if (codes == nullptr) {
    workOut(std::false_type{});
  } else {
    workOut(std::true_type{});
  }
  // Only the first PieceCount pieces belong to this row; the vector keeps its larger size.
  paint.PieceCount = static_cast<int>(next - pieces);
}

} // namespace loomway
