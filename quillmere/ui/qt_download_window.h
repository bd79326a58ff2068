#pragma once
// The download window: a status line (mirrored into the main window's first status panel), a
// progress bar and Cancel, over the download logic of the reduction; and the orbit-database
// commands that use it.
#include <QWidget>
#include <atomic>
#include <functional>

#include "quillmere/reduction/download_window.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace qm {

class QtUserInterface;

class QtDownloadWindow : public QWidget, public DownloadView {
  Q_OBJECT
 public:
  // `mirror` gets every status text, and an empty text when the window hides.
  explicit QtDownloadWindow(std::function<void(const QString&)> mirror, QWidget* parent = nullptr);
  void Show(bool visible) override;
  bool Visible() const override { return isVisible(); }
  void SetStatusText(std::string_view text) override;
  void SetProgressPosition(int percent) override;
  void SetCancelEnabled(bool enabled) override;
  bool ProcessEvents() override;

  QString StatusText() const;
  int Position() const;
  void Cancel() { cancel_ = true; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  std::function<void(const QString&)> mirror_;
  QLabel* status_;
  QProgressBar* bar_;
  QPushButton* cancel_button_;
  std::atomic<bool> cancel_ = false;
};

// "&Download MPCOrb" (`update` false) or "&Update MPCOrb" with its file selection, into the
// program's orbit database; `status` is the main window's first status panel.
void RunOrbitDatabaseCommand(bool update, QWidget* parent, QtUserInterface& ui,
                             const std::function<void(const QString&)>& status);

}  // namespace qm
