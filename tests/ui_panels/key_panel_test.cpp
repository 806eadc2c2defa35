/*
 * Drives a shown TKeyPanel with real mouse and key events and checks the results in three places:
 * the edited table, the live table, and the colours painted on the keyboard picture. The fixture
 * points the panel's hooks at its own fields, so a test picks the file a dialog returns and
 * whether a live table exists. Errors reach the recorder that WindowTest installs.
 */
#include "keymap/ui/key_panel.h"

#include "window_fixture.h"

#include <QLineEdit>
#include <QPushButton>
#include <gmock/gmock.h>

namespace loomway {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::WindowTest;

class KeyPanelTest : public WindowTest {
protected:
  // CreateMapper runs last, after the window is shown and active; CentreOf and ShownAt go through
  // panel.Mapper, so they need it to exist.
  KeyPanelTest() : panel(table) {
    // While liveOn is false there is no live table, so an import can only reach table.
    panel.LiveKeyMapTable = [this] { return liveOn ? &live : nullptr; };
    // The dialog returns whatever name the test set; an empty openName stands for a cancelled
    // dialog.
    panel.OpenKeySettingsDialog = [this](QWidget *) { return QString::fromStdString(openName); };
    panel.SaveKeySettingsDialog = [this](QWidget *) { return QString::fromStdString(saveName); };
    ShowActive(&panel);
    panel.CreateMapper();
  }
  QPoint CentreOf(KeyCell cell) const { return testing::KeyCentre(panel, cell); }
  // Reads one pixel of the rendered picture, 6 pixels below the cell's centre, for comparison with
  // the panel's colour constants.
  QRgb ShownAt(KeyCell cell) const { return panel.KBIMage->Shown().pixel(CentreOf(cell) + QPoint(0, 6)); }

  TKeyMapTable table;
  TKeyMapTable live;
  bool liveOn = false;
  std::string openName, saveName;
  // Declared after table, so table is already built when the constructor passes it to panel
  // (members are built in declaration order).
  TKeyPanel panel;
};

TEST_F(KeyPanelTest, ImportKeepsKeyMapLinesAndExportWritesThemBack) {
  WriteFile("keys.txt", "KEYMAP_EX-F5=#$027[15~\r\nnot a key line\r\nkeymap_ex-Shift+A=abc\r\n"
                        "KEYMAP_EX-NoSuchKey=x\r\nKEYMAP_EX-Ctrl+F12=#$1x9\r\n");
  // This binding is gone after the import, so an import replaces the whole table rather than
  // adding to it.
  table.At(66, 0) = "dropped by the import";
  openName = PathOf("keys.txt");
  QTest::mouseClick(panel.Button3, Qt::LeftButton);
  EXPECT_EQ(table.At(116, 0), "\x1b[15~");
  EXPECT_EQ(table.At(65, ShiftStateIndex(ssShift)), "abc");
  EXPECT_EQ(table.At(123, ShiftStateIndex(ssCtrl)), "?");
  EXPECT_EQ(table.At(66, 0), "");
  EXPECT_EQ(live.At(116, 0), ""); // not the connection's profile
  EXPECT_EQ(ShownAt({6, 0}), kMappedColor & 0xFFFFFFFF);

  saveName = PathOf("out.txt");
  QTest::mouseClick(panel.Button4, Qt::LeftButton);
  // The export writes only the three bound keys, in this order and not in the file's, each F5
  // value in the file's written form.
  EXPECT_THAT(FileLines("out.txt"),
              ElementsAre("KEYMAP_EX-Shift+A=abc", "KEYMAP_EX-F5=#$027[15#$126", "KEYMAP_EX-Ctrl+F12=?"));
  EXPECT_EQ(panel.Button4->toolTip(), "Export Key Settings");

  // With a live table present, the same import also reaches it.
  liveOn = true;
  QTest::mouseClick(panel.Button3, Qt::LeftButton);
  EXPECT_EQ(live.At(116, 0), "\x1b[15~");

  openName = PathOf("missing.txt");
  QTest::mouseClick(panel.Button3, Qt::LeftButton);
  saveName = PathOf("no such folder/out.txt");
  QTest::mouseClick(panel.Button4, Qt::LeftButton);
  // Each failure is reported once and names its path.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_THAT(errors[0], HasSubstr("missing.txt"));
  EXPECT_THAT(errors[1], HasSubstr("no such folder/out.txt"));
  EXPECT_EQ(table.At(116, 0), "\x1b[15~"); // a failed import changes nothing

  openName.clear(); // a cancelled dialog does nothing
  QTest::mouseClick(panel.Button3, Qt::LeftButton);
  EXPECT_EQ(errors.size(), 2u);
}

TEST_F(KeyPanelTest, PressingAKeyNamesItAndFindsItOnThePicture) {
  table.At(116, 0) = "\x1b[15~";
  panel.KeyEdit->setFocus();
  QTest::keyClick(panel.KeyEdit, Qt::Key_F5);
  EXPECT_EQ(panel.KeyEdit->text(), "F5");
  EXPECT_EQ(panel.KeySequenceEdit->text(), "<ESC>[15~");
  // The pressed key's cell shows the hover mark.
  EXPECT_EQ(ShownAt({6, 0}), kHoverColor);

  QTest::keyClick(panel.KeyEdit, Qt::Key_A, Qt::ShiftModifier | Qt::ControlModifier);
  EXPECT_EQ(panel.KeyEdit->text(), "Shift+Ctrl+A");
  EXPECT_EQ(ShownAt({2, 3}), kHoverColor);
  // The previous cell still has a binding, so it goes back to kMappedColor and not to an unbound
  // look.
  EXPECT_EQ(ShownAt({6, 0}), kMappedColor); // back to its resting look

  QTest::keyClick(panel.KeyEdit, Qt::Key_F13); // no cell: the mark stays where it was
  EXPECT_EQ(panel.KeyEdit->text(), "F13");
  EXPECT_EQ(ShownAt({2, 3}), kHoverColor);

  // Hovering does not overwrite the box while it has the focus.
  QTest::mouseMove(panel.KBIMage, CentreOf({6, 0}));
  EXPECT_EQ(panel.KeyEdit->text(), "F13");
}

TEST_F(KeyPanelTest, ClickedKeyTakesTheTypedSequenceAndModifiersOnlySelect) {
  liveOn = true;
  panel.Button3->setFocus(); // the key box shows hovered keys only while it has no focus
  // Shift on the picture: selects Shift for editing without moving the focus.
  QTest::mouseMove(panel.KBIMage, CentreOf({0, 4}));
  // Clicking Shift makes Shift the modifier for editing; cell {12, 4} also shows kToggledColor.
  QTest::mouseClick(panel.KBIMage, Qt::LeftButton, {}, CentreOf({0, 4}));
  EXPECT_FALSE(panel.KeySequenceEdit->hasFocus());
  EXPECT_EQ(ShownAt({12, 4}), kToggledColor);

  QTest::mouseMove(panel.KBIMage, CentreOf({2, 3}));
  EXPECT_EQ(panel.KeyEdit->text(), "Shift+A");
  // A key clicked while a modifier is selected puts the focus in the sequence box.
  QTest::mouseClick(panel.KBIMage, Qt::LeftButton, {}, CentreOf({2, 3}));
  ASSERT_TRUE(panel.KeySequenceEdit->hasFocus());
  QTest::mouseMove(panel.KBIMage, CentreOf({3, 3})); // the picture is off while typing
  EXPECT_EQ(panel.KeyEdit->text(), "Shift+A");
  // The typed text is stored as the bytes below, in both tables.
  QTest::keyClicks(panel.KeySequenceEdit, "Ctrl+X<CR>");
  const std::string bytes = "C+X\r";
  EXPECT_EQ(table.At(65, ShiftStateIndex(ssShift)), bytes);
  EXPECT_EQ(live.At(65, ShiftStateIndex(ssShift)), bytes);

  panel.KeyEdit->setFocus(); // leaving the box ends the edit and repaints the bound keys
  EXPECT_TRUE(panel.KBIMage->isEnabled());
  EXPECT_EQ(ShownAt({2, 3}), kMappedColor);
  // With no key selected, text typed into the sequence box is not stored.
  QTest::keyClicks(panel.KeySequenceEdit, "zz"); // no key selected: nothing stored
  EXPECT_EQ(table.At(65, ShiftStateIndex(ssShift)), bytes);
}

} // namespace
} // namespace loomway
