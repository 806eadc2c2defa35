// The key panel's keyboard picture: which key sits in which cell, and the mapper that hit-tests
// the mouse and tints keys (hover, bound, toggled modifier) on a copy of the clean picture.
// Pixels are 32-bit 0xFFRRGGBB, the layout a window toolkit can show without conversion.
#pragma once

#include "keymap/key_notation.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace loomway {

inline constexpr int kKeyGridRows = 6;
inline constexpr int kKeyGridColumns = 24;
inline constexpr int kKeyPictureWidth = 577;
inline constexpr int kKeyPictureHeight = 138;

// Key code of each cell, row by row from the top; 0 is a gap.
extern const std::array<std::array<int, kKeyGridColumns>, kKeyGridRows> KeyCodeGrid;

struct KeyCell {
  int Column = 0;
  int Row = 0;
  bool operator==(const KeyCell &) const = default;
};

// A rectangle in picture pixels; Right and Bottom are exclusive.
struct KeyRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const KeyRect &) const = default;
};

bool InKeyGrid(KeyCell cell);
// 0 for a gap or a cell outside the grid.
int KeyCodeAt(KeyCell cell);
// The other cells drawn as the same key (both Shifts, main and keypad Enter, ...); empty for most.
std::vector<KeyCell> LinkedCells(KeyCell cell);
bool IsLinked(KeyCell a, KeyCell b);
bool IsModifierCell(KeyCell cell);
// The first cell, row by row and left to right, that carries the key code.
std::optional<KeyCell> FirstCellOfKey(int keyCode);

inline constexpr std::uint32_t kHoverColor = 0xFFFFFF00;   // yellow
inline constexpr std::uint32_t kMappedColor = 0xFF00FF00;  // lime
inline constexpr std::uint32_t kToggledColor = 0xFF0000FF; // blue

class TKeyBoardMapperMgr {
public:
  // picture: the untouched keyboard, width x height pixels row by row; it becomes CleanPicture.
  TKeyBoardMapperMgr(std::vector<std::uint32_t> picture, int width, int height);
  virtual ~TKeyBoardMapperMgr() = default;

  // Layout constants in picture pixels, set by the creator before ResetLayout.
  int Row0Top = 2, Row1Top = 29, BottomY = 136, LeftX = 2, RightX = 574, PadX = 2, PadY = 2;
  // Derived by ResetLayout.
  int RowHeight = 0, ColWidth = 0, HalfPadX = 0, HalfPadY = 0;

  std::optional<KeyCell> CurrentCell;
  TShiftState ToggledShift = 0;

  std::function<void(int keyCode, TShiftState modifiers)> OnKeyHover;
  std::function<void(int keyCode, int stateIndex)> OnKeyClick;
  // Whether a key code is bound in a state index (the edited key-map table answers).
  std::function<bool(int keyCode, int stateIndex)> IsBound;
  // The shown picture changed; a window repaints it.
  std::function<void()> OnPictureChanged;

  void ResetLayout();
  KeyRect CellRect(KeyCell cell) const;
  void HoverCell(KeyCell cell);
  int CurrentKeyCode() const;
  void TintRect(KeyRect rect, std::uint32_t color);
  void RestoreRect(KeyRect rect);
  void HighlightKey(KeyCell cell, std::uint32_t color);
  void RefreshKey(KeyCell cell);
  void RefreshAll();
  bool IsKeyMapped(KeyCell cell) const;
  void PaintModifiers();

  void ImageMouseMove(int x, int y);
  void ImageMouseLeave();
  void ClickCurrentKey();

  // The shown picture (clean picture with the tints), width x height pixels.
  const std::vector<std::uint32_t> &Picture() const { return shown_; }
  const std::vector<std::uint32_t> &CleanPicture() const { return clean_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

private:
  KeyRect Clip(KeyRect rect) const;
  void Changed();

  std::vector<std::uint32_t> clean_;
  std::vector<std::uint32_t> shown_;
  int width_;
  int height_;
};

} // namespace loomway
