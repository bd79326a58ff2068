// Drubelle: shows how the stars of a patch of sky drift under their proper motions.
#include <QApplication>

#include "drubelle/watch_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  drubelle::frmWatch form("catalog.dat");
  form.show();
  return app.exec();
}
