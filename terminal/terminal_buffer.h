// The terminal's screen model: SVRowCount stored rows of ColCount cells, the last RowCount of
// them the visible screen and the rest the scrollback, with the cursor, the scroll region, the
// modes that shape cursor movement, tab stops and the drawing state of the next character.
//
// Rows and columns are 1-based at every interface: row 1 is the first screen row, scrollback
// rows are 0, -1, ... back to the oldest. The buffer records what changed since the last paint
// and never paints itself.
#pragma once

#include "terminal/terminal_array.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace loomway {

// Inclusive cell rectangle in external columns and rows.
struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  bool operator==(const TRect &) const = default;
};

// Cell attribute bits.
constexpr std::uint8_t kAttrBold = 0x01;
constexpr std::uint8_t kAttrUnderline = 0x02;
constexpr std::uint8_t kAttrStrikeThrough = 0x04;
constexpr std::uint8_t kAttrBlink = 0x08;
constexpr std::uint8_t kAttrReverse = 0x10;
constexpr std::uint8_t kAttrInvisible = 0x20;
constexpr std::uint8_t kAttrSelected = 0x40; // owned by the terminal control's selection

// Colours are 0x00BBGGRR.
constexpr std::uint32_t kColorBlack = 0x000000;
constexpr std::uint32_t kColorSilver = 0xC0C0C0;

class TIpTerminalBuffer;
using TIpTerminalCursorMovedEvent = std::function<void(TIpTerminalBuffer &aSender, int aRow, int aCol)>;
// Count > 0 moved rows upwards; Top and Bottom are external rows as the scroll was asked for.
using TIpScrollRowsEvent = std::function<void(TIpTerminalBuffer &Sender, int Count, int Top, int Bottom)>;
// External rows Top..Bottom are about to leave the screen for good, and can still be read:
// scrolled up off the top of the scroll region (into the scrollback when that is the whole
// screen), or Cleared with the whole screen (ED 2, ED 0 from the first cell, a reset), when
// Bottom is the last row with text.
using TIpRowsLeavingEvent = std::function<void(TIpTerminalBuffer &Sender, int Top, int Bottom, bool Cleared)>;

class TIpTerminalBuffer {
public:
  // Upper limits of the counts; larger requests are clamped to them.
  static constexpr int kMaxColCount = 1024;
  static constexpr int kMaxSVRowCount = 65536;

  explicit TIpTerminalBuffer(bool UseWideChars);
  TIpTerminalBuffer(const TIpTerminalBuffer &) = delete;
  TIpTerminalBuffer &operator=(const TIpTerminalBuffer &) = delete;

  // Counts. Each writer fails with "<writer>: new count too small" below 2.
  int ColCount() const { return colCount_; }
  int RowCount() const { return rowCount_; }
  int SVRowCount() const { return svRowCount_; }
  void tbSetColCount(int N);   // NOLINT(readability-identifier-naming): given names
  void tbSetRowCount(int N);   // NOLINT(readability-identifier-naming): given names
  void tbSetSVRowCount(int N); // NOLINT(readability-identifier-naming): given names

  // Modes.
  bool UseAbsAddress() const { return useAbsAddress_; }
  void SetUseAbsAddress(bool Value) { useAbsAddress_ = Value; }
  bool UseAutoWrap() const { return useAutoWrap_; }
  void SetUseAutoWrap(bool Value) { useAutoWrap_ = Value; }
  bool UseAutoWrapDelay() const { return useAutoWrapDelay_; }
  void SetUseAutoWrapDelay(bool Value) { useAutoWrapDelay_ = Value; }
  bool UseInsertMode() const { return useInsertMode_; }
  void SetUseInsertMode(bool Value) { useInsertMode_ = Value; }
  // Whether the host lets the cursor show (a reset shows it again).
  bool CursorVisible() const { return cursorVisible_; }
  void SetCursorVisible(bool Value) { cursorVisible_ = Value; }
  bool UseNewLineMode() const { return useNewLineMode_; }
  void SetUseNewLineMode(bool Value) { useNewLineMode_ = Value; }
  bool UseScrollRegion() const { return useScrollRegion_; }
  // External absolute rows of the region in force (the whole screen when none).
  int ScrollRegionTop() const { return ToExternalRow(regionTop_); }
  int ScrollRegionBottom() const { return ToExternalRow(RegionBottom()); }
  bool UseWideChars() const { return useWideChars_; }
  bool WrapPending() const { return wrapPending_; }

  // Drawing state of the next written character; each writer also makes the value the fill
  // of its plane, so erasing blanks cells in the current rendition.
  std::uint8_t CharAttrs() const { return charAttrs_; }
  void SetCharAttrs(std::uint8_t Value) { SetDrawing(charAttrs_, Value, attrs_); }
  std::uint8_t CharSet() const { return charSet_; }
  void SetCharSet(std::uint8_t Value) { SetDrawing(charSet_, Value, charSets_); }
  std::uint32_t ForeColor() const { return foreColor_; }
  void SetForeColor(std::uint32_t Value) { SetDrawing(foreColor_, Value, foreColors_); }
  std::uint32_t BackColor() const { return backColor_; }
  void SetBackColor(std::uint32_t Value) { SetDrawing(backColor_, Value, backColors_); }

  // Defaults that Reset returns to. A default colour change recolours every stored cell that
  // had the old default.
  std::uint8_t DefChar() const { return defChar_; }
  void SetDefChar(std::uint8_t Value);
  std::uint16_t DefWideChar() const { return defWideChar_; }
  void SetDefWideChar(std::uint16_t Value) { defWideChar_ = Value; }
  std::uint8_t DefCharAttrs() const { return defCharAttrs_; }
  void SetDefCharAttrs(std::uint8_t Value) { defCharAttrs_ = Value; }
  std::uint8_t DefCharSet() const { return defCharSet_; }
  void SetDefCharSet(std::uint8_t Value) { defCharSet_ = Value; }
  std::uint32_t DefForeColor() const { return defForeColor_; }
  void SetDefForeColor(std::uint32_t Value);
  std::uint32_t DefBackColor() const { return defBackColor_; }
  void SetDefBackColor(std::uint32_t Value);

  // Cursor, in the current addressing mode (origin mode counts from the scroll region).
  int CursorRow() const;
  int CursorCol() const;
  // External absolute row of the cursor, whatever the addressing mode.
  int AbsoluteCursorRow() const { return ToExternalRow(cursorRow_); }
  void SetCursorRow(int Value);
  void SetCursorCol(int Value);
  void SetCursorPosition(int Row, int Col);
  void MoveCursorUp(bool Scroll);
  void MoveCursorDown(bool Scroll);
  void MoveCursorLeft(bool Wrap, bool Scroll);
  void MoveCursorRight(bool Wrap, bool Scroll);
  // The cursor's step past a written cell, or the wrap a character after the last column waited
  // for: past the last column to the next row's start, the scroll region scrolling up first when
  // the cursor is on its bottom row, as a VT100 does, so text past the bottom row's end is never
  // lost. Without auto wrap the last cell is written again.
  void AdvanceCursor() { MoveCursorRight(useAutoWrap_, useAutoWrap_ && cursorRow_ == RegionBottom()); }
  void DoBackspace();
  void DoCarriageReturn();
  void DoLineFeed();
  void DoHorzTab();
  void DoVertTab();

  // Writing and editing.
  void WriteChar(std::uint8_t Ch);
  // Writes a character beyond the byte range (from U+0080), which the character plane keeps
  // in its plane of code points; a wide one (IsWideCharacter) takes this cell and the next,
  // which holds kWideTail. One that does not fit before the right margin wraps first, as text
  // at the margin does; without auto wrap it takes the last cell alone.
  void WriteCode(char32_t Code);
  // The same as WriteChar for each byte in turn, a row span at a time; OnCursorMoved fires once
  // per span with the cursor where the span left it, not once per character.
  void WriteChars(const std::uint8_t *Text, std::size_t Count) {
    if (Count > 0)
      WriteRun(Text, Count);
  }
  // The same as WriteChar for each cell below 0x80 and WriteCode for the others, in turn, a row
  // span at a time as WriteChars does.
  void WriteCells(const char32_t *Cells, std::size_t Count);
  void InsertChars(int Count);
  void DeleteChars(int Count);
  void EraseChars(int Count);
  void InsertLines(int Count);
  void DeleteLines(int Count);
  void EraseToEOL();
  void EraseFromBOL();
  void EraseLine();
  void EraseToEOW();
  void EraseFromBOW();
  void EraseScreen();
  void ClearAll();
  // Rows count from the screen top whatever the addressing mode; bounds outside the screen
  // are clamped to it.
  void SetScrollRegion(int Top, int Bottom);
  void SetHorzTabStop();
  void ClearHorzTabStop();
  void ClearAllHorzTabStops();
  void ClearAllVertTabStops();
  void Reset();

  // Reading for painting, selection and copy.
  bool GetInvalidRect(TRect &Rect);
  bool HasDisplayChanged() const { return invalid_; }
  bool HasCursorMoved();
  // Column 1 of external row Row in each plane; the row's ColCount cells follow. Rows outside
  // the store are clamped to it.
  std::uint8_t *GetLineCharPtr(int Row);
  // The characters beyond the byte range of external row Row: nullptr until the first is
  // written, else ColCount items, 0 where the character plane holds the cell's character.
  const char32_t *GetLineCodePtr(int Row);
  // Cells FromCol..ToCol (clamped) of external row Row as text: characters beyond the byte
  // range as UTF-8 (the second cell of a wide character adds nothing), other cells as their
  // byte, or with Latin1AsUtf8 bytes from 0x80 as their Latin-1 characters in UTF-8. With
  // TrimRight the blank cells at the end are left out.
  std::string RowText(int Row, int FromCol, int ToCol, bool TrimRight = false, bool Latin1AsUtf8 = false);
  std::uint8_t *GetLineCharSetPtr(int Row);
  std::uint8_t *GetLineAttrPtr(int Row);
  std::uint32_t *GetLineForeColorPtr(int Row);
  std::uint32_t *GetLineBackColorPtr(int Row);
  // The row GetLineAttrPtr gives, for a pass over many rows.
  const std::uint8_t *LineAttrs(int Row) { return attrs_.RowData(AbsoluteToStorage(Row)); }
  // All five planes of external row Row (clamped to the store) at once, for painting. Slot is
  // where the row is kept: it stays with the row's content when rows scroll, so a painter can
  // recognise a row it has seen.
  struct TRowCells {
    const std::uint8_t *Chars;
    const std::uint8_t *Sets;
    const std::uint8_t *Attrs;
    const std::uint32_t *Fores;
    const std::uint32_t *Backs;
    const char32_t *Codes; // nullptr until a character beyond the byte range is written
    int Slot;
  };
  TRowCells RowCells(int Row) {
    const int at = FreshRow(AbsoluteToStorage(Row));
    return {chars_.RawRow(at),
            charSets_.RawRow(at),
            attrs_.RawRow(at),
            reinterpret_cast<const std::uint32_t *>(foreColors_.RawRow(at)),
            reinterpret_cast<const std::uint32_t *>(backColors_.RawRow(at)),
            planeCount_ > kBytePlanes ? reinterpret_cast<const char32_t *>(codes_.RawRow(at)) : nullptr,
            at};
  }

  // The plane of code points marks the second cell of a wide character with this.
  static constexpr char32_t kWideTail = 0x80000000;

  // The last screen row with a character other than a blank, 0 when the screen is blank.
  int LastTextRow();

  // True when the five planes keep every stored row in the same place, as they always must: a
  // check for tests and fuzzing.
  bool PlanesShareRowOrder() const;

  TIpTerminalCursorMovedEvent OnCursorMoved;
  TIpScrollRowsEvent OnScrollRows;
  TIpRowsLeavingEvent OnRowsLeaving;

private:
  int ScreenTop() const { return svRowCount_ - rowCount_; }
  int RegionBottom() const { return regionTop_ + regionHeight_ - 1; }
  int RightMargin() const { return marginLeft_ + regionWidth_ - 1; }
  int ToExternalRow(int storageRow) const { return storageRow + rowCount_ - svRowCount_ + 1; }
  // External row in the current addressing mode, or absolute, to a storage row in the store.
  int ToStorageRow(int externalRow) const;
  int AbsoluteToStorage(int externalRow) const;

  void Notify();
  void MarkChanged(int left, int top, int right, int bottom) {
    if (!invalid_) {
      invalidRect_ = {left, top, right, bottom};
      invalid_ = true;
      return;
    }
    invalidRect_.Left = std::min(invalidRect_.Left, left);
    invalidRect_.Top = std::min(invalidRect_.Top, top);
    invalidRect_.Right = std::max(invalidRect_.Right, right);
    invalidRect_.Bottom = std::max(invalidRect_.Bottom, bottom);
  }
  void MarkRows(int fromRow, int toRow);
  void MarkScreen();
  void MarkRegion();
  void tbScrollRows(int Count, int FromRow, int ToRow); // NOLINT(readability-identifier-naming)
  void tbSetUseScrollRegion(bool Value);                // NOLINT(readability-identifier-naming)
  void WriteRun(const std::uint8_t *text, std::size_t count);
  // Moves the cursor past a span of cells col..last written on one row (right: the margin).
  void EndSpan(int col, int last, int right);
  // The physical row that holds storage row row, up to date in all five planes (RawRow may be
  // used on it until the column count changes).
  int FreshRow(int row) {
    const int at = chars_.PhysicalRow(row);
    if (rowStamps_[static_cast<std::size_t>(at)] != columnEpoch_) {
      FreshenRow(at);
    }
    return at;
  }
  void FreshenRow(int physical);
  void BlankCells(int row, int fromCol, int toCol);
  // A drawing value is also the fill of its plane, so erasing uses the current rendition. The
  // two always agree, so both are stored without comparing first.
  template <typename T> void SetDrawing(T &field, T value, TIpTerminalArray &plane) {
    field = value;
    plane.SetDefaultItem(value);
  }
  void SetDefColor(std::uint32_t &field, std::uint32_t value, TIpTerminalArray &plane);
  void ShiftChars(int count, void (TIpTerminalArray::*shift)(int, int, int));
  void ScrollLines(int count);
  void SetDefaultTabStops();
  void ScrollRegionUp();
  void ScrollRegionDown();
  // The screen is about to be cleared: its rows down to the last with text are leaving.
  void ScreenLeaving();

  TIpTerminalArray chars_;
  TIpTerminalArray charSets_;
  TIpTerminalArray attrs_;
  TIpTerminalArray foreColors_;
  TIpTerminalArray backColors_;
  // Code points of the cells beyond the byte range (0 where chars_ holds the character): a
  // sixth plane, allocated when the first such character is written, so that text within the
  // byte range never pays for it.
  TIpTerminalArray codes_;
  static constexpr std::size_t kBytePlanes = 5;
  TIpTerminalArray *planes_[kBytePlanes + 1];
  std::size_t planeCount_ = kBytePlanes;
  std::span<TIpTerminalArray *const> Planes() const { return {planes_, planeCount_}; }
  void AddCodePlane();
  // Blanks what is left of wide characters that cells fromCol..toCol of row are about to cut
  // in two; only with the plane of code points.
  void SplitWideAround(int row, int fromCol, int toCol) {
    SplitWideLeftOf(row, fromCol);
    SplitWideRightOf(row, toCol);
  }
  // The same for the wide character whose tail is at col (left of col) or at col + 1.
  void SplitWideLeftOf(int row, int col);
  void SplitWideRightOf(int row, int col);
  void BlankSplitHalf(int row, int col);
  // The character plane's part of a cell whose character is in the plane of code points.
  void PutBlankChar(std::uint8_t *row, int col) const {
    if (useWideChars_)
      reinterpret_cast<std::uint16_t *>(row)[col] = ' ';
    else
      row[col] = ' ';
  }

  std::uint8_t charAttrs_ = 0;
  std::uint8_t charSet_ = 0;
  std::uint32_t foreColor_ = kColorSilver;
  std::uint32_t backColor_ = kColorBlack;
  std::uint8_t defChar_ = ' ';
  std::uint16_t defWideChar_ = ' ';
  std::uint8_t defCharAttrs_ = 0;
  std::uint8_t defCharSet_ = 0;
  std::uint32_t defForeColor_ = kColorSilver;
  std::uint32_t defBackColor_ = kColorBlack;

  int colCount_ = 80;
  int rowCount_ = 24;
  int svRowCount_ = 200;
  int cursorRow_ = 0; // storage row
  int cursorCol_ = 0; // storage column
  bool cursorMoved_ = true;
  bool wrapPending_ = false;

  int marginLeft_ = 0;
  int regionTop_ = 0;
  int regionWidth_ = 80;
  int regionHeight_ = 24;
  int scrollTop_ = 0; // storage rows given to SetScrollRegion
  int scrollBottom_ = 0;

  bool useAbsAddress_ = true;
  bool useAutoWrap_ = true;
  bool useAutoWrapDelay_ = true;
  bool useInsertMode_ = false;
  bool cursorVisible_ = true;
  bool useNewLineMode_ = false;
  bool useScrollRegion_ = false;
  bool useWideChars_;

  std::vector<std::uint8_t> horzTabStops_; // one flag per column
  std::vector<bool> vertTabStops_;         // one per screen row; nothing sets them

  // Planes blank the columns that come back into view when a row is next used. A row whose
  // stamp is the current epoch is known to be up to date in all five planes, so writing text
  // asks one question instead of five; a width change starts a new epoch.
  std::uint32_t columnEpoch_ = 1;
  std::vector<std::uint32_t> rowStamps_;

  // The union of every change since the last GetInvalidRect, kept as a running bound.
  bool invalid_ = false;
  TRect invalidRect_;
};

} // namespace loomway
