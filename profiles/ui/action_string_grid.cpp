/*
 * Shows a TActionGrid model in a two-column table and passes the user's cell edits back through
 * OnSetEditText. ShowGrid copies every cell from the model while filling_ is set, so that its own
 * setText calls, which also raise itemChanged, are not reported as user edits. Table rows are the
 * model's rows less one, because model row 0 holds the header labels; SelectedRow, SelectRow and
 * the itemChanged handler convert between the two numberings. Column widths are refitted after
 * every fill and every resize.
 */
#include "profiles/ui/action_string_grid.h"

#include "ui_support/window_support.h"

#include <QHeaderView>

namespace loomway {

TActionStringGrid::TActionStringGrid(QWidget *parent) : QTableWidget(parent) {
  setColumnCount(2);
  verticalHeader()->hide();
  verticalHeader()->setDefaultSectionSize(20);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // A click only selects, also on the selected cell; a double click, F2 or typing edits.
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  connect(this, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
    if (filling_ || !OnSetEditText)
      return;
    // Table row 0 is model row 1, the first row under the header, so the reported row is one more
    // than the table's.
    OnSetEditText(item->column(), item->row() + 1, Bytes(item->text()));
  });
}

void TActionStringGrid::ShowGrid(const TActionGrid &grid) {
  // Must stay set until SelectRow has run, since setItem, setText and the header labels all raise
  // itemChanged while the model is copied in.
  filling_ = true;
  // A model of 4 rows gives 3 table rows: Cells[0] supplies only the header labels.
  const int rows = grid.RowCount() - 1;
  setRowCount(rows);
  setHorizontalHeaderLabels({Latin1(grid.Cells[0][0]), Latin1(grid.Cells[0][1])});
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < 2; ++column) {
      const QString text = Latin1(grid.Cells[row + 1][column]);
      // Existing items are reused for rows that setRowCount kept; only new rows get new items.
      if (QTableWidgetItem *cell = item(row, column))
        cell->setText(text);
      else
        setItem(row, column, new QTableWidgetItem(text));
    }
  SelectRow(grid.Row);
  filling_ = false;
  FitActionColumns();
}

int TActionStringGrid::SelectedRow() const {
  // With no current row the answer is 1, so a button acting on the selected row uses the first
  // row; table row 2 answers 3.
  return currentRow() < 0 ? 1 : currentRow() + 1;
}

void TActionStringGrid::SelectRow(int row) {
  // Row 0 (the header) or a row past the end leaves the selection as it is; the current column is
  // kept, column 0 when there is none.
  if (row >= 1 && row - 1 < rowCount())
    setCurrentCell(row - 1, currentColumn() < 0 ? 0 : currentColumn());
}

void TActionStringGrid::FitActionColumns() {
  const int width = ActionColumnWidth(viewport()->width());
  // A width of zero or less leaves both columns as they were.
  if (width <= 0)
    return;
  setColumnWidth(0, width);
  setColumnWidth(1, width);
}

void TActionStringGrid::resizeEvent(QResizeEvent *event) {
  // The base class runs first, so the viewport width read by FitActionColumns is the new one.
  QTableWidget::resizeEvent(event);
  FitActionColumns();
}

} // namespace loomway
