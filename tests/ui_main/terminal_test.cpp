// The terminal control on its own: the key table, scroll bars over the stored rows, the view
// that stays put, and glyphs that join across cells.
#include <QScrollBar>
#include <utility>
#include <vector>

#include "support/user_input.h"
#include "terminal/terminal_buffer.h"
#include "terminal/ui/ip_terminal.h"
#include "terminal/ui/qt_canvas.h"
#include "terminal/ui/virtual_keys.h"
#include "terminal/vt100_emulator.h"
#include "window_fixture.h"

namespace loomway::test {
namespace {

// One row of the key table: a Qt key with its modifiers, whether the press is a repeat, and the
// two codes it must give. In the table below the two codes differ only in some keypad rows and in
// the repeat row.
struct KeyCase {
  int qtKey;
  Qt::KeyboardModifiers mods;
  // Only EmulatorKeyCode reads this; VirtualKeyFromQt is given no repeat flag.
  bool repeat;
  int virtualKey;   // what the window's key handler sees
  int emulatorCode; // what the emulator sees
};

TEST(VirtualKeys, QtKeysBecomeVirtualKeys) {
  // In the keypad rows the window sees the code of what the key does (an arrow, Delete, Clear,
  // Enter) while the emulator gets a keypad code. So keypad 8 reaches the emulator as 0x68 with
  // NumLock on or off. The repeat row expects the virtual code with 0x8000 added: 0x28 becomes
  // 0x8028.
  const KeyCase cases[] = {
      {Qt::Key_A, {}, false, 0x41, 0x41},
      {Qt::Key_5, {}, false, 0x35, 0x35},
      {Qt::Key_F5, {}, false, 0x74, 0x74},
      {Qt::Key_Up, {}, false, 0x26, 0x26},                     // arrow block stays
      {Qt::Key_Up, Qt::KeypadModifier, false, 0x26, 0x68},     // keypad 8, NumLock off
      {Qt::Key_8, Qt::KeypadModifier, false, 0x68, 0x68},      // keypad 8, NumLock on
      {Qt::Key_Delete, Qt::KeypadModifier, false, 0x2E, 0x6E}, // keypad point
      {Qt::Key_Clear, Qt::KeypadModifier, false, 0x0C, 0x65},  // keypad 5
      {Qt::Key_Enter, Qt::KeypadModifier, false, 0x0D, 0x2B},  // keypad Enter
      {Qt::Key_Return, {}, false, 0x0D, 0x0D},
      {Qt::Key_Minus, Qt::KeypadModifier, false, 0x6D, 0x6D},
      {Qt::Key_Exclam, Qt::ShiftModifier, false, 0x31, 0x31}, // the key, not the sign
      {Qt::Key_BraceLeft, Qt::ShiftModifier, false, 0xDB, 0xDB},
      {Qt::Key_Down, {}, true, 0x28, 0x8028}, // held key repeats
      {Qt::Key_NumLock, {}, false, 0x90, 0x90},
  };
  for (const KeyCase &c : cases) {
    // The virtual key comes from the Qt key and modifiers alone; the repeat flag only enters at
    // the emulator step.
    const VirtualKey key = VirtualKeyFromQt(c.qtKey, c.mods);
    // The Qt key printed in hex names the failing row.
    EXPECT_EQ(key.code, c.virtualKey) << std::hex << c.qtKey;
    EXPECT_EQ(EmulatorKeyCode(key, c.repeat), c.emulatorCode) << std::hex << c.qtKey;
  }
  // Modifiers map bit by bit, so Shift with Ctrl gives both shift-state flags.
  EXPECT_EQ(ShiftStateFromQt(Qt::ShiftModifier | Qt::ControlModifier), ssShift | ssCtrl);
}

TEST(VirtualKeys, TypedCharactersFollowAPcKeyboard) {
  struct {
    int key;
    Qt::KeyboardModifiers mods;
    QString text;
    // -1 stands for no typed character.
    int typed;
  } cases[] = {
      {Qt::Key_A, {}, "a", 'a'},
      {Qt::Key_Return, {}, "\r", 13},
      {Qt::Key_Return, Qt::ControlModifier, "", 10},
      {Qt::Key_Backspace, {}, "\b", 8},
      {Qt::Key_C, Qt::ControlModifier, "", 3},
      {Qt::Key_Delete, {}, "\x7f", -1},
      {Qt::Key_X, Qt::AltModifier, "x", -1},
      {Qt::Key_Eacute, {}, QString(QChar(0xE9)), 0xE9},
      {Qt::Key_Left, {}, "", -1},
  };
  for (const auto &c : cases) {
    // The result does not come from the event text alone: Ctrl+C and Ctrl+Return carry no text yet
    // give 3 and 10, while Delete carries 0x7f and Alt+X carries x, and both give -1.
    QKeyEvent event(QEvent::KeyPress, c.key, c.mods, c.text);
    EXPECT_EQ(TypedCharFromEvent(event), c.typed) << std::hex << c.key;
  }
}

class TerminalTest : public ::testing::Test {
protected:
  // 25 screen rows over 1000 stored rows give the bar minimum of 1000 - 25 = 975 below zero that
  // the tests expect. The fixed face and size set CharWidth and CharHeight, which SizeFor uses.
  void SetUp() override {
    terminal_.View().SetRows(25);
    terminal_.View().SetScrollbackRows(1000);
    TerminalFont font;
    font.Name = "DejaVu Sans Mono";
    font.Size = 9;
    terminal_.SetFont(font);
    terminal_.show();
    // Sizes and scroll bars are measured only once the window is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&terminal_));
  }
  // Sizes the window for `rows` whole rows and 80 columns (bars included).
  void SizeFor(int rows) {
    // Twice: the first size may take a bar away, which changes the room around the cells.
    for (int pass = 0; pass < 2; ++pass) {
      // The frame and any shown bars: the widget's size less the viewport's.
      const int extraW = terminal_.width() - terminal_.viewport()->width();
      const int extraH = terminal_.height() - terminal_.viewport()->height();
      terminal_.resize(80 * terminal_.View().CharWidth() + extraW,
                       rows * terminal_.View().CharHeight() + extraH);
      // Lets the resize and any bar it adds or removes take effect before the next pass measures
      // again.
      QApplication::processEvents();
    }
  }
  void Show(const std::string &bytes) {
    terminal_.WriteString(bytes);
    // HandleData runs here so the bytes are on the screen when Show returns.
    terminal_.View().HandleData();
  }
  TIpTerminalEx terminal_;
};

TEST_F(TerminalTest, VerticalBarRunsOverTheStoredRows) {
  SizeFor(25);
  QScrollBar *bar = terminal_.verticalScrollBar();
  EXPECT_EQ(terminal_.View().ClientFullRows(), 25);
  // The bar value is the top row's offset from the live screen: 1000 stored rows less 25 shown
  // give -975, and 0 is the live screen.
  EXPECT_EQ(bar->minimum(), -975);
  EXPECT_EQ(bar->maximum(), 0);
  EXPECT_EQ(bar->pageStep(), 25);
  // The thumb at the top gives origin row -974, the bar value plus one, because screen rows count
  // from 1.
  testing::DragThumb(bar, false);
  EXPECT_EQ(terminal_.View().OriginRow(), -974);
}

// A window taller than the screen (the program's default size): the wheel and the thumb go back
// up and down the whole way, and the bottom is the live screen.
TEST_F(TerminalTest, WheelAndThumbReachTheLiveScreenInATallWindow) {
  SizeFor(32);
  QScrollBar *bar = terminal_.verticalScrollBar();
  // Two notches up at three rows each move the origin from 1 to 1 - 6 = -5.
  testing::TurnWheel(terminal_.viewport(), 2); // three rows a notch
  EXPECT_EQ(terminal_.View().OriginRow(), -5);
  EXPECT_LT(bar->value(), bar->maximum());
  testing::TurnWheel(terminal_.viewport(), -1);
  // One notch down: -5 + 3 = -2.
  EXPECT_EQ(terminal_.View().OriginRow(), -2);
  testing::TurnWheel(terminal_.viewport(), -5);
  // Five notches down would pass row 1; the origin stops at 1 and the bar is at its end.
  EXPECT_EQ(terminal_.View().OriginRow(), 1);
  EXPECT_EQ(bar->value(), bar->maximum());

  testing::TurnWheel(terminal_.viewport(), 10);
  // Ten notches up: 1 - 30 = -29.
  EXPECT_EQ(terminal_.View().OriginRow(), -29);
  testing::DragThumb(bar, true);
  EXPECT_EQ(terminal_.View().OriginRow(), 1);
  testing::ClickScrollBarPart(bar, QStyle::SC_ScrollBarSubLine);
  // One line up from the live screen shows row 0, the stored row just above it.
  EXPECT_EQ(terminal_.View().OriginRow(), 0);
  testing::ClickScrollBarPart(bar, QStyle::SC_ScrollBarAddLine);
  EXPECT_EQ(terminal_.View().OriginRow(), 1);
}

TEST_F(TerminalTest, ShortWindowOpensTheScrollbackAtTheTop) {
  // With 10 of the 25 screen rows shown, the bar first spans only the screen: values 0 to 25 - 10
  // = 15, with origin row 1 at the top.
  SizeFor(10);
  QScrollBar *bar = terminal_.verticalScrollBar();
  EXPECT_TRUE(terminal_.View().VertBarShown());
  EXPECT_EQ(bar->minimum(), 0);
  EXPECT_EQ(bar->maximum(), 15);
  EXPECT_EQ(terminal_.View().OriginRow(), 1);
  testing::ClickScrollBarPart(bar, QStyle::SC_ScrollBarSubLine);
  // Going above screen row 1 opens the scrollback; once the events run, the bar reaches down to
  // -975 again.
  EXPECT_TRUE(terminal_.View().Scrollback());
  EXPECT_EQ(terminal_.View().OriginRow(), 0);
  QApplication::processEvents();
  EXPECT_EQ(bar->minimum(), -975);
  // Back down past the screen's first row, the scrollback closes again.
  for (int i = 0; i < 3; ++i)
    testing::ClickScrollBarPart(bar, QStyle::SC_ScrollBarAddLine);
  EXPECT_FALSE(terminal_.View().Scrollback());
  // Three lines down from 0 reach 3, below row 1, so Scrollback() is false again.
  EXPECT_EQ(terminal_.View().OriginRow(), 3);
  // The wheel reaches the last screen row at the window's bottom.
  testing::TurnWheel(terminal_.viewport(), -10);
  // The wheel stops at 25 - 10 + 1 = 16, the origin that puts screen row 25 on the window's last
  // row.
  EXPECT_EQ(terminal_.View().OriginRow(), 16);
  EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(TerminalTest, NarrowWindowGetsAHorizontalBar) {
  SizeFor(25);
  EXPECT_FALSE(terminal_.View().HorzBarShown());
  // The whole widget, frame included, gets 40 cells of width, so at most 40 columns fit.
  terminal_.resize(40 * terminal_.View().CharWidth(), terminal_.height());
  QApplication::processEvents();
  EXPECT_TRUE(terminal_.View().HorzBarShown());
  // The horizontal bar runs over the columns that do not fit; for example, 38 shown columns give a
  // maximum of 42.
  EXPECT_EQ(terminal_.horizontalScrollBar()->maximum(), 80 - terminal_.View().ClientFullCols());
  SizeFor(25);
  EXPECT_FALSE(terminal_.View().HorzBarShown());
}

TEST_F(TerminalTest, ViewStaysInTheScrollbackWhileOutputArrives) {
  SizeFor(25);
  for (int i = 1; i <= 40; ++i)
    Show("line " + std::to_string(i) + "\r\n");
  // The 40 lines leave stored rows above the screen for the two notches to reach.
  testing::TurnWheel(terminal_.viewport(), 2);
  ASSERT_EQ(terminal_.View().OriginRow(), -5);
  Show("more\r\nand more\r\n");
  // New output moves the screen, but the view's origin stays where the wheel left it.
  EXPECT_EQ(terminal_.View().OriginRow(), -5);
}

TEST_F(TerminalTest, TheHostsSwitchTo132ColumnsAndBackIsReported) {
  TIpVT100Emulator vt;
  vt.SetTerminal(&terminal_.View());
  std::vector<std::pair<int, int>> sizes;
  terminal_.View().OnSizeChanged = [&](int columns, int rows) { sizes.emplace_back(columns, rows); };
  // This is the DEC 132-column mode sequence; the rows stay at the 25 set in SetUp.
  Show("\033[?3h");
  Show("\033[?3h"); // no change, nothing to tell
  Show("\033[?3l");
  // The repeated set left the width at 132, so only two changes are reported.
  EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{132, 25}, {80, 25}}));
}

TEST_F(TerminalTest, BytesWrittenFromAnotherThreadArriveInOrder) {
  SizeFor(25);
  std::string expected;
  // The digits 0 to 9 over and over make 200 bytes: two full rows of 80 and 40 cells of a third.
  for (int i = 0; i < 200; ++i)
    expected += std::to_string(i % 10);
  std::thread writer([this] {
    for (int i = 0; i < 200; ++i)
      terminal_.WriteString(std::to_string(i % 10));
  });
  // Joining ensures every WriteString call has returned, but the screen may not show the bytes
  // yet, so the check below waits.
  writer.join();
  auto shown = [this] {
    std::string text;
    for (int row = 1; row <= 5; ++row) {
      // Takes 80 raw cells from each of screen rows 1 to 5, more than the 200 bytes need.
      const auto *chars = reinterpret_cast<const char *>(terminal_.View().Buffer().GetLineCharPtr(row));
      text.append(chars, 80);
    }
    // Leading and trailing blanks are dropped. On an all-blank text, erase clears everything and
    // substr(0, npos + 1) gives an empty string.
    text.erase(0, text.find_first_not_of(' '));
    return text.substr(0, text.find_last_not_of(' ') + 1);
  };
  // Waiting for 200 characters and then comparing them shows that every byte arrived and in the
  // order written.
  ASSERT_TRUE(WaitFor([&] { return shown().size() >= expected.size(); }));
  EXPECT_EQ(shown(), expected);
}

// Box-drawing glyphs are lines of their own, so that they meet across cell borders.
TEST(QtCanvas, LinesJoinAcrossCellsAtAnySize) {
  for (int size : {12, 17, 24, 33}) {
    // Cells are 6/10 of the size wide; for example, size 17 gives w = 10 and h = 17.
    const int w = size * 6 / 10, h = size;
    QImage image(4 * w, 3 * h, QImage::Format_RGB32);
    image.fill(Qt::black);
    TQtCanvas canvas;
    canvas.Begin(&image);
    QFont font("DejaVu Sans Mono");
    font.setPixelSize(size);
    // ┌──┐ over │ and └──┘, as code page 437 bytes.
    canvas.DrawCells(QRect(0, 0, 4 * w, h), font, true, "\xda\xc4\xc4\xbf", w, 0xFFFFFF, 0);
    canvas.DrawCells(QRect(0, h, 4 * w, h), font, true, "\xb3  \xb3", w, 0xFFFFFF, 0);
    canvas.DrawCells(QRect(0, 2 * h, 4 * w, h), font, true, "\xc0\xc4\xc4\xd9", w, 0xFFFFFF, 0);
    canvas.End();
    auto lit = [&](int x, int y) { return image.pixelColor(x, y) == QColor(Qt::white); };
    // The centre of a cell; for size 17 this is x = 5, y = 8.
    const int cy = h / 2, cx = w / 2;
    // The top and bottom rows must be lit without a gap along their centre line, from the first
    // cell's centre to the last one's: x = 5 to 35 for size 17.
    for (int x = cx; x <= 3 * w + cx; ++x)
      ASSERT_TRUE(lit(x, cy) && lit(x, 2 * h + cy)) << "size " << size << " x " << x;
    // The same holds for the left and right columns down the three rows: y = 8 to 42 for size 17.
    for (int y = cy; y <= 2 * h + cy; ++y)
      ASSERT_TRUE(lit(cx, y) && lit(3 * w + cx, y)) << "size " << size << " y " << y;
    // For size 17, h / 14 = 1, so the pixel at x = 3, y = 10 must stay black.
    EXPECT_FALSE(lit(cx - 1 - h / 14, cy + 2)); // nothing left of the corner's vertical arm
  }
}

TEST(QtCanvas, DoubleLinesKeepTheirGap) {
  const int w = 10, h = 20;
  QImage image(2 * w, h, QImage::Format_RGB32);
  image.fill(Qt::black);
  TQtCanvas canvas;
  canvas.Begin(&image);
  canvas.DrawCells(QRect(0, 0, 2 * w, h), QFont("DejaVu Sans Mono"), true, "\xcd\xcd", w, 0xFFFFFF, 0);
  canvas.End();
  int lines = 0;
  // Down column x = w, the border between the two cells, each lit pixel under an unlit one starts
  // a lit run; two runs mean two separate lines crossing the border.
  for (int y = 1; y < h; ++y)
    lines += image.pixelColor(w, y) == QColor(Qt::white) && image.pixelColor(w, y - 1) != QColor(Qt::white);
  EXPECT_EQ(lines, 2);
}

} // namespace
} // namespace loomway::test
