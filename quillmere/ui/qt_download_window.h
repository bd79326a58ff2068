#pragma once
// The download window: a status line (mirrored into the main window's first status panel), a
// progress bar and Cancel, over the download logic of the reduction; and the orbit-database
// commands that use it.
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "quillmere/reduction/download_window.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace qm {

class QtUserInterface;

// Runs the blocking `transfer` on a worker thread while the calling (interface) thread keeps
// handling events in a local loop; returns when it has ended and passes on its exception.
void RunOnWorkerThread(const std::function<void()>& transfer);

// Transfers run on a worker thread; their status and bar positions reach the window as queued
// calls, the newest replacing any not yet shown, so a fast transfer never floods the window.
class QtDownloadWindow : public QWidget, public DownloadView {
  Q_OBJECT
 public:
  // `mirror` gets every status text, and an empty text when the window hides.
  explicit QtDownloadWindow(std::function<void(const QString&)> mirror, QWidget* parent = nullptr);
  void Show(bool visible) override;
  bool Visible() const override { return isVisible(); }
  void SetCancelEnabled(bool enabled) override;
  void RunTransfer(const std::function<void()>& transfer) override;
  void SetStatusText(std::string_view text) override;
  void SetProgressPosition(int percent) override;
  bool CancelRequested() override { return cancel_.exchange(false); }

  QString StatusText() const;
  int Position() const;
  void Cancel() { cancel_ = true; }
  // How many queued updates reached the window.
  int UpdatesShown() const { return updates_shown_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void ShowStatus(const QString& text);
  void ShowPending();

  std::function<void(const QString&)> mirror_;
  QLabel* status_;
  QProgressBar* bar_;
  QPushButton* cancel_button_;
  std::atomic<bool> cancel_ = false;

  std::mutex pending_mutex_;  // guards the two pending values and `posted_`
  std::optional<std::string> pending_text_;
  std::optional<int> pending_position_;
  bool posted_ = false;
  int updates_shown_ = 0;
};

// A download window over `parent` that keeps the rest of the program still while it is shown.
std::unique_ptr<QtDownloadWindow> NewDownloadWindow(QWidget* parent,
                                                    std::function<void(const QString&)> mirror);

// "&Download MPCOrb" (`update` false) or "&Update MPCOrb" with its file selection, into the
// program's orbit database; `status` is the main window's first status panel.
void RunOrbitDatabaseCommand(bool update, QWidget* parent, QtUserInterface& ui,
                             const std::function<void(const QString&)>& status);

}  // namespace qm
