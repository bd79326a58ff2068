#pragma once
// The stub's main window: small and hidden until a step shows it, a label and two progress
// bars, the 1000 ms timer that runs the job, the close logic, and the socket on which other
// processes send it their private messages.
#include <QWidget>
#include <memory>

#include "stub/agent.h"
#include "stub/stub_process.h"
#include "stub/window/message_box.h"

class QLabel;
class QProgressBar;
class QSocketNotifier;
class QTimer;
class QEventLoop;

namespace stub {

class StubMainWindow : public QWidget, public StubWindow {
  Q_OBJECT
 public:
  // `charset` of the package places the label and the small bar for right-to-left text.
  StubMainWindow(QEventLoop& loop, int charset, MessageBoxes* boxes = nullptr);
  ~StubMainWindow() override;

  void SetVisible(bool visible) override { setVisible(visible); }
  void SetLabelText(std::string_view text, std::string_view font, int charset, int size) override;
  void ShowSecondBar() override;
  ProgressBars& Progress() override;
  MessageBoxes& Boxes() override { return boxes_override_ ? *boxes_override_ : boxes_; }
  WindowBoxes& Look() { return boxes_; }

  QLabel* Label() const { return label_; }
  QProgressBar* Bar1() const { return bar1_; }
  QProgressBar* Bar2() const { return bar2_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  class Bars;
  void Tick();
  void Destroy(const char* why);
  void ServeMessage();

  QEventLoop& loop_;
  QLabel* label_;
  QProgressBar* bar1_;
  QProgressBar* bar2_;
  QTimer* timer_;
  std::unique_ptr<Bars> bars_;
  WindowBoxes boxes_;
  MessageBoxes* boxes_override_;
  std::unique_ptr<MessagePort> port_;
  QSocketNotifier* notifier_ = nullptr;
  std::unique_ptr<Agent> agent_;  // the auto-update role's steps
};

// WinMain: the main window of the running stub and its loop, until it ends. Returns at once
// when a window of the stub's class already exists. `boxes` replaces the window's own boxes
// (the harness answers them from a script).
void RunMainWindow(MessageBoxes* boxes = nullptr);

}  // namespace stub
