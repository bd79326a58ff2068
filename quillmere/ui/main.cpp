// Quillmere, the desktop program: `quillmere [FILE...]`; the files are handled after start-up
// as if dropped on the main window.
#include <QApplication>
#include <iostream>

#include "quillmere/core/globals.h"
#include "quillmere/core/settings.h"
#include "quillmere/reduction/reduction_state.h"
#include "quillmere/ui/main_window.h"
#include "quillmere/ui/qt_user_interface.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Quillmere");
  QApplication::setApplicationDisplayName("Quillmere");
  qm::QtUserInterface ui;
  try {
    qm::GlobalsInitialize(ui);
  } catch (const qm::FatalError& error) {
    ui.ShowMessage(qm::MessageKind::Error, "Error", error.what());
    return 1;
  }
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) files.push_back(argv[i]);
  int result = 0;
  {
    qm::MainWindow window(ui, std::move(files));
    window.show();
    result = QApplication::exec();
  }
  qm::ReductionFinalize();
  return result;
}
