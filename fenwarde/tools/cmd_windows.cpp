// snap-live and nightvision: window snapping and night vision on a real display.
#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <iostream>
#include <sstream>

#include "command.h"
#include "fenwarde/kit/widgets/night_vision.h"
#include "fenwarde/kit/widgets/window_frames.h"

namespace fwtool {
namespace {

// Builds one QApplication for the process on the first call. argc and argv are static because
// QApplication keeps references to them for its whole life.
QApplication& App() {
  static int argc = 1;
  static char name[] = "fwtool";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

QRect ParseRect(const std::string& text, std::string_view what) {
  std::vector<int> v;
  std::stringstream in(text);
  // Each comma field must be an integer, and there must be exactly four of them, read as X,Y,W,H.
  for (std::string part; std::getline(in, part, ',');) v.push_back(int(ParseInt(part, what)));
  if (v.size() != 4) throw std::invalid_argument("bad " + std::string(what) + ": " + text);
  return QRect(v[0], v[1], v[2], v[3]);
}

std::string RectText(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + "," + std::to_string(r.width()) + "," +
         std::to_string(r.height());
}

// Flushes each line so a reader sees it while the event loop is still running, for example each
// tick of a night-vision run.
void PrintFlushed(std::string_view key, std::string_view value) {
  Print(key, value);
  std::cout.flush();
}

// Snaps the window when the window system reports it moved, as the browser's window delegate does.
class SnapOnMove : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Snaps the watched widget with an 8-point tolerance on each Move event. Returning false lets
    // the widget still receive the move.
    if (event->type() == QEvent::Move) fw::snapToScreenWithTolerance(static_cast<QWidget*>(watched), 8);
    return false;
  }
};

int RunSnapLive(Args& args) {
  const auto move = args.TakeOption("--move");
  if (!move) throw std::invalid_argument("--move X,Y is needed");
  std::vector<QRect> panels;
  for (const auto& p : args.TakeRepeated("--panel", 1)) panels.push_back(ParseRect(p[0], "--panel"));
  const auto depth = args.TakeOption("--depth");
  // --hold defaults to 0 ms before quitting.
  const int hold = int(ParseInt(args.TakeOption("--hold").value_or("0"), "--hold"));
  // --move gives only X,Y. ",0,0" is appended so ParseRect's four-field rule applies, and only
  // topLeft is used.
  const QRect to = ParseRect(*move + ",0,0", "--move");
  args.Positional(0, 0);

  QApplication& app = App();
  fw::trackWindowOrder();
  // The panels stay alive in shown until the function returns, so they remain on screen for the
  // whole run.
  std::vector<std::unique_ptr<fw::Panel>> shown;
  for (const QRect& r : panels) {
    auto panel = std::make_unique<fw::Panel>();
    panel->setWindowTitle("fwtool panel");
    panel->setGeometry(r);
    panel->show();
    shown.push_back(std::move(panel));
  }
  QWidget main;
  main.setWindowTitle("fwtool snap");
  main.setGeometry(400, 300, 320, 200);
  main.show();
  SnapOnMove snapper;
  // The drag ends where --move says; the window system's move report then snaps the window.
  QTimer::singleShot(300, &main, [&] {
    main.installEventFilter(&snapper);
    main.move(to.topLeft());
  });
  QTimer::singleShot(800, &main, [&] {
    // The filter is removed before changing depth, so any later moves are not snapped.
    main.removeEventFilter(&snapper);
    if (depth) fw::changeWindowDepth(&main, int(ParseInt(*depth, "--depth")), false);
  });
  QTimer::singleShot(1300, &main, [&] {
    PrintFlushed("frame", RectText(main.frameGeometry()));
    QTimer::singleShot(hold, &app, &QCoreApplication::quit);
  });
  app.exec();
  return 0;
}

// White, red, green, blue and grey bars.
class Bars : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QColor colours[] = {Qt::white, Qt::red, Qt::green, Qt::blue, QColor(128, 128, 128)};
    // Each bar is width()/5 pixels wide, and the last bar takes the remainder. For example, a
    // width of 503 gives four 100-pixel bars and a 103-pixel grey bar.
    const int n = 5, w = width() / n;
    for (int i = 0; i < n; ++i) p.fillRect(i * w, 0, i == n - 1 ? width() - i * w : w, height(), colours[i]);
  }
};

std::string Entry255(const fw::GammaTables& t) {
  // Entry 255 of the three channel tables, where each curve ends, to nine decimals each.
  return Fixed(t[0][255], 9) + "," + Fixed(t[1][255], 9) + "," + Fixed(t[2][255], 9);
}

int RunNightVision(Args& args) {
  const std::string backendName = args.TakeOption("--backend").value_or("auto");
  // The gamma value is parsed even when unused; only the fake backend receives it.
  const double gamma = ParseDouble(args.TakeOption("--fake-gamma").value_or("2.2"), "--fake-gamma");
  std::vector<int> toggles;
  for (const auto& t : args.TakeRepeated("--toggle-at", 1)) toggles.push_back(int(ParseInt(t[0], "--toggle-at")));
  const auto run = args.TakeOption("--run");
  if (!run) throw std::invalid_argument("--run MS is needed");
  const int runMs = int(ParseInt(*run, "--run"));
  const int hold = int(ParseInt(args.TakeOption("--hold").value_or("0"), "--hold"));
  const auto tableOut = args.TakeOption("--table-out");
  args.Positional(0, 0);

  QApplication& app = App();
  Bars window;
  window.setWindowTitle("fwtool night");
  window.setGeometry(100, 100, 500, 200);
  window.show();

  std::unique_ptr<fw::GammaBackend> backend;
  if (backendName == "fake") backend = std::make_unique<fw::FakeGamma>(gamma);
  else if (backendName == "filter") backend = std::make_unique<fw::RedFilterGamma>();
  else if (backendName == "xrandr") backend = std::make_unique<fw::XrandrGamma>(fw::openX11CrtcGamma());
  else if (backendName == "auto") backend = fw::chooseGammaBackend();
  else throw std::invalid_argument("bad --backend: " + backendName);
  // Night vision takes ownership of the chosen backend, whose name is printed at once.
  fw::TavrelNightVision nightVision(std::move(backend));
  PrintFlushed("backend", nightVision.backend().name());

  int ticks = 0;
  QElapsedTimer clock;
  qint64 firstTick = -1, lastTick = -1;
  clock.start();
  // Counts ticks and records the elapsed time of the first and the latest tick, then prints the
  // factor and the table ends under a numbered key.
  nightVision.onApplied = [&](int factor, const fw::GammaTables& t) {
    ++ticks;
    lastTick = clock.elapsed();
    if (firstTick < 0) firstTick = lastTick;
    PrintFlushed("tick." + std::to_string(ticks), std::to_string(factor) + "," + Entry255(t));
  };
  nightVision.onRestored = [](const fw::GammaTables& t) { PrintFlushed("restore", Entry255(t)); };
  int switches = 0;
  // Each --toggle-at schedules a menu trigger at that time and prints the check state afterwards,
  // numbered from 1 in firing order.
  for (int at : toggles)
    QTimer::singleShot(at, &window, [&] {
      nightVision.nightVisionModeMenuItem()->trigger();
      PrintFlushed("menu_checked." + std::to_string(++switches),
                   nightVision.nightVisionModeMenuItem()->isChecked() ? "1" : "0");
    });
  QTimer::singleShot(runMs, &window, [&] {
    PrintFlushed("night_mode", nightVision.nightMode() ? "1" : "0");
    PrintFlushed("factor", std::to_string(nightVision.factor()));
    PrintFlushed("ticks", std::to_string(ticks));
    // The span between the first and last tick, or 0 when no tick came.
    PrintFlushed("elapsed_ms", std::to_string(firstTick < 0 ? 0 : lastTick - firstTick));
    // The window is reported as its global top-left corner together with its size.
    const QPoint origin = window.mapToGlobal(QPoint(0, 0));
    PrintFlushed("window", RectText(QRect(origin, window.size())));
    if (tableOut) {
      std::ostringstream csv;
      csv << "i,r,g,b\n";
      const fw::GammaTables& t = nightVision.table();
      // Writes all 256 entries of the current table as CSV rows i,r,g,b.
      for (size_t i = 0; i < 256; ++i)
        csv << i << ',' << Fixed(t[0][i], 9) << ',' << Fixed(t[1][i], 9) << ',' << Fixed(t[2][i], 9) << '\n';
      const std::string text = csv.str();
      WriteFile(*tableOut, QByteArray(text.data(), qsizetype(text.size())));
    }
    QTimer::singleShot(hold, &app, &QCoreApplication::quit);
  });
  app.exec();
  return 0;
}

Register snapLive{{"snap-live", "--move X,Y [--panel X,Y,W,H]... [--depth H] [--hold MS]", RunSnapLive}};
Register nightvision{{"nightvision",
                      "[--backend auto|fake|filter|xrandr] [--fake-gamma G] --toggle-at MS... --run MS "
                      "[--hold MS] [--table-out FILE]",
                      RunNightVision}};

}  // namespace
}  // namespace fwtool
