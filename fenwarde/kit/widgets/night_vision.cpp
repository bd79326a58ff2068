/*
 * Implements night vision. A timer calls nightVisionFade every 25 ms, which scales the saved green
 * and blue tables by factor/40 and passes them to the chosen backend; restoreDisplay puts the
 * saved tables back. The in-app backend turns a table's last entries into a colour and paints it
 * with a multiplying overlay child on each top-level window. Stop signals reach the event loop
 * through a pipe, so restoring runs in ordinary code rather than in the handler.
 */
#include "fenwarde/kit/widgets/night_vision.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace fw {
namespace {

// A fade makes kSteps + 1 writes, factors 40 down to 0 or 0 up to 40, about one second at kTickMs
// apart.
constexpr int kSteps = 40;
constexpr int kTickMs = 25;

// A child covering its window, transparent to the mouse, that multiplies what lies under it.
class RedFilterOverlay : public QWidget {
 public:
  explicit RedFilterOverlay(QWidget* window) : QWidget(window) {
    setObjectName("nightVisionFilter");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(window->rect());
    window->installEventFilter(this);
  }
  void setFactors(const QColor& colour) {
    colour_ = colour;
    // Multiplying by white changes nothing, so the overlay is hidden then; raise keeps it above
    // any children added since.
    setVisible(colour != Qt::white);
    raise();
    update();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parent() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    // A child added later would otherwise stack above the overlay and escape the filter.
    if (watched == parent() && event->type() == QEvent::ChildAdded) raise();
    return false;
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Multiply);
    p.fillRect(rect(), colour_);
  }

 private:
  QColor colour_ = Qt::white;
};

// Clamps to 0..1 and rounds to 0..255; 0.5 gives lround(127.5) = 128.
int ToByte(float v) { return int(std::lround(std::clamp(double(v), 0.0, 1.0) * 255.0)); }

// SIGINT, SIGTERM and SIGHUP reach the event loop through a pipe: the handler only writes a byte.
int signalPipe[2] = {-1, -1};
// Only write is called here, since a handler may use only async-signal-safe calls; the
// non-blocking pipe keeps a full pipe from blocking it.
void OnStopSignal(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t n = write(signalPipe[1], &byte, 1);
}

void RestoreOnStopSignals(TavrelNightVision* nightVision) {
  static QPointer<TavrelNightVision> current;
  // Each call points the restore at the newest object; the pipe, notifier and handlers are set up
  // once, on the first call whose pipe2 succeeds.
  current = nightVision;
  if (signalPipe[0] >= 0 || pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, [] {
    char byte;
    // Drains every pending byte, so several signals lead to one restore and one quit.
    while (read(signalPipe[0], &byte, 1) > 0) {
    }
    if (current) current->restoreDisplay();
    QCoreApplication::quit();
  });
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

}  // namespace

bool RedFilterGamma::read(GammaTables& tables) {
  for (auto& channel : tables)
    for (size_t i = 0; i < channel.size(); ++i) channel[i] = float(double(i) / 255.0);
  return true;
}

bool RedFilterGamma::write(const GammaTables& tables) {
  // Only the last entries count: each channel's entry 255 is taken as its whole factor.
  const QColor colour(ToByte(tables[0][255]), ToByte(tables[1][255]), ToByte(tables[2][255]));
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (!window->isWindow()) continue;
    auto* overlay = window->findChild<RedFilterOverlay*>("nightVisionFilter", Qt::FindDirectChildrenOnly);
    // No overlay is created just to show white.
    if (!overlay && colour == Qt::white) continue;
    if (!overlay) overlay = new RedFilterOverlay(window);
    overlay->setFactors(colour);
  }
  return true;
}

std::unique_ptr<GammaBackend> chooseGammaBackend() {
  const char* forced = std::getenv("FENWARDE_NIGHT_VISION");
  // Any value other than fake, filter or xrandr ends at the filter.
  const std::string choice = forced ? forced : "";
  if (choice == "fake") return std::make_unique<FakeGamma>();
  if (choice == "filter") return std::make_unique<RedFilterGamma>();
  if (choice == "xrandr" || (choice.empty() && QGuiApplication::platformName() == "xcb")) {
    auto xrandr = std::make_unique<XrandrGamma>(openX11CrtcGamma());
    // A forced xrandr is kept even when its ramp is unusable.
    if (xrandr->usable() || choice == "xrandr") return xrandr;
  }
  return std::make_unique<RedFilterGamma>();
}

TavrelNightVision::TavrelNightVision(std::unique_ptr<GammaBackend> backend, QObject* parent)
    : QObject(parent), backend_(std::move(backend)), menuItem_(new QAction("Night Vision", this)) {
  // The filter's read always succeeds, so savedTable_ is filled in either case.
  if (!backend_ || !backend_->read(savedTable_)) {
    backend_ = std::make_unique<RedFilterGamma>();
    backend_->read(savedTable_);
  }
  table_ = savedTable_;
  menuItem_->setCheckable(true);
  menuItem_->setChecked(false);
  connect(menuItem_, &QAction::triggered, this, [this] { nightVisionModeChange(); });
  timer_.setInterval(kTickMs);
  connect(&timer_, &QTimer::timeout, this, [this] { nightVisionFade(); });
  if (QCoreApplication::instance()) {
    // Restoring at quit and on stop signals needs an application; without one only the destructor
    // restores.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { restoreDisplay(); });
    RestoreOnStopSignals(this);
  }
}

TavrelNightVision::~TavrelNightVision() { restoreDisplay(); }

void TavrelNightVision::nightVisionModeChange() {
  timer_.stop();
  nightMode_ = !nightMode_;
  if (nightMode_) {
    // Starting one past the end makes the first tick write factor 40, the saved tables, then down
    // to 0; a toggle during a fade restarts from that end.
    factor_ = kSteps + 1;
    factorEnd_ = 0;
  } else {
    factor_ = -1;
    factorEnd_ = kSteps;
  }
  timer_.start();
  menuItem_->setChecked(nightMode_);
}

void TavrelNightVision::nightVisionFade() {
  // Steps one toward factorEnd_; e.g. factor 20 gives green and blue 20/40, half their saved
  // values, while red keeps its own.
  factor_ += factor_ > factorEnd_ ? -1 : 1;
  table_[0] = savedTable_[0];
  for (size_t c = 1; c < 3; ++c)
    for (size_t i = 0; i < 256; ++i) table_[c][i] = savedTable_[c][i] * float(factor_) / float(kSteps);
  backend_->write(table_);
  displayChanged_ = true;
  if (onApplied) onApplied(factor_, table_);
  if (factor_ == factorEnd_) timer_.stop();
}

void TavrelNightVision::restoreDisplay() {
  timer_.stop();
  // Nothing written means nothing to undo; clearing the flag makes repeated calls, such as at quit
  // and again in the destructor, restore once.
  if (!displayChanged_) return;
  backend_->restore(savedTable_);
  displayChanged_ = false;
  if (onRestored) onRestored(savedTable_);
}

}  // namespace fw
