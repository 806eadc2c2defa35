// Small pieces every window shares: bytes to and from Qt text (Latin-1, one to one, so no byte
// changes on the way), the one error display and the guard that turns a handler's exception
// into it.
#pragma once

#include <QString>
#include <functional>
#include <string>

class QWidget;

namespace loomway {

inline QString Latin1(const std::string &bytes) {
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}
inline std::string Bytes(const QString &text) {
  return text.toLatin1().toStdString();
}

// Shows an error in a message box, or hands it to ErrorMessageHook when one is set (tests put a
// recorder there).
void ShowErrorMessage(QWidget *parent, const QString &text);
extern std::function<void(QWidget *, const QString &)> ErrorMessageHook;

// Runs a handler; an exception shows its text through ShowErrorMessage and the program goes on.
void RunHandler(QWidget *parent, const std::function<void()> &handler);

} // namespace loomway
