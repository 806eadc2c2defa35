// "Editor Command": the preference naming the program "Launch &Editor" starts.
#pragma once

#include <QDialog>

class QDialogButtonBox;
class QLineEdit;
class QPushButton;

namespace loomway {

class TEditorCommandDialog : public QDialog {
  Q_OBJECT
public:
  // `command` is the current preference; `defaultEditor` is what an empty one starts.
  TEditorCommandDialog(const QString &command, const QString &defaultEditor, QWidget *parent = nullptr);
  // The command as typed, without surrounding blanks.
  QString Command() const;

  QLineEdit *CommandEdit = nullptr;
  QPushButton *BrowseButton = nullptr;
  QDialogButtonBox *Buttons = nullptr;

private:
  void BrowseButtonClick();
};

} // namespace loomway
