/*
 * Builds the dialog that edits the editor command. It holds a line edit with the current command,
 * which shows the default editor as a placeholder, a Browse button that can fill that line, and
 * OK/Cancel. The caller reads Command after exec returns Accepted. Command trims the text, so a
 * command of only blanks counts as empty.
 */
#include "app/ui/editor_command_dialog.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace loomway {

TEditorCommandDialog::TEditorCommandDialog(const QString &command, const QString &defaultEditor,
                                           QWidget *parent)
    : QDialog(parent) {
  setObjectName("EditorCommandDialog");
  setWindowTitle("Editor Command");
  auto *grid = new QGridLayout(this);
  auto *label = new QLabel("&Editor command:", this);
  CommandEdit = new QLineEdit(command, this);
  CommandEdit->setObjectName("CommandEdit");
  CommandEdit->setPlaceholderText(defaultEditor);
  CommandEdit->setMinimumWidth(360);
  label->setBuddy(CommandEdit);
  BrowseButton = new QPushButton("&Browse...", this);
  // Keeps Browse from becoming the default button, so Enter accepts the dialog instead of opening
  // the file browser.
  BrowseButton->setAutoDefault(false);
  auto *help = new QLabel(QString("The program that \"Launch Editor\" starts, with path=<data folder> as its "
                                  "argument. A name without a folder is looked for in PATH. Leave it empty "
                                  "for %1.")
                              .arg(defaultEditor),
                          this);
  help->setWordWrap(true);
  Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  grid->addWidget(label, 0, 0);
  grid->addWidget(CommandEdit, 0, 1);
  grid->addWidget(BrowseButton, 0, 2);
  // The help text spans all three columns under the command row, and the buttons do the same on
  // the row below.
  grid->addWidget(help, 1, 0, 1, 3);
  grid->addWidget(Buttons, 2, 0, 1, 3);
  connect(BrowseButton, &QPushButton::clicked, this, &TEditorCommandDialog::BrowseButtonClick);
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QString TEditorCommandDialog::Command() const {
  return CommandEdit->text().trimmed();
}

void TEditorCommandDialog::BrowseButtonClick() {
  // With no command typed, the browser starts in the default editor's folder. For a bare name such
  // as "vi", QFileInfo gives "." as the path, which is the working directory.
  const QString current = Command().isEmpty() ? CommandEdit->placeholderText() : Command();
  const QString chosen = QFileDialog::getOpenFileName(this, "Editor Command", QFileInfo(current).path());
  // A cancelled browse returns an empty string and leaves the typed command as it was.
  if (!chosen.isEmpty())
    CommandEdit->setText(chosen);
}

} // namespace loomway
