#pragma once
// The verification dialog of a moving object or a measurement by hand: blinking cut-outs of the
// object on each image, its radial profile with the fitted curve and the residuals, the measured
// values, the designation (picked from the known objects nearby with "...") and a note; and the
// identification window that lists those known objects.
#include <QDialog>
#include <string>
#include <vector>

#include "quillmere/reduction/identification.h"
#include "quillmere/reduction/reduction_dialogs.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QTableWidget;
class QTimer;

namespace qm {

class UpDownEdit;

// "Object Identification": the known objects near a measured place, nearest first.
class ObjectIdForm : public QDialog {
  Q_OBJECT
 public:
  explicit ObjectIdForm(QWidget* parent = nullptr);
  void FillList(const std::string& info, double jd_ut, double ra_h, double dec_deg, float mag_limit);
  void accept() override;
  std::string SelectedName, SelectedPacked;
  QTableWidget* Grid() const { return grid_; }
  QLabel* Info() const { return info_; }

 private:
  QLabel* info_;
  QTableWidget* grid_;
};

class VerifyForm : public QDialog {
  Q_OBJECT
 public:
  explicit VerifyForm(QWidget* parent = nullptr);
  ~VerifyForm() override;
  // Fills the dialog with the object on each image (at most 25) and shows frame 1.
  void Prepare(const std::vector<VerifyFrame>& frames);
  void SetObject(const std::string& name, const std::string& designation);
  // Stores the display settings (VerifyZoom, VerifyMode and BlinkFreq with several frames).
  void FreeImages();
  VerifyAnswer Answer() const;
  void accept() override;

  QLineEdit* Designation() const { return designation_; }
  QLineEdit* NameField() const { return name_; }
  QComboBox* Notes() const { return notes_; }
  QComboBox* ZoomList() const { return zoom_; }
  QComboBox* CenterList() const { return center_; }
  UpDownEdit* Blink() const { return blink_; }
  QTimer* Timer() const { return timer_; }
  QLabel* Picture() const { return picture_; }
  QLabel* Profile() const { return profile_; }
  QLabel* Residuals() const { return residuals_; }
  int Frame() const { return frame_; }
  std::vector<QLabel*> InfoLines() const { return info_lines_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Render();
  void ShowFrame(int frame);
  void Browse();
  void BlinkChanged(const QString& text);

  std::vector<VerifyFrame> frames_;
  std::vector<QPixmap> cutouts_, profiles_, residual_plots_;
  std::vector<std::vector<std::string>> texts_;
  int frame_ = 0;
  QLabel *picture_, *profile_, *residuals_;
  std::vector<QLabel*> info_lines_;
  QComboBox *zoom_, *center_, *notes_;
  UpDownEdit* blink_;
  QLabel *center_label_, *blink_label_;
  QLineEdit *name_, *designation_;
  QTimer* timer_;
};

}  // namespace qm
