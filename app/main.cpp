#include <QApplication>
#include <QMainWindow>

// Placeholder entry until the main window lands: a real window captioned "Loomway".
int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.setWindowTitle("Loomway");
  window.resize(635, 545);
  window.show();
  return QApplication::exec();
}
