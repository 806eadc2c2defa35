/*
 * Maps the keyboard picture's grid cells to key codes, and keeps a tinted copy of the picture that
 * follows the mouse, the bound keys and the toggled modifiers. ResetLayout must run first to
 * derive the cell sizes. After that, ImageMouseMove turns pixels into a cell, HoverCell tints it,
 * and ClickCurrentKey toggles Shift, Ctrl or Alt and reports the key with the toggled state index.
 * Each tint is drawn from the clean picture into the shown one. Whether a key is bound is asked
 * with the toggled modifiers, so the tints change when a modifier is toggled.
 */
#include "keymap/keyboard_mapper.h"

#include <algorithm>
#include <utility>

namespace loomway {

// Six rows of 24 cells. A key drawn wider than one cell repeats its code in each cell it covers.
const std::array<std::array<int, kKeyGridColumns>, kKeyGridRows> KeyCodeGrid = {{
    {27, 0, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {192, 49, 50, 51, 52, 53, 54, 55, 56, 57, 48, 189, 187, 8, 8, 0, 45, 36, 33, 0, 0, 111, 106, 109},
    {9, 9, 81, 87, 69, 82, 84, 89, 85, 73, 79, 80, 219, 221, 13, 0, 46, 35, 34, 0, 103, 104, 105, 107},
    {20, 20, 65, 83, 68, 70, 71, 72, 74, 75, 76, 186, 222, 13, 13, 0, 0, 0, 0, 0, 100, 101, 102, 107},
    {16, 16, 90, 88, 67, 86, 66, 78, 77, 188, 190, 191, 16, 16, 220, 0, 0, 38, 0, 0, 97, 98, 99, 13},
    {0, 17, 18, 0, 0, 32, 32, 32, 32, 32, 0, 0, 18, 17, 0, 0, 37, 40, 39, 0, 96, 96, 190, 13},
}};

namespace {

// Cells that together make one key on the picture.
const std::vector<std::vector<KeyCell>> &LinkedGroups() {
  static const std::vector<std::vector<KeyCell>> groups = {
      {{13, 1}, {14, 1}},                            // Backspace
      {{0, 2}, {1, 2}},                              // Tab
      {{0, 3}, {1, 3}},                              // Caps Lock
      {{14, 2}, {13, 3}, {14, 3}, {23, 4}, {23, 5}}, // Enter, main and keypad
      {{23, 2}, {23, 3}},                            // keypad +
      {{0, 4}, {1, 4}, {12, 4}, {13, 4}},            // Shift
      {{1, 5}, {13, 5}},                             // Ctrl
      {{2, 5}, {12, 5}},                             // Alt
      {{5, 5}, {6, 5}, {7, 5}, {8, 5}, {9, 5}},      // Space
      {{20, 5}, {21, 5}},                            // keypad 0
  };
  return groups;
}

// Linear search. No cell appears in two groups, so the first match is the cell's group.
const std::vector<KeyCell> *GroupOf(KeyCell cell) {
  for (const auto &group : LinkedGroups())
    if (std::find(group.begin(), group.end(), cell) != group.end())
      return &group;
  return nullptr;
}

} // namespace

bool InKeyGrid(KeyCell cell) {
  return cell.Column >= 0 && cell.Column < kKeyGridColumns && cell.Row >= 0 && cell.Row < kKeyGridRows;
}

int KeyCodeAt(KeyCell cell) {
  return InKeyGrid(cell) ? KeyCodeGrid[cell.Row][cell.Column] : 0;
}

std::vector<KeyCell> LinkedCells(KeyCell cell) {
  std::vector<KeyCell> linked;
  if (const auto *group = GroupOf(cell))
    for (KeyCell other : *group)
      if (other != cell)
        linked.push_back(other);
  return linked;
}

bool IsLinked(KeyCell a, KeyCell b) {
  const auto *group = GroupOf(a);
  return group && std::find(group->begin(), group->end(), b) != group->end();
}

bool IsModifierCell(KeyCell cell) {
  static constexpr KeyCell kModifiers[] = {{0, 4}, {1, 4},  {12, 4}, {13, 4},
                                           {1, 5}, {13, 5}, {2, 5},  {12, 5}};
  return std::find(std::begin(kModifiers), std::end(kModifiers), cell) != std::end(kModifiers);
}

// Example: 190 sits at {10, 4} and {22, 5}, so {10, 4} is returned. Enter, 13, gives {14, 2}.
std::optional<KeyCell> FirstCellOfKey(int keyCode) {
  for (int row = 0; row < kKeyGridRows; ++row)
    for (int column = 0; column < kKeyGridColumns; ++column)
      if (KeyCodeGrid[row][column] == keyCode)
        return KeyCell{column, row};
  return std::nullopt;
}

TKeyBoardMapperMgr::TKeyBoardMapperMgr(std::vector<std::uint32_t> picture, int width, int height)
    : clean_(std::move(picture)), width_(width), height_(height) {
  // A picture shorter than width x height is padded with white and a longer one is cut, so every y
  // * width + x inside the picture indexes a pixel.
  clean_.resize(static_cast<std::size_t>(width_) * height_, 0xFFFFFFFF);
  shown_ = clean_;
}

void TKeyBoardMapperMgr::ResetLayout() {
  // Rows 1 to 5 share the span from Row1Top to BottomY, and 24 columns make 23 steps from LeftX to
  // RightX. With the defaults, RowHeight is 107 / 5 + 1 = 22 and ColWidth is 572 / 23 = 24.
  RowHeight = (BottomY - Row1Top) / 5 + 1;
  ColWidth = (RightX - LeftX) / 23;
  HalfPadX = PadX / 2;
  HalfPadY = PadY / 2;
  CurrentCell.reset();
  RefreshAll();
}

KeyRect TKeyBoardMapperMgr::CellRect(KeyCell cell) const {
  KeyRect rect;
  // Row 0 starts at Row0Top; the other rows step down from Row1Top, and the rect is shifted up and
  // left by the half pad and one or two pixels. With the defaults, cell {4, 1} gives Left 95, Top
  // 27, Right 120, Bottom 50.
  rect.Top = (cell.Row == 0 ? Row0Top : Row1Top + (cell.Row - 1) * RowHeight) - HalfPadY - 1;
  rect.Left = cell.Column * ColWidth + LeftX - HalfPadX - 2;
  rect.Bottom = rect.Top + RowHeight + HalfPadY;
  rect.Right = rect.Left + ColWidth + HalfPadX;
  return rect;
}

KeyRect TKeyBoardMapperMgr::Clip(KeyRect rect) const {
  rect.Left = std::clamp(rect.Left, 0, width_);
  // Right and Bottom are clamped to no less than Left and Top, so a rect wholly outside the
  // picture becomes empty and the loops below do nothing.
  rect.Right = std::clamp(rect.Right, rect.Left, width_);
  rect.Top = std::clamp(rect.Top, 0, height_);
  rect.Bottom = std::clamp(rect.Bottom, rect.Top, height_);
  return rect;
}

void TKeyBoardMapperMgr::Changed() {
  if (OnPictureChanged)
    OnPictureChanged();
}

void TKeyBoardMapperMgr::TintRect(KeyRect rect, std::uint32_t color) {
  rect = Clip(rect);
  for (int y = rect.Top; y < rect.Bottom; ++y)
    for (int x = rect.Left; x < rect.Right; ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * width_ + x;
      // ANDing with the color keeps only the channels the tint sets. Because it starts from the
      // clean pixel, a new tint replaces an older one instead of stacking on it.
      shown_[at] = clean_[at] & color;
    }
  Changed();
}

void TKeyBoardMapperMgr::RestoreRect(KeyRect rect) {
  rect = Clip(rect);
  for (int y = rect.Top; y < rect.Bottom; ++y) {
    const std::size_t from = static_cast<std::size_t>(y) * width_ + rect.Left;
    std::copy(clean_.begin() + from, clean_.begin() + from + (rect.Right - rect.Left), shown_.begin() + from);
  }
  Changed();
}

void TKeyBoardMapperMgr::HighlightKey(KeyCell cell, std::uint32_t color) {
  TintRect(CellRect(cell), color);
  // Function keys are never linked; the row test keeps the top row cheap.
  if (cell.Row != 0)
    for (KeyCell linked : LinkedCells(cell))
      TintRect(CellRect(linked), color);
}

bool TKeyBoardMapperMgr::IsKeyMapped(KeyCell cell) const {
  const int code = KeyCodeAt(cell);
  return code != 0 && IsBound && IsBound(code, ShiftStateIndex(ToggledShift));
}

void TKeyBoardMapperMgr::PaintModifiers() {
  const std::pair<TShiftState, KeyCell> modifiers[] = {{ssCtrl, {1, 5}}, {ssAlt, {2, 5}}, {ssShift, {0, 4}}};
  for (const auto &[modifier, cell] : modifiers) {
    // Only the left Shift cell is named here; HighlightKey carries the tint on to the linked Shift
    // cells.
    if (ToggledShift & modifier)
      HighlightKey(cell, kToggledColor);
    else
      RestoreRect(CellRect(cell));
  }
}

void TKeyBoardMapperMgr::RefreshKey(KeyCell cell) {
  if (KeyCodeAt(cell) == 0)
    return;
  const bool mapped = IsKeyMapped(cell);
  std::vector<KeyCell> cells = LinkedCells(cell);
  cells.insert(cells.begin(), cell);
  for (KeyCell each : cells) {
    if (mapped)
      TintRect(CellRect(each), kMappedColor);
    else
      RestoreRect(CellRect(each));
  }
  // Runs after the bound tint, so a toggled modifier keeps the toggled color.
  if (IsModifierCell(cell))
    PaintModifiers();
}

void TKeyBoardMapperMgr::RefreshAll() {
  for (int row = 0; row < kKeyGridRows; ++row)
    for (int column = 0; column < kKeyGridColumns; ++column)
      RefreshKey({column, row});
}

int TKeyBoardMapperMgr::CurrentKeyCode() const {
  return CurrentCell ? KeyCodeAt(*CurrentCell) : 0;
}

void TKeyBoardMapperMgr::HoverCell(KeyCell cell) {
  // A linked cell is the same key, which stays highlighted.
  if (CurrentCell && !IsLinked(*CurrentCell, cell))
    RefreshKey(*CurrentCell);
  if (KeyCodeAt(cell) != 0)
    HighlightKey(cell, kHoverColor);
  CurrentCell = cell;
  if (OnKeyHover)
    OnKeyHover(KeyCodeAt(cell), ToggledShift);
}

void TKeyBoardMapperMgr::ImageMouseMove(int x, int y) {
  if (ColWidth == 0 || RowHeight == 0)
    return; // no layout yet
  // Integer division truncates toward zero, as the cell arithmetic expects at the right edge.
  const int column = 23 - (RightX - x - LeftX) / ColWidth;
  std::optional<int> row;
  if (y >= Row1Top)
    row = 5 - (BottomY - y - Row0Top) / RowHeight;
  else if (y >= Row0Top && y <= Row0Top + RowHeight)
    row = 0;
  if (!row)
    return;
  const KeyCell cell{column, *row};
  if (CurrentCell && *CurrentCell == cell)
    return;
  if (InKeyGrid(cell))
    HoverCell(cell);
}

void TKeyBoardMapperMgr::ImageMouseLeave() {
  // Cell {1, 0} is a gap, so leaving drops the previous highlight and reports key code 0 to
  // OnKeyHover.
  HoverCell({1, 0});
}

void TKeyBoardMapperMgr::ClickCurrentKey() {
  if (!CurrentCell)
    return;
  const int code = CurrentKeyCode();
  if (code == 16)
    ToggledShift ^= ssShift;
  else if (code == 17)
    ToggledShift ^= ssCtrl;
  else if (code == 18)
    ToggledShift ^= ssAlt;
  // The modifiers are repainted, then every key, because bound tints depend on the toggled state.
  // The click is reported with the new state index, and a gap reports code 0.
  PaintModifiers();
  RefreshAll();
  if (OnKeyClick)
    OnKeyClick(code, ShiftStateIndex(ToggledShift));
}

} // namespace loomway
