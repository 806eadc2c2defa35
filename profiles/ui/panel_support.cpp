/*
 * Holds the error sink RunHandler uses and the guard itself; only std::exception is caught and
 * shown, and any other exception passes through.
 */
#include "profiles/ui/panel_support.h"

#include <QMessageBox>
#include <exception>

namespace loomway {

std::function<void(QWidget *, const QString &)> PanelErrorDisplay = [](QWidget *parent, const QString &text) {
  QMessageBox::critical(parent, QStringLiteral("Loomway"), text);
};

void RunHandler(QWidget *parent, const std::function<void()> &handler) {
  try {
    handler();
  } catch (const std::exception &error) {
    PanelErrorDisplay(parent, QString::fromLocal8Bit(error.what()));
  }
}

} // namespace loomway
