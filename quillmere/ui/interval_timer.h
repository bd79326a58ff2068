#pragma once
// A timer in the form library's way: it runs while enabled with an interval above 0, and an
// interval of 0 stops it.
#include <QTimer>

namespace qm {

class IntervalTimer : public QTimer {
 public:
  using QTimer::QTimer;
  void SetInterval(int milliseconds) {
    interval_ = milliseconds;
    Apply();
  }
  void SetEnabled(bool enabled) {
    enabled_ = enabled;
    Apply();
  }
  bool Running() const { return isActive(); }

 private:
  void Apply() {
    if (enabled_ && interval_ > 0)
      start(interval_);
    else
      stop();
  }
  int interval_ = 1000;
  bool enabled_ = false;
};

}  // namespace qm
