/*
 * Routes every error display through one function, which a set hook replaces, and runs handlers so
 * any exception becomes such a display.
 */
#include "ui_support/window_support.h"

#include <QApplication>
#include <QMessageBox>
#include <exception>

namespace loomway {

std::function<void(QWidget *, const QString &)> ErrorMessageHook;

void ShowErrorMessage(QWidget *parent, const QString &text) {
  if (ErrorMessageHook) {
    ErrorMessageHook(parent, text);
    return;
  }
  QMessageBox::critical(parent, QApplication::applicationName(), text);
}

void RunHandler(QWidget *parent, const std::function<void()> &handler) {
  try {
    handler();
  } catch (const std::exception &error) {
    // The exception text is decoded as local 8-bit.
    ShowErrorMessage(parent, QString::fromLocal8Bit(error.what()));
  } catch (...) {
    ShowErrorMessage(parent, QStringLiteral("Unknown error"));
  }
}

} // namespace loomway
