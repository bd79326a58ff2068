/*
 * Shows download progress while a transfer runs on a worker thread and the calling GUI thread
 * waits in a nested event loop. Status text and percentage set from the worker are stored under a
 * mutex and shown by one queued ShowPending call at a time, so bursts of updates collapse into the
 * latest values. The same calls made on the GUI thread update the controls directly. Cancel and
 * closing only raise a flag for the transfer to read. RunOrbitDatabaseCommand ties these together
 * with message boxes for the unpacker and runs the orbit database download or update.
 */
#include "quillmere/ui/qt_download_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <exception>
#include <thread>

#include "quillmere/core/globals.h"
#include "quillmere/reduction/orbit_download.h"
#include "quillmere/reduction/reduction_state.h"
#include "quillmere/ui/download_select_form.h"
#include "quillmere/ui/qt_user_interface.h"

namespace qm {

QtDownloadWindow::QtDownloadWindow(std::function<void(const QString&)> mirror, QWidget* parent)
    : QWidget(parent, Qt::Tool), mirror_(std::move(mirror)) {
  setObjectName("DownloadWin");
  setWindowTitle("Download");
  auto* layout = new QVBoxLayout(this);
  status_ = new QLabel(this);
  status_->setMinimumWidth(360);
  bar_ = new QProgressBar(this);
  bar_->setRange(0, 100);
  cancel_button_ = new QPushButton("Cancel", this);
  cancel_button_->setEnabled(false);
  // The button only sets cancel_; stopping is up to the transfer that reads it.
  connect(cancel_button_, &QPushButton::clicked, this, [this] { cancel_ = true; });
  layout->addWidget(status_);
  layout->addWidget(bar_);
  layout->addWidget(cancel_button_, 0, Qt::AlignHCenter);
}

void QtDownloadWindow::Show(bool visible) {
  setVisible(visible);
  // Hiding also clears the mirrored status.
  if (!visible && mirror_) mirror_({});
}

void QtDownloadWindow::ShowStatus(const QString& text) {
  status_->setText(text);
  if (mirror_) mirror_(text);
}

void QtDownloadWindow::SetStatusText(std::string_view text) {
  if (QThread::currentThread() == thread()) return ShowStatus(FromLatin1(text));
  std::lock_guard lock(pending_mutex_);
  pending_text_ = std::string(text);
  // Posts ShowPending only when none is queued; later updates just overwrite the pending values,
  // and that queued call picks them up.
  if (!std::exchange(posted_, true))
    QMetaObject::invokeMethod(this, &QtDownloadWindow::ShowPending, Qt::QueuedConnection);
}

void QtDownloadWindow::SetProgressPosition(int percent) {
  if (QThread::currentThread() == thread()) return bar_->setValue(percent);
  std::lock_guard lock(pending_mutex_);
  pending_position_ = percent;
  if (!std::exchange(posted_, true))
    QMetaObject::invokeMethod(this, &QtDownloadWindow::ShowPending, Qt::QueuedConnection);
}

void QtDownloadWindow::ShowPending() {
  std::optional<std::string> text;
  std::optional<int> position;
  {
    std::lock_guard lock(pending_mutex_);
    // Swapping empties the pending values. Clearing posted_ under the same lock lets the next
    // worker update post a new call.
    text.swap(pending_text_);
    position.swap(pending_position_);
    posted_ = false;
  }
  // Nothing new to show, for example when RunTransfer's final call follows one that already showed
  // everything.
  if (!text && !position) return;
  if (text) ShowStatus(FromLatin1(*text));
  if (position) bar_->setValue(*position);
  ++updates_shown_;
}

void QtDownloadWindow::SetCancelEnabled(bool enabled) { cancel_button_->setEnabled(enabled); }

void RunOnWorkerThread(const std::function<void()>& transfer) {
  std::exception_ptr failure;
  QEventLoop loop;
  // The thread captures loop and failure by reference; the join below keeps them alive until the
  // thread ends.
  std::thread worker([&] {
    try {
      transfer();
    } catch (...) {
      failure = std::current_exception();
    }
    // Queued to the loop's thread, so the quit is handled there even if the worker finishes before
    // exec starts.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
  // An exception from the transfer reaches the caller on the GUI thread, after the worker thread
  // has been joined.
  if (failure) std::rethrow_exception(failure);
}

// The window keeps handling its events (Cancel, closing, repaints) while the worker blocks in
// the transfer.
void QtDownloadWindow::RunTransfer(const std::function<void()>& transfer) {
  // Its destructor runs whether the transfer returns or throws.
  struct ShowLast {
    QtDownloadWindow& window;
    ~ShowLast() { window.ShowPending(); }  // the last values, which may still be queued
  } show_last{*this};
  RunOnWorkerThread(transfer);
}

QString QtDownloadWindow::StatusText() const { return status_->text(); }
int QtDownloadWindow::Position() const { return bar_->value(); }

// Closing the window stops the transfer as Cancel does.
void QtDownloadWindow::closeEvent(QCloseEvent* event) {
  cancel_ = true;
  // The mirrored status is cleared as in Show(false).
  if (mirror_) mirror_({});
  QWidget::closeEvent(event);
}

std::unique_ptr<QtDownloadWindow> NewDownloadWindow(QWidget* parent,
                                                    std::function<void(const QString&)> mirror) {
  auto window = std::make_unique<QtDownloadWindow>(std::move(mirror), parent);
  window->setWindowModality(Qt::ApplicationModal);  // no second command while files arrive
  return window;
}

namespace {

// The unpacker's boxes and its progress window, captioned with the program's name.
class QtZipUserInterface : public ZipUserInterface {
 public:
  explicit QtZipUserInterface(QWidget* parent) : parent_(parent) {}
  void Inform(std::string_view text) override {
    QMessageBox::information(parent_, "Quillmere", FromLatin1(text));
  }
  ModalResult AskYesNoCancel(std::string_view text, Icon icon, bool default_no) override {
    // Stop maps to a critical box, Information to an information box, and any other icon to a
    // question.
    QMessageBox box(icon == Icon::Stop ? QMessageBox::Critical
                    : icon == Icon::Information ? QMessageBox::Information
                                                : QMessageBox::Question,
                    "Quillmere", FromLatin1(text),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent_);
    box.setDefaultButton(default_no ? QMessageBox::No : QMessageBox::Yes);
    int pressed = box.exec();
    // Any result other than Yes or No, such as closing the box, counts as Cancel.
    return pressed == QMessageBox::Yes ? ModalResult::Yes
           : pressed == QMessageBox::No ? ModalResult::No
                                        : ModalResult::Cancel;
  }
  ModalResult AskYesNo(std::string_view text) override {
    return QMessageBox::question(parent_, "Quillmere", FromLatin1(text)) == QMessageBox::Yes
               ? ModalResult::Yes
               : ModalResult::No;
  }
  std::optional<std::string> InputPassword(std::string_view prompt, std::string_view initial) override {
    bool ok = false;
    QString text = QInputDialog::getText(parent_, "Quillmere", FromLatin1(prompt),
                                         QLineEdit::Password, FromLatin1(initial), &ok);
    // A cancelled dialog and an empty password both come back as no password.
    if (!ok || text.isEmpty()) return std::nullopt;
    return ToLatin1(text);
  }
  void ShowProgressWindow(bool visible) override {
    // Created on first use with no cancel button; the setters below do nothing until then.
    if (!progress_) {
      progress_ = std::make_unique<QProgressDialog>(parent_);
      progress_->setCancelButton(nullptr);
      progress_->setWindowTitle("Quillmere");
    }
    progress_->setVisible(visible);
  }
  void SetProgressMaximum(int maximum) override { if (progress_) progress_->setMaximum(maximum); }
  void SetProgressPosition(int position) override { if (progress_) progress_->setValue(position); }
  void SetProgressText(std::string_view text) override {
    if (progress_) progress_->setLabelText(FromLatin1(text));
  }
  void ProcessEvents() override { QApplication::processEvents(); }

 private:
  QWidget* parent_;
  std::unique_ptr<QProgressDialog> progress_;
};

}  // namespace

void RunOrbitDatabaseCommand(bool update, QWidget* parent, QtUserInterface& ui,
                             const std::function<void(const QString&)>& status) {
  // Download takes no selection. Only an update asks for one, and cancelling that choice ends the
  // command before any window appears.
  unsigned chosen = 0;
  if (update) {
    TDownloadSelectForm select(parent);
    if (select.exec() != QDialog::Accepted) return;
    chosen = select.Chosen();
  }
  std::unique_ptr<QtDownloadWindow> window = NewDownloadWindow(parent, status);
  window->show();
  QtZipUserInterface zip_ui(parent);
  // Created empty when missing, so the flows have a list to fill.
  if (!OrbitDatabase) OrbitDatabase = std::make_unique<OrbitList>();
  OrbitDatabaseDownload flows(ui, *window, zip_ui, *OrbitDatabase);
  if (update)
    flows.Update(chosen);
  else
    flows.Download();
  // Hides the window and clears the mirrored status; the window is destroyed when this function
  // returns.
  window->Show(false);
}

}  // namespace qm
