/*
 * Builds the "Auto Login Actions" tool window around a TActionStringGrid and a TActionPool. Every
 * menu choice, cell edit, resize and close goes to Pool first, and the grid is then redrawn from
 * Pool.Grid, so the pool is the only holder of the pairs and the grid only shows them. Deleting
 * copies the grid's selected row into Pool.Grid.Row before the pool acts, and AddToActions also
 * brings the window forward with the focus on the list.
 */
#include "profiles/ui/auto_login_action_form.h"

#include "profiles/ui/action_string_grid.h"
#include "ui_support/window_support.h"

#include <QCloseEvent>
#include <QMenu>
#include <QVBoxLayout>

namespace loomway {

// Qt::Tool makes this a tool window over its parent instead of a top-level window of its own.
TAutoLoginActionForm::TAutoLoginActionForm(QWidget *parent) : QWidget(parent, Qt::Tool) {
  setWindowTitle(QStringLiteral("Auto Login Actions"));
  setFont(QFont(QStringLiteral("Tahoma")));
  resize(383, 236);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  ActionStringGrid = new TActionStringGrid(this);
  ActionStringGrid->setObjectName("ActionStringGrid");
  layout->addWidget(ActionStringGrid);

  PopupMenu1 = new QMenu(this);
  Delete1 = PopupMenu1->addAction(QStringLiteral("&Delete Entry"));
  ClearAll1 = PopupMenu1->addAction(QStringLiteral("&Clear All"));
  ActionStringGrid->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ActionStringGrid, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &at) { PopupMenu1->popup(ActionStringGrid->viewport()->mapToGlobal(at)); });
  connect(Delete1, &QAction::triggered, this, [this] { RunHandler(this, [this] { Delete1Click(); }); });
  connect(ClearAll1, &QAction::triggered, this, [this] { RunHandler(this, [this] { ClearAll1Click(); }); });
  ActionStringGrid->OnSetEditText = [this](int column, int row, const std::string &text) {
    RunHandler(this, [&] { Pool.ActionStringGridSetEditText(column, row, text); });
  };
  // Fills the grid at once, so the header shows before any pair is added.
  FormResize();
}

void TAutoLoginActionForm::FormResize() {
  Pool.FormResize();
  ActionStringGrid->ShowGrid(Pool.Grid);
}

void TAutoLoginActionForm::Delete1Click() {
  // The pool deletes the row it holds, so the grid's current selection (1 when none) has to reach
  // it first.
  Pool.Grid.Row = ActionStringGrid->SelectedRow();
  Pool.DeleteSelected();
  ActionStringGrid->ShowGrid(Pool.Grid);
}

void TAutoLoginActionForm::ClearAll1Click() {
  Pool.ClearAll();
  ActionStringGrid->ShowGrid(Pool.Grid);
}

void TAutoLoginActionForm::AddToActions(const std::string &selection) {
  Pool.AddToActions(selection);
  ActionStringGrid->ShowGrid(Pool.Grid);
  show();
  raise();
  // Typing goes to the list at once, never to the terminal behind.
  activateWindow();
  ActionStringGrid->setFocus(Qt::ActiveWindowFocusReason);
}

void TAutoLoginActionForm::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  RunHandler(this, [this] { FormResize(); });
}

void TAutoLoginActionForm::closeEvent(QCloseEvent *event) {
  // Closing only hides the window, and drops the collected pairs with it.
  Pool.FormClose();
  // Redraws from the pool after FormClose, so the window shows what FormClose left when it next
  // appears.
  FormResize();
  event->accept();
}

} // namespace loomway
