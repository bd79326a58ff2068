#pragma once
// The desktop's side of the core's UserInterface: message boxes and questions with the program's
// captions, the nested hourglass cursor, the staged progress window; and the two beeps.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "quillmere/core/user_interface.h"

class QProgressBar;

namespace qm {

// The platform's two beep sounds: the default one (a look-up found nothing, a command without
// its window) and the warning one (an input refused).
enum class BeepKind { Default, Warning };
// Sounds the beep; a hook installed by the tests sees every one instead.
void Beep(BeepKind kind);
using BeepHook = std::function<void(BeepKind)>;
void SetBeepHook(BeepHook hook);

class QtUserInterface : public UserInterface {
 public:
  explicit QtUserInterface(QWidget* parent = nullptr);
  ~QtUserInterface() override;
  void SetParent(QWidget* parent) { parent_ = parent; }

  void ShowMessage(MessageKind kind, std::string_view caption, std::string_view text) override;
  ModalResult Ask(std::string_view caption, std::string_view text, Buttons buttons) override;
  // Nested: the hourglass stays until the last SetBusy(false).
  void SetBusy(bool busy) override;
  // "Progess Window": shown and repainted while the work runs on this thread; it takes no input.
  void ShowProgress(bool visible) override;
  void SetProgressPosition(int percent) override;
  void SetProgressCaption(std::string_view caption) override;

  // Message boxes and questions are answered by `answer` instead of shown (offscreen tests):
  // it gets the caption and text and returns the button pressed.
  using Answerer = std::function<ModalResult(std::string_view caption, std::string_view text)>;
  void SetAnswerer(Answerer answer) { answer_ = std::move(answer); }

 private:
  QPointer<QWidget> parent_;
  std::unique_ptr<QWidget> progress_window_;
  QProgressBar* progress_bar_ = nullptr;
  int busy_depth_ = 0;
  Answerer answer_;
};

// The program's Latin-1 text for Qt, and back.
QString FromLatin1(std::string_view text);
std::string ToLatin1(const QString& text);

}  // namespace qm
