// The two-column grid of expect/send pairs shown by the Connections tab and the Auto Login
// Actions window. It mirrors a TActionGrid: row 0 of the model is the header, row r the table
// row r - 1, and the selected row follows the model's Row.
#pragma once

#include "profiles/connections_editor.h"

#include <QTableWidget>
#include <functional>

namespace loomway {

class TActionStringGrid : public QTableWidget {
  Q_OBJECT
public:
  explicit TActionStringGrid(QWidget *parent = nullptr);

  // Shows every cell of the model and selects its Row.
  void ShowGrid(const TActionGrid &grid);
  // The selected row in model numbering (1 for the first row under the header).
  int SelectedRow() const;
  void SelectRow(int row);
  // Both columns get half of the client width less 4.
  void FitActionColumns();
  // The user changed a cell: column, model row, new text.
  std::function<void(int column, int row, const std::string &text)> OnSetEditText;

protected:
  void resizeEvent(QResizeEvent *event) override;

private:
  bool filling_ = false;
};

} // namespace loomway
