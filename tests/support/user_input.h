// What a user does to a shown window, done through the same events: a list opened and its item
// clicked where it is drawn, a menu item clicked from the menu bar, a tab clicked, a scroll bar's
// parts clicked or dragged, the mouse wheel turned. Waits hold only guarded pointers, so a window
// that closes meanwhile ends the wait instead of the test.
#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QWheelEvent>
#include <cstdlib>
#include <gtest/gtest.h>
#include <ostream>

// Failures show texts as text, not as a dump of their characters.
inline void PrintTo(const QString &text, std::ostream *os) {
  *os << '"' << text.toStdString() << '"';
}

namespace loomway::testing {

// Opens the box's list with a click on its arrow (the right end, editable or not).
inline void OpenList(QComboBox *combo) {
  QTest::mouseClick(combo, Qt::LeftButton, {}, QPoint(combo->width() - 6, combo->height() / 2));
  QPointer<QAbstractItemView> view = combo->view();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view || view->isVisible(); }));
  ASSERT_TRUE(view);
}

// Opens the box's list and clicks the item that shows `text`.
inline void ChooseFromList(QComboBox *combo, const QString &text) {
  const int index = combo->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
  ASSERT_GE(index, 0) << text.toStdString();
  ASSERT_NO_FATAL_FAILURE(OpenList(combo));
  QPointer<QAbstractItemView> view = combo->view();
  const QModelIndex item = combo->model()->index(index, combo->modelColumn(), combo->rootModelIndex());
  view->scrollTo(item);
  const QPoint at = view->visualRect(item).center();
  // The list takes a release that comes too soon after it opened for the end of the click that
  // opened it, and ignores it.
  QTest::qWait(QApplication::doubleClickInterval() + 20);
  QTest::mouseMove(view->viewport(), at);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view || !view->isVisible(); }));
}

// Clicks into a widget, which takes the focus as it does for a user.
inline void ClickInto(QWidget *widget) {
  QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() / 2, widget->height() / 2));
}

// Clicks into a line edit and types over all it holds.
template <typename Edit> void TypeOver(Edit *edit, const QString &text) {
  ClickInto(edit);
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(edit, text);
}

// Opens the menu that holds `item` from the menu bar and clicks the item. An item that opens a
// modal dialog returns only when the dialog has closed.
inline void ClickMenuItem(QMenuBar *bar, QAction *item) {
  QAction *title = nullptr;
  for (QAction *action : bar->actions())
    if (action->menu() && action->menu()->actions().contains(item))
      title = action;
  ASSERT_NE(title, nullptr) << item->text().toStdString();
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(title).center());
  QPointer<QMenu> menu = title->menu();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !menu || menu->isVisible(); }));
  ASSERT_TRUE(menu);
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
}

inline void ClickTab(QTabWidget *tabs, QWidget *page) {
  QTabBar *bar = tabs->tabBar();
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tabs->indexOf(page)).center());
}

// Where a part of the scroll bar (arrow, thumb) is drawn now.
inline QRect ScrollBarPart(QScrollBar *bar, QStyle::SubControl part) {
  QStyleOptionSlider option;
  option.initFrom(bar);
  option.subControls = QStyle::SC_All;
  option.orientation = bar->orientation();
  if (bar->orientation() == Qt::Horizontal)
    option.state |= QStyle::State_Horizontal;
  option.minimum = bar->minimum();
  option.maximum = bar->maximum();
  option.sliderPosition = bar->sliderPosition();
  option.sliderValue = bar->value();
  option.singleStep = bar->singleStep();
  option.pageStep = bar->pageStep();
  option.upsideDown = bar->invertedAppearance();
  return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar);
}

inline void ClickScrollBarPart(QScrollBar *bar, QStyle::SubControl part) {
  QTest::mouseClick(bar, Qt::LeftButton, {}, ScrollBarPart(bar, part).center());
}

// Drags the thumb of a vertical bar to the top or the bottom end of its groove.
inline void DragThumb(QScrollBar *bar, bool toBottom) {
  const QPoint from = ScrollBarPart(bar, QStyle::SC_ScrollBarSlider).center();
  const QRect groove = ScrollBarPart(bar, QStyle::SC_ScrollBarGroove);
  const QPoint to(from.x(), toBottom ? groove.bottom() + 20 : groove.top() - 20);
  QTest::mousePress(bar, Qt::LeftButton, {}, from);
  QTest::mouseMove(bar, QPoint(from.x(), (from.y() + to.y()) / 2));
  QTest::mouseMove(bar, to);
  QTest::mouseRelease(bar, Qt::LeftButton, {}, to);
}

// Turns the mouse wheel over a widget by whole notches, positive away from the user (up). Each
// notch is an event of its own (120 eighths of a degree), as a wheel sends them.
inline void TurnWheel(QWidget *widget, int notches) {
  const QPoint at(widget->width() / 2, widget->height() / 2);
  for (int i = 0; i < std::abs(notches); ++i) {
    QWheelEvent wheel(at, widget->mapToGlobal(at), QPoint(), QPoint(0, notches > 0 ? 120 : -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &wheel);
  }
}

} // namespace loomway::testing
