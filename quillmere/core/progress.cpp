/*
 * Maps a staged job onto one 0..100 bar of the UI: each stage gets an equal share, and every move
 * is rounded and clamped before it reaches the UI.
 */
#include "quillmere/core/progress.h"

#include <algorithm>
#include <cmath>

namespace qm {

TProgressWin::TProgressWin(UserInterface& ui) : ui_(ui) {
  ui_.ShowProgress(true);
  ui_.SetProgressPosition(0);
}

TProgressWin::~TProgressWin() { ui_.ShowProgress(false); }

void TProgressWin::SetStages(int stages) {
  stages_ = std::max(stages, 1);  // no stages would divide by zero
  stage_ = 1;
}

// With 4 stages, stage 2 and fraction 0.5: 1.5 / 4 x 100 = 37.5, shown as 38.
void TProgressWin::SetFraction(double fraction) { Move(((stage_ - 1) + fraction) / stages_ * 100); }

void TProgressWin::NextStage() {
  Move(double(stage_) * 100 / stages_);
  ++stage_;
}

void TProgressWin::SetStage(int stage) {
  Move(double(stage - 1) * 100 / stages_);
  stage_ = stage;
}

void TProgressWin::Move(double percent) {
  position_ = std::clamp(int(std::nearbyint(percent)), 0, 100);  // halves to even
  ui_.SetProgressPosition(position_);
}

}  // namespace qm
