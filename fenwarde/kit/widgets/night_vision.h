#pragma once
// Night vision: the display's green and blue fade to nothing over 41 steps of 25 ms, leaving red,
// and fade back when switched off. The tables read at start go back on the display whenever the
// object ends, the application quits or the process is asked to stop (SIGINT, SIGTERM, SIGHUP).
#include <QAction>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

#include "fenwarde/kit/widgets/gamma_tables.h"

namespace fw {

// The in-app red filter: an overlay on each of the application's top-level windows multiplies
// green and blue by the tables' last entries; its saved tables are the identity.
class RedFilterGamma : public GammaBackend {
 public:
  std::string name() const override { return "filter"; }
  bool read(GammaTables& tables) override;
  bool write(const GammaTables& tables) override;
};

// $FENWARDE_NIGHT_VISION (xrandr, filter or fake) forces a backend; otherwise XRandR when the
// platform is X11 and its CRTC ramp is usable, else the filter.
std::unique_ptr<GammaBackend> chooseGammaBackend();

class TavrelNightVision : public QObject {
 public:
  // Reads the backend's tables into savedTable; when they cannot be read, nothing is ever written
  // to that display and the red filter serves instead.
  explicit TavrelNightVision(std::unique_ptr<GammaBackend> backend = chooseGammaBackend(),
                             QObject* parent = nullptr);
  ~TavrelNightVision() override;

  QAction* nightVisionModeMenuItem() const { return menuItem_; }
  void nightVisionModeChange();
  void nightVisionFade();
  // Stops a fade and writes savedTable back; also run at quit and on the stop signals.
  void restoreDisplay();

  bool nightMode() const { return nightMode_; }
  int factor() const { return factor_; }
  bool fading() const { return timer_.isActive(); }
  const GammaTables& savedTable() const { return savedTable_; }
  const GammaTables& table() const { return table_; }
  const GammaBackend& backend() const { return *backend_; }

  // Called after each table applied, and after the saved tables are written back.
  std::function<void(int factor, const GammaTables&)> onApplied;
  std::function<void(const GammaTables&)> onRestored;

 private:
  std::unique_ptr<GammaBackend> backend_;
  QAction* menuItem_;
  QTimer timer_;
  bool nightMode_ = false;
  int factor_ = 40;
  int factorEnd_ = 40;
  bool displayChanged_ = false;  // tables other than the saved ones may be on the display
  GammaTables savedTable_{};
  GammaTables table_{};
};

}  // namespace fw
