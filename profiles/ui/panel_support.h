// Small pieces the panels share: bytes to and from Qt text (Latin-1, one to one, so no byte
// changes on the way) and the guard that turns a handler's exception into a message box.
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

// Runs a handler; an exception shows its text in a message box and the program goes on.
void RunHandler(QWidget *parent, const std::function<void()> &handler);
// Where RunHandler shows an error; tests put a recorder in its place.
extern std::function<void(QWidget *, const QString &)> PanelErrorDisplay;

} // namespace loomway
