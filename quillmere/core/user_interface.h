#pragma once
// What the core asks of a person. The desktop layer implements this with windows; the harness
// and the tests with HeadlessUserInterface (headless_ui.h), which answers from a script.
#include <string>
#include <string_view>

namespace qm {

enum class MessageKind { Information, Warning, Error };
enum class Buttons { Ok, OkCancel, RetryCancel, AbortRetryIgnore, YesNo };
// Modal results as the windows return them.
enum class ModalResult {
  None = 0, Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Reject = 5, Yes = 6, No = 7, Ignore = 8
};

class UserInterface {
 public:
  virtual ~UserInterface() = default;
  // A message box with `caption` ("Error", "Warning", ...) and `text`.
  virtual void ShowMessage(MessageKind kind, std::string_view caption, std::string_view text) = 0;
  // A question; closing it counts as Cancel (or No).
  virtual ModalResult Ask(std::string_view caption, std::string_view text, Buttons buttons) = 0;
  // The hourglass cursor during long work.
  virtual void SetBusy(bool busy) = 0;
  // The shared progress window: shown, bar position 0..100, hidden.
  virtual void ShowProgress(bool visible) = 0;
  virtual void SetProgressPosition(int percent) = 0;
  // The shown progress window's caption for the work at hand; one without a caption keeps its own.
  virtual void SetProgressCaption(std::string_view) {}
};

// Shows the hourglass for the lifetime of the object, also when an exception leaves the scope.
class BusyCursor {
 public:
  explicit BusyCursor(UserInterface& ui) : ui_(ui) { ui_.SetBusy(true); }
  ~BusyCursor() { ui_.SetBusy(false); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;

 private:
  UserInterface& ui_;
};

}  // namespace qm
