/*
 * Builds and drives the stub's hidden main window. A one-second timer hands each tick to the
 * auto-update agent when there is one; otherwise it runs the setup job once and ends the loop.
 * Closing goes through the download abort flag: the first close only sets it, and a later close or
 * a quit message calls Destroy, which stops the timer and quits the loop that RunMainWindow runs.
 * Private messages on the message port are served through a socket notifier. Bars copies the
 * ProgressBars state onto the two Qt bars on every change.
 */
#include "stub/window/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QSocketNotifier>
#include <QStyle>
#include <QTimer>

#include "stub/debug_log.h"
#include "stub/engine_start.h"
#include "stub/extract_folder.h"
#include "stub/file_ops.h"
#include "stub/http_download.h"
#include "stub/process_analyser.h"
#include "stub/switches.h"
#include "stub/window/inform_dialog.h"

namespace stub {
namespace {

// Outer sizes include the frame and caption, so the fixed client size below is 484 by 83.
constexpr int kWidth = 492, kHeight = 110;  // the window's outer size
constexpr int kFrame = 4, kCaption = 19;

bool RightToLeft(int charset) { return charset == 177 || charset == 178; }

}  // namespace

class StubMainWindow::Bars : public ProgressBars {
 public:
  explicit Bars(StubMainWindow& w) : w_(w) {}

 protected:
  void Changed() override {
    // A maximum of 0 becomes the range 0 to 1, because a 0 to 0 range would turn the Qt bar into a
    // busy indicator. The value is clamped to that range.
    w_.bar1_->setRange(0, std::max(First().maximum, 1));
    w_.bar1_->setValue(std::min(First().position, std::max(First().maximum, 1)));
    w_.bar2_->setRange(0, Second().maximum);
    w_.bar2_->setValue(Second().position);
  }

 private:
  StubMainWindow& w_;
};

StubMainWindow::StubMainWindow(QEventLoop& loop, int charset, MessageBoxes* boxes)
    : loop_(loop), bars_(std::make_unique<Bars>(*this)), boxes_override_(boxes) {
  const StubProcess& s = Stub();
  setObjectName(QString::fromStdString(s.class_name));
  setWindowTitle(
      QString::fromLatin1(s.package.GetLangString("s0", "Orlisk Installation Suite").c_str()));
  setFixedSize(kWidth - 2 * kFrame, kHeight - 2 * kFrame - kCaption);
  const bool rtl = RightToLeft(charset);
  label_ = new QLabel(this);
  // Right-to-left text swaps the sides: label at 122 and small bar at 70, instead of label at 70
  // and small bar at 416.
  label_->setGeometry(rtl ? 122 : 70, 20, 340, 18);
  QFont label_font("Tahoma");
  label_font.setPixelSize(11);
  label_->setFont(label_font);
  bar1_ = new QProgressBar(this);
  bar1_->setGeometry(70, 38, 392, 13);
  bar1_->setTextVisible(false);
  bar1_->setAccessibleName("Progress");
  bar2_ = new QProgressBar(this);
  bar2_->setGeometry(rtl ? 70 : 416, 20, 46, 13);
  bar2_->setTextVisible(false);
  bar2_->setAccessibleName("Activity");
  bar2_->hide();
  if (const QScreen* screen = QApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // Centred on the available area using the outer size, so the frame counts.
    move(area.center() - QPoint(kWidth / 2, kHeight / 2));
  }
  timer_ = new QTimer(this);
  timer_->setInterval(1000);
  connect(timer_, &QTimer::timeout, this, &StubMainWindow::Tick);
  timer_->start();
  // Only an auto-update process gets an agent. Without one, Tick runs the setup job instead.
  if (s.auto_update) {
    AgentHooks hooks;
    hooks.quit = [this] { Destroy("- wm_Quit -"); };
    hooks.show_inform = [](const InformDialogRequest& r) { return ShowInformDialog(r).result; };
    hooks.box_look = [this](const BoxLook& look) {
      // A look from the agent changes both the process-wide box font and the buttons and charset
      // of the window's own boxes.
      SetMsgBoxFont({look.font, look.size, look.charset});
      boxes_.SetLook(look.buttons, look.charset);
    };
    agent_ = std::make_unique<Agent>(*this, std::move(hooks));
  }
  port_ = std::make_unique<MessagePort>();
  // A negative descriptor means there is no port, and the window then serves no messages.
  if (port_->Fd() >= 0) {
    notifier_ = new QSocketNotifier(port_->Fd(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &StubMainWindow::ServeMessage);
  }
}

StubMainWindow::~StubMainWindow() = default;

ProgressBars& StubMainWindow::Progress() { return *bars_; }

void StubMainWindow::SetLabelText(std::string_view text, std::string_view font, int charset,
                                  int size) {
  QFont f(QString::fromLatin1(font.data(), qsizetype(font.size())));
  f.setPointSize(std::max(1, size));
  label_->setFont(f);
  const bool rtl = RightToLeft(charset);
  label_->setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
  label_->setAlignment(rtl ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter);
  label_->setText(QString::fromLatin1(text.data(), qsizetype(text.size())));
}

void StubMainWindow::ShowSecondBar() { bar2_->show(); }

void StubMainWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Button));
  const QIcon icon = QApplication::windowIcon().isNull()
                         ? style()->standardIcon(QStyle::SP_DesktopIcon)
                         : QApplication::windowIcon();
  icon.paint(&p, 18, 20, 32, 32);
}

// A first close cancels a running download or extraction; a second one closes.
void StubMainWindow::closeEvent(QCloseEvent* event) {
  // Always ignored, so Qt never closes the window by itself; Destroy ends it.
  event->ignore();
  LogLine(".. CloseMainWindow() - Start");
  // A set flag means a cancel is already pending, so this close ends the window.
  if (DownloadAbortFlag())
    Destroy("- wm_Destroy -");
  else
    DownloadAbortFlag() = true;
  LogLine(".. CloseMainWindow() - End");
}

// The window's end. A job still pumping inside its timer step unwinds first (the abort flag
// stops it) and then removes the extraction folder, as it always does at its end.
void StubMainWindow::Destroy(const char* why) {
  StubProcess& s = Stub();
  // end_of_loop makes Destroy run only once; later quit or close messages do nothing.
  if (s.end_of_loop) return;
  DebugOut(why);
  LogLine(".. DestroyMainWindow() - Start");
  // Set before the loop quits so that a job pumping events inside Tick unwinds.
  DownloadAbortFlag() = true;
  timer_->stop();
  hide();
  s.end_of_loop = true;
  loop_.quit();
  LogLine(".. DestroyMainWindow() - End");
}

void StubMainWindow::Tick() {
  StubProcess& s = Stub();
  // With an agent, every tick goes to it and the timer keeps running.
  if (agent_) {
    agent_->AgentTimerStep();
    return;
  }
  // Stopped first so that the long setup step cannot start Tick again while it pumps events.
  timer_->stop();
  try {
    SetupTimerStep(*this);
  } catch (const std::exception& e) {  // no extraction folder could be made
    Boxes().ShowBox("Error", e.what(), BoxButtons::kOk);
  }
  // The loop ends after the setup step, whether it succeeded or showed an error.
  s.end_of_loop = true;
  loop_.quit();
}

void StubMainWindow::ServeMessage() {
  port_->ServeOne([this](const WindowMessage& m) -> int64_t {
    if (m.message == kWmClose)
      close();
    else if (m.message == kWmQuit)
      Destroy("- wm_Quit -");
    // Close and quit are acted on, and the message still goes to HandlePrivateMessage, whose value
    // is the reply.
    return HandlePrivateMessage(m);
  });
}

void RunMainWindow(MessageBoxes* boxes) {
  StubProcess& s = Stub();
  // /SleepX=30 stores -30 as the agent delay; a missing switch gives -1 and leaves the delay
  // alone.
  if (const int64_t n = GetSwitchInt("/SleepX=", -1); n >= 0) s.agent.delay = -n;
  ClassLock lock(s.class_name);
  if (!lock.Held()) return;  // another window of the class came first
  const PackageLook look = PackageLook::Of(s.package);
  SetMsgBoxFont({look.font, look.size, look.charset});
  QEventLoop loop;
  StubMainWindow window(loop, look.charset, boxes);
  // The window's own boxes take the package look even when an override answers the boxes.
  window.Look().SetLook(look.buttons, look.charset);
  window.hide();
  // The constructor can already have ended the loop, and exec is then skipped.
  if (!s.end_of_loop) loop.exec();
  DownloadAbortFlag() = true;
  PostReport(43, 0);
}

}  // namespace stub
