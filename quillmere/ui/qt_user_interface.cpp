/*
 * Implements the core's messages, questions, busy cursor and progress window with Qt widgets,
 * along with the program's beep and its Latin-1 conversions. An installed answerer takes every
 * message and question, so tests never open a box. The busy cursor is counted so that nested pairs
 * restore it once. The progress window is built on first show, reused until hidden, and repainted
 * after each change.
 */
#include "quillmere/ui/qt_user_interface.h"

#include <QApplication>
#include <QMessageBox>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>

namespace qm {
namespace {

// A function-local static, so the hook exists on first use from either Beep or SetBeepHook,
// whatever the order of static initialization.
BeepHook& Hook() {
  static BeepHook hook;
  return hook;
}

}  // namespace

void Beep(BeepKind kind) {
  if (Hook())
    Hook()(kind);
  else
    QApplication::beep();
}

void SetBeepHook(BeepHook hook) { Hook() = std::move(hook); }

QString FromLatin1(std::string_view text) {
  // The length is passed explicitly, so the view need not end in a null; each byte becomes one
  // character.
  return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

std::string ToLatin1(const QString& text) { return text.toLatin1().toStdString(); }

QtUserInterface::QtUserInterface(QWidget* parent) : parent_(parent) {}
QtUserInterface::~QtUserInterface() = default;

void QtUserInterface::ShowMessage(MessageKind kind, std::string_view caption,
                                  std::string_view text) {
  // The answerer's result is discarded here, since a message only needs acknowledging.
  if (answer_) {
    answer_(caption, text);
    return;
  }
  const QMessageBox::Icon icon = kind == MessageKind::Error     ? QMessageBox::Critical
                                 : kind == MessageKind::Warning ? QMessageBox::Warning
                                                                : QMessageBox::Information;
  QMessageBox box(icon, FromLatin1(caption), FromLatin1(text), QMessageBox::Ok, parent_);
  box.exec();
}

ModalResult QtUserInterface::Ask(std::string_view caption, std::string_view text,
                                 Buttons buttons) {
  // The answerer's result is returned as it is, even when it names a button this set would not
  // show.
  if (answer_) return answer_(caption, text);
  QMessageBox::StandardButtons shown;
  QMessageBox::StandardButton default_button = QMessageBox::NoButton;
  switch (buttons) {
    case Buttons::Ok: shown = QMessageBox::Ok; default_button = QMessageBox::Ok; break;
    case Buttons::OkCancel:
      shown = QMessageBox::Ok | QMessageBox::Cancel;
      default_button = QMessageBox::Ok;
      break;
    case Buttons::RetryCancel:
      shown = QMessageBox::Retry | QMessageBox::Cancel;
      default_button = QMessageBox::Retry;
      break;
    case Buttons::AbortRetryIgnore:
      shown = QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
      default_button = QMessageBox::Retry;
      break;
    case Buttons::YesNo:
      // Every Yes/No question of the program replaces or deletes something: No is the default.
      shown = QMessageBox::Yes | QMessageBox::No;
      default_button = QMessageBox::No;
      break;
  }
  // A question captioned "Error" (no connection, say) carries the error icon.
  const QMessageBox::Icon icon = buttons == Buttons::YesNo ? QMessageBox::Question
                                 : caption == "Error"      ? QMessageBox::Critical
                                                           : QMessageBox::Warning;
  QMessageBox box(icon, FromLatin1(caption), FromLatin1(text), shown, parent_);
  box.setDefaultButton(default_button);
  switch (box.exec()) {
    case QMessageBox::Ok: return ModalResult::Ok;
    case QMessageBox::Retry: return ModalResult::Retry;
    case QMessageBox::Abort: return ModalResult::Abort;
    case QMessageBox::Ignore: return ModalResult::Ignore;
    case QMessageBox::Yes: return ModalResult::Yes;
    case QMessageBox::No: return ModalResult::No;
    // Any other exit, such as closing the box without pressing a button, gives the refusing answer
    // of the set: No for Yes/No, Abort for Abort/Retry/Ignore, and Cancel otherwise, including Ok
    // alone.
    default:
      return buttons == Buttons::YesNo              ? ModalResult::No
             : buttons == Buttons::AbortRetryIgnore ? ModalResult::Abort
                                                    : ModalResult::Cancel;
  }
}

void QtUserInterface::SetBusy(bool busy) {
  if (busy) {
    // Only the first of nested calls sets the cursor. For example, busy, busy, then not busy
    // leaves the depth at 1 and the hourglass still showing.
    if (busy_depth_++ == 0) QApplication::setOverrideCursor(Qt::WaitCursor);
  } else if (busy_depth_ > 0 && --busy_depth_ == 0) {
    // Reached only when the count drops from 1 to 0. A SetBusy(false) at depth zero does nothing,
    // so the count never goes negative and the cursor is never restored twice.
    QApplication::restoreOverrideCursor();
  }
}

void QtUserInterface::ShowProgress(bool visible) {
  if (!visible) {
    // Destroying the window also destroys the bar it owns, so the raw pointer is cleared to make
    // later position calls return early.
    progress_window_.reset();
    progress_bar_ = nullptr;
    return;
  }
  if (!progress_window_) {
    progress_window_ = std::make_unique<QWidget>(parent_, Qt::Dialog | Qt::WindowStaysOnTopHint);
    progress_window_->setWindowTitle("Progess Window");
    progress_bar_ = new QProgressBar(progress_window_.get());
    progress_bar_->setRange(0, 100);
    progress_bar_->setAccessibleName("Progress");
    auto* layout = new QVBoxLayout(progress_window_.get());
    layout->addWidget(progress_bar_);
    progress_window_->resize(300, 60);
  }
  progress_bar_->setValue(0);
  progress_window_->show();
  progress_window_->repaint();
}

void QtUserInterface::SetProgressPosition(int percent) {
  if (!progress_bar_) return;
  // Out-of-range values are clamped: 130 shows as 100 and -5 as 0.
  progress_bar_->setValue(std::clamp(percent, 0, 100));
  // Repainted only: the work runs on this thread and no user input is handled meanwhile.
  progress_window_->repaint();
}

void QtUserInterface::SetProgressCaption(std::string_view caption) {
  // Before the window is first shown, or after it is hidden, the caption is dropped rather than
  // kept for the next showing.
  if (!progress_window_) return;
  progress_window_->setWindowTitle(FromLatin1(caption));
  progress_window_->repaint();
}

}  // namespace qm
