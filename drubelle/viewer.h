#pragma once
// The proper-motion viewer's behaviour behind its window: selection, plotting and the animation
// state. The window copies its controls into `controls`, calls the handler of the event, and
// shows what changed (title, timer, drawing); tests and drtool drive it the same way.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "drubelle/plot.h"
#include "drubelle/selection.h"
#include "drubelle/star_list.h"

namespace drubelle {

inline constexpr char kProgramTitle[] = "Drubelle";
inline constexpr Rgb kYellow{255, 255, 0};

// The texts and choices of the window's controls.
struct Controls {
  std::string ra, ra_range;    // cboRA [h], cboRARange [h]
  std::string dec, dec_range;  // cboDec [deg], upper edge; cboDecRange [deg]
  std::string magnitude = "6.5";
  std::string increment;  // years per step
  std::string steps;
  std::string time_step;  // seconds between steps
  Direction direction = Direction::kFuture;
  bool trail = false;
};

// What one timer tick drew.
struct Frame {
  long counter;
  double years;
  Rgb fill;
  std::string title;
};

class Viewer {
 public:
  // `catalog`: the star list, read on the first load and kept.
  Viewer(Canvas& canvas, std::filesystem::path catalog);

  Controls controls;

  // Load: selects the stars and draws them at year 0. Returns the clipboard's new text, or
  // nothing when one of the five field combos is empty. Throws ViewerError 53 (no star list)
  // or 11 (a range below 1).
  std::optional<std::string> Load();
  // Run: starts the animation from step 0 (no timer when the time step is not positive).
  void Run();
  // Stop: timer off, step 0.
  void Stop();
  // Timer tick: draws the next frame, or nothing once the last one is drawn. Throws
  // ViewerError 11 with the timer off when the steps or a range are below 1.
  std::optional<Frame> Tick();

  const std::string& title() const { return title_; }
  // The timer's interval [ms]; nothing while the timer is off.
  std::optional<int> timer_interval_ms() const { return timer_ms_; }
  const std::vector<std::string>& kept() const { return kept_; }

 private:
  Field CurrentField();  // from the combos; stops the timer before throwing

  Canvas& canvas_;
  std::filesystem::path catalog_path_;
  std::optional<std::vector<std::string>> catalog_;
  std::vector<std::string> kept_;
  std::vector<Star> kept_stars_;
  long counter_ = 0;
  double years_per_step_ = 0;
  Rgb fill_ = kYellow;
  std::string title_ = kProgramTitle;
  std::optional<int> timer_ms_;
};

}  // namespace drubelle
