#pragma once
// "Select Markings": which object classes are marked on image windows and when blinking, and
// the scale of the residual vectors. OK stores them in the settings (`Mark0`..`Mark4`,
// `MarkResid`, `ResidScale`); the known objects' switches live only until the program ends.
#include <QDialog>
#include <array>

class QCheckBox;
class QLineEdit;

namespace qm {

class MarkingsDialog : public QDialog {
  Q_OBJECT
 public:
  // Object kinds 0..5: unidentified, stars, reference stars, moving, manual, known objects.
  static constexpr int kKinds = 6;
  static constexpr int kFirstBlinkKind = 3;

  explicit MarkingsDialog(QWidget* parent = nullptr);

  QCheckBox* ImageCheck(int kind) const { return image_checks_[size_t(kind)]; }
  // Only for kinds 3..5; nullptr for the others.
  QCheckBox* BlinkCheck(int kind) const { return blink_checks_[size_t(kind)]; }
  QCheckBox* ResidualsCheck() const { return residuals_; }
  QLineEdit* ScaleEdit() const { return scale_; }

  // Stores the checks and the scale and accepts; a scale that is not a whole number is selected
  // with a warning beep and the dialog stays open.
  void Ok();

 private:
  void UpdateEnabling();

  std::array<QCheckBox*, kKinds> image_checks_{};
  std::array<QCheckBox*, kKinds> blink_checks_{};
  QCheckBox* residuals_;
  QLineEdit* scale_;
};

}  // namespace qm
