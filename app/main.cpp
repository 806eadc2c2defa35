#include <QApplication>

#if __has_include("terminal/vt100_emulator_ex.h")
#include "app/ui/loomway_form.h"
#else
#include <QMainWindow>
#endif

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  QApplication::setOrganizationName("Harbrook");
  QApplication::setApplicationName("Loomway");
#if __has_include("terminal/vt100_emulator_ex.h")
  loomway::TLoomwayForm form;
#else
  // Built without the emulators: an empty window captioned as the program.
  QMainWindow form;
  form.setWindowTitle("Loomway");
  form.resize(635, 545);
#endif
  form.show();
  return QApplication::exec();
}
