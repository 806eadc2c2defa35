/*
 * Exercises the PinPort decoder window and the Auto Login Actions window on their own. DecoderTest
 * shows the decoder with the focus on the time-stamp mask, then types one key per digit so that
 * each press meets the filter on the first digit of a pair. The expected answers come from
 * PinPortV1Answer and PinPortV2Answer. The actions test adds prompts, edits answers in the grid
 * and checks the pool returned by ActionPoolProfile.
 */
#include "pinport/pinport.h"
#include "pinport/ui/pinport_decoder_form.h"
#include "profiles/ui/action_string_grid.h"
#include "profiles/ui/auto_login_action_form.h"

#include "window_fixture.h"

#include <QAction>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <gmock/gmock.h>

namespace loomway {
namespace {

using testing::Cell;
using ::testing::ElementsAre;
using testing::TypeIntoCell;
using testing::WindowTest;

class DecoderTest : public WindowTest {
protected:
  // TypeStamp sends keys to the mask, so it must hold the focus from the start.
  DecoderTest() {
    ShowActive(&form);
    form.MaskEdit1->setFocus();
  }
  void TypeStamp(const QString &keys, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Sends each character with the same modifiers, so the keypad case uses the same path as the
    // main keys.
    for (QChar c : keys)
      QTest::keyClick(form.MaskEdit1, c.toLatin1(), modifiers);
  }
  // Puts the cursor back at 0, so the next digit lands in the hours.
  void Clear() {
    form.MaskEdit1->clear();
    form.MaskEdit1->setCursorPosition(0);
  }

  TForm1 form;
};

TEST_F(DecoderTest, VersionTwoShowsTheAnswerAndCopiesItWithACarriageReturn) {
  EXPECT_TRUE(form.pp2Radio->isChecked());
  EXPECT_EQ(form.MaskEdit1->displayText(), "  :  :  ");
  const std::string phrase = "open sesame";
  form.ShowWithPhrase(&phrase);
  EXPECT_EQ(form.PhraseEdit->echoMode(), QLineEdit::Password);
  QApplication::clipboard()->setText("before");

  TypeStamp("12345");
  EXPECT_EQ(form.Label2->text(), ""); // five digits: no answer yet
  EXPECT_EQ(QApplication::clipboard()->text(), "before");
  TypeStamp("6");
  // The answer is derived from the formatted stamp and the phrase; the clipboard gets it followed
  // by a carriage return.
  const std::string answer = PinPortV2Answer("12:34:56", phrase);
  ASSERT_EQ(answer.size(), 32u);
  EXPECT_EQ(form.Label2->text().toStdString(), answer);
  EXPECT_EQ(form.Label2->toolTip(), "Key copied to Clipboard");
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), answer + "\r");

  form.ShowWithPhrase(nullptr); // no connection profile: the phrase stays
  EXPECT_EQ(form.PhraseEdit->text(), "open sesame");
}

TEST_F(DecoderTest, VersionOneShowsTheDigitSumAnswerOnlyForAFullStamp) {
  QTest::mouseClick(form.PP1Radio, Qt::LeftButton);
  EXPECT_TRUE(form.PhraseEdit->isHidden());
  EXPECT_TRUE(form.PhraseCaption->isHidden());
  QApplication::clipboard()->setText("kept");
  TypeStamp("12345");
  EXPECT_EQ(form.Label2->text(), "");
  TypeStamp("6");
  // Version 1 shows a number and leaves the clipboard untouched.
  EXPECT_EQ(form.Label2->text(), QString::number(PinPortV1Answer("12:34:56")));
  EXPECT_EQ(QApplication::clipboard()->text(), "kept");
  // Removing a digit makes the stamp incomplete, so the answer clears.
  QTest::keyClick(form.MaskEdit1, Qt::Key_Backspace);
  EXPECT_EQ(form.Label2->text(), "");
  QTest::mouseClick(form.pp2Radio, Qt::LeftButton);
  EXPECT_FALSE(form.PhraseEdit->isHidden());
}

TEST_F(DecoderTest, FirstDigitOfEachPairTakesZeroToFiveFromTheMainKeys) {
  TypeStamp("1");
  TypeStamp("9"); // the second digit of the hours may be anything
  TypeStamp("7"); // refused: first digit of the minutes
  EXPECT_EQ(form.MaskEdit1->displayText(), "19:  :  ");
  TypeStamp("7", Qt::KeypadModifier); // the keypad is not filtered
  EXPECT_EQ(form.MaskEdit1->displayText(), "19:7 :  ");
  Clear();
  TypeStamp("6");
  EXPECT_EQ(form.MaskEdit1->displayText(), "  :  :  ");
  // The stamp reads 59:59 after these four digits; 8 is then refused as the first digit of the
  // seconds, and 0 is taken.
  TypeStamp("5959");
  TypeStamp("8");
  TypeStamp("0");
  EXPECT_EQ(form.MaskEdit1->displayText(), "59:59:0 ");
}

class ActionsWindowTest : public WindowTest {};

TEST_F(ActionsWindowTest, CollectsPromptsEditsAndDropsTheListWhenClosed) {
  TAutoLoginActionForm form;
  EXPECT_EQ(form.windowTitle(), "Auto Login Actions");
  EXPECT_TRUE(form.isHidden());
  // The first prompt added shows the hidden window.
  form.AddToActions("login:");
  EXPECT_TRUE(form.isVisible());
  ShowActive(&form);
  form.AddToActions("Password:");
  TActionStringGrid *grid = form.ActionStringGrid;
  EXPECT_EQ(Cell(grid, 0, 0), "login:");
  EXPECT_EQ(Cell(grid, 1, 0), "Password:");
  TypeIntoCell(grid, 0, 1, "guest<13>");
  EXPECT_EQ(form.ActionPoolProfile()->Value("login:"), "guest<13>");
  // Row 5 has no prompt, so its answer goes nowhere.
  TypeIntoCell(grid, 5, 1, "no see text"); // stores nothing
  EXPECT_THAT(SplitLines(form.ActionPoolProfile()->GetActions()),
              ElementsAre("login:=guest<13>", "Password:="));

  grid->setCurrentCell(1, 0);
  form.Delete1->trigger();
  EXPECT_THAT(SplitLines(form.ActionPoolProfile()->GetActions()), ElementsAre("login:=guest<13>"));
  EXPECT_EQ(Cell(grid, 1, 0), "");
  EXPECT_EQ(form.PopupMenu1->actions().size(), 2);
  EXPECT_EQ(form.ClearAll1->text(), "&Clear All");
  form.ClearAll1->trigger();
  EXPECT_EQ(Cell(grid, 0, 0), "");

  form.AddToActions("menu>");
  // Closing drops the pool, and the next prompt starts a new one with only itself.
  form.close();
  EXPECT_TRUE(form.isHidden());
  EXPECT_EQ(form.ActionPoolProfile(), nullptr);
  form.AddToActions("again>");
  EXPECT_THAT(SplitLines(form.ActionPoolProfile()->GetActions()), ElementsAre("again>="));
  EXPECT_TRUE(errors.empty());
}

} // namespace
} // namespace loomway
