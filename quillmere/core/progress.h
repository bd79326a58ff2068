#pragma once
// The staged progress window: a multi-stage job moves one bar smoothly from 0 to 100.
#include "quillmere/core/user_interface.h"

namespace qm {

class TProgressWin {
 public:
  // Shows the progress window of `ui` with the bar at 0, one stage; hides it when destroyed.
  explicit TProgressWin(UserInterface& ui);
  ~TProgressWin();
  TProgressWin(const TProgressWin&) = delete;
  TProgressWin& operator=(const TProgressWin&) = delete;

  void SetCaption(std::string_view caption) { ui_.SetProgressCaption(caption); }
  void SetStages(int stages);        // at least 1; stage := 1, bar unmoved
  void SetFraction(double fraction);  // bar := ((stage - 1) + f) / stages x 100
  void NextStage();                   // bar := stage x 100 / stages; stage += 1
  void SetStage(int stage);           // bar := (stage - 1) x 100 / stages

  int Position() const { return position_; }
  UserInterface& Ui() const { return ui_; }
  int Stage() const { return stage_; }

 private:
  void Move(double percent);
  UserInterface& ui_;
  int stages_ = 1;
  int stage_ = 1;
  int position_ = 0;
};

}  // namespace qm
