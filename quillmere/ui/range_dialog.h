#pragma once
// "Background and Range": the display range of one image window set from the image's
// histogram, by hand (edits, steps of 10, sliders), automatically, or carried to every other
// image by percentile rank; with logarithmic scaling. Cancel restores the range and the scaling
// as at opening whenever the display was changed.
#include <QDialog>
#include <QImage>
#include <vector>

#include "quillmere/core/histogram.h"
#include "quillmere/ui/logic/display_range.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QSlider;
class QToolButton;

namespace qm {

class ImageWindow;

class RangeDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kHistogramWidth = 256, kHistogramHeight = 120;

  // `others` are the image windows "Apply to all Images" reaches besides `window`.
  RangeDialog(ImageWindow& window, std::vector<ImageWindow*> others, QWidget* parent = nullptr);

  int Bk() const { return bk_; }
  int Rng() const { return rng_; }
  const QImage& HistogramPicture() const { return picture_; }
  const HistogramSpan& Span() const { return span_; }
  QLineEdit* BackgroundEdit() const { return bk_edit_; }
  QLineEdit* RangeEdit() const { return rng_edit_; }
  QSlider* BackgroundSlider() const { return bk_slider_; }
  QSlider* RangeEndSlider() const { return end_slider_; }
  QCheckBox* ApplyToAllCheck() const { return apply_all_; }
  QCheckBox* LogarithmicCheck() const { return logarithmic_; }

  // The dialog's buttons and up-downs.
  void Preview();
  void Auto();
  void Ok();
  void Cancel();
  void StepBackground(int delta);
  void StepRange(int delta);

 protected:
  void reject() override { Cancel(); }

 private:
  void DrawHistogram();
  // An edit entered or left: taken when the pair stays valid, else written back with a beep.
  void BackgroundEntered();
  void RangeEntered();
  void SetRange(int bk, int rng);
  void ShowRange(ImageWindow& window, int bk, int rng, bool logarithmic);
  void ApplyToAll();
  void BackgroundSliderMoved(int position);
  void RangeEndSliderMoved(int position);

  ImageWindow& window_;
  std::vector<ImageWindow*> others_;
  THistogram histogram_;
  int bk_ = 0, rng_ = 1;
  int opening_bk_ = 0, opening_rng_ = 1;
  bool opening_logarithmic_ = false;
  HistogramSpan span_;
  bool rescale_ = true;
  bool previewed_ = false;
  QImage picture_;

  QLabel* histogram_label_;
  QLabel* strip_label_;
  QLabel* low_label_;
  QLabel* high_label_;
  QLineEdit* bk_edit_;
  QLineEdit* rng_edit_;
  QSlider* bk_slider_;
  QSlider* end_slider_;
  QCheckBox* apply_all_;
  QCheckBox* logarithmic_;
};

}  // namespace qm
