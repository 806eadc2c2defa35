/*
 * Starts the Qt application, names it for its stored settings, shows the main form with its panels
 * attached, and runs the event loop.
 */
#include <QApplication>

#include "app/ui/loomway_form.h"
#include "profiles/ui/form_panels.h"

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  QApplication::setOrganizationName("Harbrook");
  QApplication::setApplicationName("Loomway");
  loomway::TLoomwayForm form;
  loomway::AttachPanels(form);
  form.show();
  return QApplication::exec();
}
