// Fenwarde, the sky-survey image browser. "--dss-server HOST[:PORT]" replaces the "DSS Server"
// setting for one run.
#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

#include "fenwarde/browser/app/catalog_window.h"
#include "fenwarde/kit/user_defaults.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Fenwarde");
  QCommandLineParser parser;
  parser.setApplicationDescription("Fenwarde, the sky-survey image browser");
  parser.addHelpOption();
  const QCommandLineOption server("dss-server", "The survey archive for this run.", "HOST[:PORT]");
  parser.addOption(server);
  parser.process(app);

  fw::UserDefaults& defaults = fw::UserDefaults::standardUserDefaults();
  fw::NGCCatalogWindow window(defaults, parser.value(server));
  // Quitting, also by SIGTERM or SIGINT (the night-vision object's stop signals), saves the settings.
  QObject::connect(&app, &QCoreApplication::aboutToQuit, &window, [&window] { window.applicationWillTerminate(); });
  window.show();
  QTimer::singleShot(0, &window, [&window] { window.applicationDidFinishLaunching(); });
  return app.exec();
}
