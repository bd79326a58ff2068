/*
 * Viewer keeps the selection made by Load (the record texts and their parsed stars) and the
 * animation state that Run sets and Tick advances. Each call rereads `controls`. An error from the
 * field texts or the steps turns the timer off before it propagates, so the window stops ticking.
 */
#include "drubelle/viewer.h"

#include <algorithm>

#include "drubelle/text_number.h"
#include "drubelle/viewer_error.h"

namespace drubelle {

Viewer::Viewer(Canvas& canvas, std::filesystem::path catalog)
    : canvas_(canvas), catalog_path_(std::move(catalog)) {}

Field Viewer::CurrentField() {
  try {
    return FieldFromTexts(controls.ra, controls.ra_range, controls.dec, controls.dec_range);
  } catch (const ViewerError&) {
    timer_ms_.reset();
    throw;
  }
}

std::optional<std::string> Viewer::Load() {
  timer_ms_.reset();
  fill_ = kYellow;
  title_ = kProgramTitle;
  const Controls& c = controls;
  if (c.dec.empty() || c.dec_range.empty() || c.ra.empty() || c.ra_range.empty() ||
      c.magnitude.empty())
    return std::nullopt;
  double cutoff = LeadingNumber(c.magnitude);
  Field field = CurrentField();
  // The list is read only once. When it is damaged, the records before the damage are kept for
  // later loads and the error still propagates.
  if (!catalog_) {
    try {
      catalog_ = ReadStarList(catalog_path_);
    } catch (const DamagedStarList& e) {
      catalog_ = e.records_before();  // the next load shows them
      throw;
    }
  }
  kept_ = SelectStars(*catalog_, field, cutoff);
  kept_stars_.clear();
  for (const std::string& record : kept_) kept_stars_.push_back(ParseStar(record));
  canvas_.Clear();
  PlotStars(kept_stars_, 0, field, c.direction, fill_, canvas_);
  return KeptText(kept_);
}

void Viewer::Run() {
  counter_ = 0;
  years_per_step_ = LeadingNumber(controls.increment);
  // Converts seconds to milliseconds, e.g. "0.25" gives 250, clamped to the int range.
  long ms = RoundToInteger(LeadingNumber(controls.time_step) * 1000);
  if (ms > 0)
    timer_ms_ = int(std::min<long>(ms, 0x7fffffff));
  else
    timer_ms_.reset();
}

void Viewer::Stop() {
  timer_ms_.reset();
  counter_ = 0;
}

std::optional<Frame> Viewer::Tick() {
  long steps = RoundToInteger(LeadingNumber(controls.steps));
  if (steps < 1) {
    timer_ms_.reset();
    throw DivisionByZero();
  }
  Field field = CurrentField();
  // counter_ passes steps after the last frame: with 4 steps, counters 0 to 4 are drawn.
  if (counter_ >= steps + 1) return std::nullopt;
  // The step is at least 1 even for more than 255 steps. With 4 steps it is 63, so counter 4 gives
  // a shade of 252 and green 3.
  long colour_step = std::max(255 / steps, 1L);
  long shade = colour_step * counter_;
  fill_ = {255, uint8_t(shade < 255 ? 255 - shade : 0), 0};  // yellow towards red
  if (!controls.trail) canvas_.Clear();
  double years = years_per_step_ * double(counter_);
  PlotStars(kept_stars_, years, field, controls.direction, fill_, canvas_);
  title_ = std::string(kProgramTitle) + "     " + NumberText(years) + " years into the " +
           (controls.direction == Direction::kFuture ? "future." : "past.");
  return Frame{counter_++, years, fill_, title_};
}

}  // namespace drubelle
