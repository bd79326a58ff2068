// Fenwarde, the sky-survey image browser. "--dss-server HOST[:PORT]" replaces the "DSS Server"
// setting for one run; files named on the command line are opened as documents.
#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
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
  parser.addPositionalArgument("files", "Snapshots, cache entries, colour skins or picture archives to open.",
                               "[FILE...]");
  parser.process(app);

  fw::UserDefaults& defaults = fw::UserDefaults::standardUserDefaults();
  fw::NGCCatalogWindow window(defaults, parser.value(server));
  // Quitting, also by SIGTERM or SIGINT (the night-vision object's stop signals), saves the settings.
  QObject::connect(&app, &QCoreApplication::aboutToQuit, &window, [&window] { window.applicationWillTerminate(); });
  window.show();
  QTimer::singleShot(0, &window, [&window, files = parser.positionalArguments()] {
    window.applicationDidFinishLaunching();
    for (const QString& file : files) window.openPath(QFileInfo(file).absoluteFilePath());
  });
  return app.exec();
}
