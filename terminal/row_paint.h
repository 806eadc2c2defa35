// The paint cache: what painting a row's columns worked out (pieces of text of one look and one
// font, with their glyphs), kept for each row of the buffer, so that a row whose cells and view
// are the same as last time is drawn again without working it out. After a scroll most rows are
// the same rows in other places.
#pragma once

#include "terminal/terminal_buffer.h"
#include "terminal/terminal_canvas.h"
#include "terminal/terminal_maps.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace loomway {

// What painting a row's columns draws, and the cells and view it was worked out from.
struct TRowPaint {
  struct Piece {
    int Left; // pixels
    int Right;
    TColor Text;
    TColor Cell;
    std::uint16_t Glyph; // its first glyph in Glyphs
    std::uint16_t Count;
    std::uint16_t Font;
    std::uint8_t Attr;
  };
  // The columns and the view a record is worked out for.
  struct TView {
    int From = 0; // buffer columns
    int To = 0;
    int Width = 0; // cell width, first visible column and x offset of the row
    int FirstCol = 0;
    int Offset = 0;
    int LineAttr = 0;
    int ReverseScreen = 0;
    std::uint32_t MapGeneration = 0;
    bool operator==(const TView &) const = default;
  };
  int Slot = -1; // where the buffer keeps the row
  bool Known = false;
  TView View;
  // Characters, character sets and attributes of columns From .. To, then their foreground
  // and background colours.
  std::vector<std::uint8_t> Cells;
  // The first PieceCount are the row's; both vectors keep room for the widest row.
  std::vector<Piece> Pieces;
  int PieceCount = 0;
  std::vector<std::uint8_t> Glyphs; // of columns From .. To
  // The code points of columns From .. To (the buffer's), empty while it has none.
  std::vector<char32_t> Codes;
  // The font of a piece of characters beyond the byte range, drawn from Codes in the
  // terminal's own font.
  static constexpr std::uint16_t kCodeFont = 0xFFFF;
};

// How the character sets a cell may name are drawn: the map's table of each (TableCount of
// them; a cell's set beyond them is the first) and, by set, the byte below which every byte is
// drawn as it is (256 for a set without a table).
struct TSetDrawing {
  const TIpCharSetMapping::SetTable *const *Tables = nullptr;
  std::size_t TableCount = 0;
  const std::uint16_t *Limits = nullptr; // 256 of them
};

// What the rows of one paint are drawn with besides their cells.
struct TRowPaintSetting {
  int CharWidth = 0; // pixels
  int OriginCol = 1; // the first column of the view
  int ReverseScreen = 0;
  std::uint32_t MapGeneration = 0; // of the character-set map
  TSetDrawing Sets;
};

class TRowPaintCache {
public:
  // Room for a buffer of storedRows rows, rows on the screen and cols columns. There are twice as
  // many records as screen rows, so the rows of one paint do not push each other out, and they
  // are only allocated again when the screen grows or widens.
  void Size(int storedRows, int rows, int cols);
  // What the rows are drawn with from now on (each paint sets it anew).
  void Use(const TRowPaintSetting &setting) { setting_ = setting; }
  // What painting columns from .. to of the row with these cells and line attribute draws: what
  // painting it worked out last time, unless its cells, its line attribute, the columns or the
  // setting changed since.
  TRowPaint &For(const TIpTerminalBuffer::TRowCells &cells, std::uint8_t lineAttr, int from, int to);

private:
  // The record of the row kept in slot, if it is still kept; else the next record in turn, to be
  // worked out again.
  TRowPaint &Of(int slot);
  // Runs of cells of one look, each in pieces of one font, every byte replaced by its glyph: the
  // pieces of the row's columns View.From .. View.To.
  [[gnu::noinline]] void WorkOut(TRowPaint &paint, const TIpTerminalBuffer::TRowCells &row,
                                 const TSetDrawing &sets);

  TRowPaintSetting setting_;
  std::vector<TRowPaint> paints_;
  // For each slot of the buffer (TRowCells::Slot) the record that holds its row, or -1.
  std::vector<int> slotPaints_;
  std::size_t next_ = 0;
  int cols_ = 0; // the widest row the records have room for
  // A bit for each cell of the row being worked out that starts a run of one look.
  std::vector<std::uint64_t> lookStarts_;
};

} // namespace loomway
