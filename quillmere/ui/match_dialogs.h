#pragma once
// The rescue of a failed reference-star match: "Reference Star Match Error" explains why an image
// could not be reduced and offers a manual match, a new automatic one or the present one;
// "Align Reference Stars" is the manual match, moving and reshaping the catalogue overlay on the
// window of image 0 until it covers the stars.
#include <QDialog>
#include <array>

#include "quillmere/reduction/reduction_dialogs.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace qm {

class ImageWindow;
class UserInterface;

class RefStarErrorForm : public QDialog {
  Q_OBJECT
 public:
  explicit RefStarErrorForm(const MatchErrorInfo& info, QWidget* parent = nullptr);
  MatchErrorAnswer Answer() const;
  void accept() override;

  QLabel* Message() const { return message_; }
  QRadioButton* Choice(MatchChoice choice) const;
  QSpinBox* Stars() const { return stars_; }

 private:
  void EnableStars();
  QLabel* message_;
  std::array<QRadioButton*, 3> choices_{};  // manual, automatic, present
  QSpinBox* stars_;
};

class AlignForm : public QDialog {
  Q_OBJECT
 public:
  // `window` shows image 0 (nullptr: there is nothing to align on); `ui` shows a failed fit.
  AlignForm(const AlignmentRequest& request, ImageWindow* window, UserInterface& ui, QWidget* parent = nullptr);
  ~AlignForm() override;
  // Projects the catalogue from the fields and draws it at the offset.
  void Apply();
  void Shift(int dx, int dy);
  // One spin step of field 0..3 (magnitude, focal length, position angle, distortion).
  void Step(int field, bool up);
  void Zoom(bool in);
  void accept() override;

  QLineEdit* Field(int i) const { return fields_[size_t(i)]; }
  int OffsetX() const { return offset_x_; }
  int OffsetY() const { return offset_y_; }

 private:
  AlignmentRequest request_;
  ImageWindow* window_;
  UserInterface& ui_;
  int offset_x_ = 0, offset_y_ = 0;
  std::array<QLineEdit*, 4> fields_{};
};

}  // namespace qm
