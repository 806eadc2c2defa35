// Window tests: one offscreen application for the program, windows shown and activated as a
// user sees them, and the error display replaced by a recorder.
#pragma once

#include "keymap/ui/key_panel.h"
#include "profiles/panels_fixture.h"
#include "support/user_input.h"
#include "ui_support/window_support.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QTableWidget>
#include <QTest>
#include <QWidget>

namespace loomway::testing {

inline QApplication &Application() {
  static int argc = 1;
  static char name[] = "ui_panels_tests";
  static char *argv[] = {name, nullptr};
  static QApplication *app = new QApplication(argc, argv);
  return *app;
}

// Types into a grid cell as a user does: open the cell's editor, type, press Enter.
inline void TypeIntoCell(QTableWidget *grid, int tableRow, int column, const QString &text) {
  grid->setCurrentCell(tableRow, column);
  grid->editItem(grid->item(tableRow, column));
  // The cell's own editor, whichever window has the focus (a tool window may not take it).
  auto *editor = qobject_cast<QLineEdit *>(grid->indexWidget(grid->model()->index(tableRow, column)));
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  QTest::keyClicks(editor, text);
  QTest::keyClick(editor, Qt::Key_Return);
  QCoreApplication::processEvents(); // the view commits the edit in a queued call
}

// The middle of a key's cell on the keyboard picture.
inline QPoint KeyCentre(const TKeyPanel &panel, KeyCell cell) {
  const KeyRect r = panel.Mapper->CellRect(cell);
  return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
}

// Clicks a key on the picture as a user does: the page is scrolled to show the key if it lies
// below the window's edge, then the pointer moves over it.
inline void ClickKey(TKeyPanel &panel, KeyCell cell) {
  for (QWidget *up = panel.KBIMage->parentWidget(); up; up = up->parentWidget())
    if (auto *area = qobject_cast<QScrollArea *>(up); area && area->widget()) {
      const QPoint at = panel.KBIMage->mapTo(area->widget(), KeyCentre(panel, cell));
      area->ensureVisible(at.x(), at.y(), 40, 40);
      QCoreApplication::processEvents();
    }
  QTest::mouseMove(panel.KBIMage, KeyCentre(panel, cell));
  QTest::mouseClick(panel.KBIMage, Qt::LeftButton, {}, KeyCentre(panel, cell));
}

inline QString Cell(QTableWidget *grid, int tableRow, int column) {
  QTableWidgetItem *item = grid->item(tableRow, column);
  return item ? item->text() : QString();
}

class WindowTest : public PanelsTest {
protected:
  WindowTest() {
    Application();
    ErrorMessageHook = [this](QWidget *, const QString &text) { errors.push_back(text.toStdString()); };
  }
  ~WindowTest() override {
    ErrorMessageHook = [](QWidget *, const QString &) {};
  }

  static void ShowActive(QWidget *window) {
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  }

  std::vector<std::string> errors;
};

} // namespace loomway::testing
