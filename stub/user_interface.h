#pragma once
// How the stub's logic reaches the user without knowing a window: message boxes and the two
// progress bars. The desktop program implements them with Qt; the harness and the tests answer
// boxes from a script.
#include <deque>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>

namespace stub {

enum class BoxButtons { kOk, kOkCancel, kYesNo };
// The Windows button codes, as the answers scripts give them.
enum ButtonCode { kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7 };

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // Shows `text` (with the stub's markup) and returns the button pressed.
  virtual int ShowBox(std::string_view caption, std::string_view text, BoxButtons buttons) = 0;
};

// Prints "box=<caption>|<text>" on `out` and answers with the next code of the script (one per
// line, "#" comments; a code that is no button of the box answers 0, as a closed box does);
// with none left, Cancel or No, and OK for an OK box.
class ScriptedBoxes : public MessageBoxes {
 public:
  explicit ScriptedBoxes(std::ostream& out) : out_(out) {}
  // Throws std::runtime_error when the file cannot be read or holds a line that is no number.
  void LoadAnswers(const std::filesystem::path& file);
  int ShowBox(std::string_view caption, std::string_view text, BoxButtons buttons) override;

 private:
  std::ostream& out_;
  std::deque<int> answers_;
};

// The main window's two bars. kind 0 sets bar 1's range to 0..maximum with `position` and
// `step`, and bar 2 to 0..5; kind 1 steps bar 1 once and moves bar 2 round 1, 2, 3, 4, 5, 0.
class ProgressBars {
 public:
  struct Bar {
    int maximum = 0;
    int position = 0;
    int step = 1;
  };
  virtual ~ProgressBars() = default;
  void Callback(int kind, int maximum, int step, int position);
  const Bar& First() const { return bar1_; }
  const Bar& Second() const { return bar2_; }
  int FirstSteps() const { return steps_; }  // kind 1 calls since the last kind 0

 protected:
  virtual void Changed() {}  // redraw

 private:
  Bar bar1_, bar2_;
  int steps_ = 0;
};

}  // namespace stub
