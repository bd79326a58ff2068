#pragma once
// "Select Files": which orbit update files "&Update MPCOrb" fetches.
#include <QDialog>

class QCheckBox;

namespace qm {

class TDownloadSelectForm : public QDialog {
  Q_OBJECT
 public:
  explicit TDownloadSelectForm(QWidget* parent = nullptr);
  // The checked files as OrbitUpdateFile bits (orbit_download.h).
  unsigned Chosen() const;
  // OK: accepted with at least one box checked; with none a beep and the dialog stays open.
  void BtnOKClick();

 private:
  QCheckBox* boxes_[5];
};

}  // namespace qm
