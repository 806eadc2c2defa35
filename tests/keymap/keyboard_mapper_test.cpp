#include "keymap/keyboard_mapper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace loomway {
namespace {

using ::testing::ElementsAre;

// A picture whose key faces are white and whose lettering is a black pixel in each cell centre,
// enough to see tints and restores.
class MapperTest : public ::testing::Test {
protected:
  MapperTest() : mapper(Picture(), kKeyPictureWidth, kKeyPictureHeight) {
    mapper.IsBound = [this](int code, int state) { return bound.count({code, state}) > 0; };
    mapper.OnKeyHover = [this](int code, TShiftState modifiers) { hovers.push_back({code, int(modifiers)}); };
    mapper.OnKeyClick = [this](int code, int state) { clicks.push_back({code, state}); };
    mapper.ResetLayout();
  }

  static std::vector<std::uint32_t> Picture() {
    std::vector<std::uint32_t> pixels(kKeyPictureWidth * kKeyPictureHeight, 0xFFFFFFFF);
    pixels[0] = 0xFF000000;
    return pixels;
  }
  std::uint32_t CentreOf(KeyCell cell) const {
    const KeyRect r = mapper.CellRect(cell);
    return mapper.Picture()[((r.Top + r.Bottom) / 2) * kKeyPictureWidth + (r.Left + r.Right) / 2];
  }
  void MoveTo(KeyCell cell) {
    const KeyRect r = mapper.CellRect(cell);
    mapper.ImageMouseMove((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  }

  std::set<std::pair<int, int>> bound;
  std::vector<std::pair<int, int>> hovers;
  std::vector<std::pair<int, int>> clicks;
  TKeyBoardMapperMgr mapper;
};

TEST_F(MapperTest, LayoutFollowsTheConstants) {
  EXPECT_EQ(mapper.RowHeight, 22);
  EXPECT_EQ(mapper.ColWidth, 24);
  EXPECT_EQ(mapper.HalfPadX, 1);
  EXPECT_EQ(mapper.HalfPadY, 1);
  const std::pair<KeyCell, KeyRect> cases[] = {
      {{0, 0}, {-1, 0, 24, 23}},    {{23, 0}, {551, 0, 576, 23}},    {{0, 1}, {-1, 27, 24, 50}},
      {{5, 3}, {119, 71, 144, 94}}, {{23, 5}, {551, 115, 576, 138}},
  };
  for (const auto &[cell, rect] : cases)
    EXPECT_EQ(mapper.CellRect(cell), rect) << cell.Column << "," << cell.Row;
}

TEST_F(MapperTest, MouseFindsTheCellUnderIt) {
  struct Case {
    int x, y;
    int code; // hovered key code, -1 when no hover happens
  };
  const Case cases[] = {
      {10, 10, 27},    // Esc
      {60, 10, 112},   // F1
      {10, 24, 27},    // the last pixel row of the top row
      {10, 26, -1},    // between the top row and the main block
      {10, 30, 192},   // `
      {540, 125, 190}, // keypad decimal point is the full stop key
      {560, 125, 13},  // keypad Enter
      {130, 125, 32},  // Space
      {576, 60, 107},  // keypad + at the right edge
  };
  for (const Case &c : cases) {
    hovers.clear();
    mapper.CurrentCell.reset();
    mapper.ImageMouseMove(c.x, c.y);
    if (c.code < 0)
      EXPECT_TRUE(hovers.empty()) << c.x << "," << c.y;
    else
      EXPECT_THAT(hovers, ElementsAre(std::pair{c.code, 0})) << c.x << "," << c.y;
  }
}

TEST_F(MapperTest, HoverTintsTheKeyAndItsLinkedCellsAndMovingOnRestoresThem) {
  MoveTo({14, 2}); // main Enter
  for (KeyCell cell : {KeyCell{14, 2}, KeyCell{13, 3}, KeyCell{14, 3}, KeyCell{23, 4}, KeyCell{23, 5}})
    EXPECT_EQ(CentreOf(cell), kHoverColor);
  EXPECT_EQ(CentreOf({12, 2}), 0xFFFFFFFF);
  MoveTo({2, 2}); // Q
  EXPECT_EQ(CentreOf({23, 5}), 0xFFFFFFFF);
  EXPECT_EQ(CentreOf({2, 2}), kHoverColor);
  mapper.ImageMouseLeave();
  EXPECT_EQ(CentreOf({2, 2}), 0xFFFFFFFF);
  EXPECT_EQ(mapper.CurrentKeyCode(), 0);
}

TEST_F(MapperTest, TintIsABitwiseAndWithTheCleanPicture) {
  mapper.TintRect({0, 0, 2, 1}, 0xFF00FF00);
  EXPECT_EQ(mapper.Picture()[0], 0xFF000000); // black lettering stays black
  EXPECT_EQ(mapper.Picture()[1], 0xFF00FF00);
  mapper.TintRect({0, 0, 2, 1}, 0xFF0000FF); // a second tint starts from the clean picture
  EXPECT_EQ(mapper.Picture()[1], 0xFF0000FF);
  mapper.RestoreRect({-5, -5, 600, 600}); // clipped to the picture
  EXPECT_EQ(mapper.Picture(), mapper.CleanPicture());
}

TEST_F(MapperTest, BoundKeysShowForTheToggledModifiers) {
  bound = {{116, 0}, {65, ShiftStateIndex(ssShift)}};
  mapper.RefreshAll();
  EXPECT_EQ(CentreOf({6, 0}), kMappedColor); // F5
  EXPECT_EQ(CentreOf({2, 3}), 0xFFFFFFFF);   // A

  MoveTo({0, 4}); // left Shift
  mapper.ClickCurrentKey();
  EXPECT_THAT(clicks, ElementsAre(std::pair{16, ShiftStateIndex(ssShift)}));
  EXPECT_EQ(CentreOf({6, 0}), 0xFFFFFFFF);
  EXPECT_EQ(CentreOf({2, 3}), kMappedColor);
  for (KeyCell shift : {KeyCell{0, 4}, KeyCell{1, 4}, KeyCell{12, 4}, KeyCell{13, 4}})
    EXPECT_EQ(CentreOf(shift), kToggledColor);

  MoveTo({1, 5}); // Ctrl joins Shift
  mapper.ClickCurrentKey();
  EXPECT_EQ(clicks.back(), (std::pair{17, ShiftStateIndex(ssShift | ssCtrl)}));
  EXPECT_EQ(CentreOf({13, 5}), kToggledColor);
  MoveTo({0, 4});
  mapper.ClickCurrentKey();
  MoveTo({13, 5});
  mapper.ClickCurrentKey();
  EXPECT_EQ(mapper.ToggledShift, 0u);
  EXPECT_EQ(CentreOf({6, 0}), kMappedColor);
  EXPECT_EQ(CentreOf({0, 4}), 0xFFFFFFFF);

  // Hover reports the toggled modifiers with the key; a reset keeps them.
  MoveTo({12, 5});
  mapper.ClickCurrentKey();
  mapper.ResetLayout();
  EXPECT_FALSE(mapper.CurrentCell.has_value());
  hovers.clear();
  MoveTo({2, 2});
  EXPECT_THAT(hovers, ElementsAre(std::pair{81, int(ssAlt)}));
}

TEST(KeyCodeGridTest, FirstCellAndLinks) {
  EXPECT_EQ(FirstCellOfKey(13), (KeyCell{14, 2}));
  EXPECT_EQ(FirstCellOfKey(190), (KeyCell{10, 4}));
  EXPECT_FALSE(FirstCellOfKey(124).has_value()); // F13 has no cell
  EXPECT_EQ(LinkedCells({7, 5}).size(), 4u);
  EXPECT_TRUE(LinkedCells({2, 2}).empty());
  EXPECT_TRUE(IsModifierCell({12, 5}));
  EXPECT_FALSE(IsModifierCell({14, 4}));
  EXPECT_EQ(KeyCodeAt({24, 0}), 0);
}

} // namespace
} // namespace loomway
