#pragma once
// The about box and the splash window shown while the orbit database loads.
#include <QDialog>

class QLabel;
class QProgressBar;

namespace qm {

// The product's home page: the about box's link and the web-page command.
inline constexpr const char* kHomePage = "https://quillmere.example.org/";

class AboutBox : public QDialog {
  Q_OBJECT
 public:
  explicit AboutBox(QWidget* parent = nullptr);
};

class SplashWindow : public QWidget {
  Q_OBJECT
 public:
  explicit SplashWindow(QWidget* parent = nullptr);
  // Bar position 0..100; repainted at once, the start-up runs on this thread.
  void SetProgress(int percent);

 private:
  QProgressBar* bar_;
};

}  // namespace qm
