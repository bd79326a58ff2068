/*
 * Runs the "Background and Range" dialog for one image window. The histogram is computed once at
 * opening. Every change of background or range, whether from an edit, a step, a slider or Auto,
 * goes through SetRange, which rewrites both edits and redraws the histogram and grey strip. The
 * sliders work in histogram columns through the span held in span_. The rescale_ flag decides
 * whether a redraw recomputes that span and places the sliders, and it keeps slider handlers from
 * reacting to the dialog's own moves. Preview, Auto and OK push the range into the image; Cancel
 * restores the opening range only after one of them ran.
 */
#include "quillmere/ui/range_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <filesystem>

#include "quillmere/core/ccd_image.h"
#include "quillmere/core/settings.h"
#include "quillmere/ui/image_view.h"
#include "quillmere/ui/image_window.h"
#include "quillmere/ui/qt_user_interface.h"

namespace qm {

namespace {

constexpr QRgb kHistogramBackground = qRgb(69, 160, 240);
// The amount each + or - button adds to or takes from its value.
constexpr int kStep = 10;
constexpr int kStripHeight = 12;

QLineEdit* NumberEdit(const QString& name) {
  auto* edit = new QLineEdit;
  // Five characters allow values up to 99999, or a sign followed by four digits.
  edit->setMaxLength(5);
  edit->setFixedWidth(60);
  edit->setAccessibleName(name);
  return edit;
}

QToolButton* StepButton(const QString& text, const QString& name) {
  auto* button = new QToolButton;
  button->setText(text);
  button->setAccessibleName(name);
  return button;
}

QSlider* RangeSlider(const QString& name) {
  auto* slider = new QSlider(Qt::Horizontal);
  // One position per histogram column, 0 to 255, starting at 128.
  slider->setRange(0, RangeDialog::kHistogramWidth - 1);
  slider->setValue(RangeDialog::kHistogramWidth / 2);
  slider->setTickPosition(QSlider::NoTicks);
  slider->setAccessibleName(name);
  return slider;
}

}  // namespace

RangeDialog::RangeDialog(ImageWindow& window, std::vector<ImageWindow*> others, QWidget* parent)
    : QDialog(parent), window_(window), others_(std::move(others)) {
  TCCD& image = *window.Image();
  setWindowTitle(QString::fromStdString(
      "Background and Range - " + std::filesystem::path(image.FileName).filename().string()));
  // The range is the distance from low to high but never below 1: low 200 and high 200 give a
  // range of 1. The opening values are kept for Cancel.
  bk_ = opening_bk_ = image.DisplayLow;
  rng_ = opening_rng_ = std::max(1, image.DisplayHigh - image.DisplayLow);
  opening_logarithmic_ = image.LogDisplay;
  // Computed only here; every later redraw and "Apply to all Images" works from this histogram as
  // taken at opening.
  histogram_.Compute(image, 0, nullptr, image.Height - 1, image.Width - 1, 0);

  auto* grid = new QGridLayout(this);
  histogram_label_ = new QLabel;
  histogram_label_->setAccessibleName("Histogram");
  strip_label_ = new QLabel;
  strip_label_->setAccessibleName("Grey scale");
  low_label_ = new QLabel;
  high_label_ = new QLabel;
  high_label_->setAlignment(Qt::AlignRight);
  grid->addWidget(histogram_label_, 0, 0, 1, 4);
  grid->addWidget(strip_label_, 1, 0, 1, 4);
  grid->addWidget(low_label_, 2, 0, 1, 2);
  grid->addWidget(high_label_, 2, 2, 1, 2);
  bk_slider_ = RangeSlider("Background slider");
  end_slider_ = RangeSlider("Range slider");
  grid->addWidget(bk_slider_, 3, 0, 1, 4);
  grid->addWidget(end_slider_, 4, 0, 1, 4);

  bk_edit_ = NumberEdit("Background");
  rng_edit_ = NumberEdit("Range");
  // Each row gets a label, an edit and +/- buttons. The member pointer lets one lambda serve both
  // StepBackground and StepRange, with the buttons passing plus or minus kStep.
  auto edit_row = [&](int row, const QString& caption, QLineEdit* edit, void (RangeDialog::*step)(int)) {
    grid->addWidget(new QLabel(caption), row, 0);
    grid->addWidget(edit, row, 1);
    QToolButton* up = StepButton("+", caption + " up");
    QToolButton* down = StepButton("-", caption + " down");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(up);
    buttons->addWidget(down);
    grid->addLayout(buttons, row, 2);
    connect(up, &QToolButton::clicked, this, [this, step] { (this->*step)(kStep); });
    connect(down, &QToolButton::clicked, this, [this, step] { (this->*step)(-kStep); });
  };
  edit_row(5, "Background", bk_edit_, &RangeDialog::StepBackground);
  edit_row(6, "Range", rng_edit_, &RangeDialog::StepRange);

  auto* preview = new QPushButton("&Preview");
  auto* automatic = new QPushButton("&Auto");
  apply_all_ = new QCheckBox("Apply to all Images");
  logarithmic_ = new QCheckBox("Logarithmic Scaling");
  logarithmic_->setChecked(image.LogDisplay);
  auto* ok = new QPushButton("OK");
  auto* cancel = new QPushButton("Cancel");
  ok->setDefault(true);
  grid->addWidget(preview, 5, 3);
  grid->addWidget(automatic, 6, 3);
  grid->addWidget(apply_all_, 7, 0, 1, 2);
  grid->addWidget(logarithmic_, 8, 0, 1, 2);
  grid->addWidget(ok, 7, 3);
  grid->addWidget(cancel, 8, 3);

  connect(bk_edit_, &QLineEdit::editingFinished, this, &RangeDialog::BackgroundEntered);
  connect(rng_edit_, &QLineEdit::editingFinished, this, &RangeDialog::RangeEntered);
  connect(bk_slider_, &QSlider::valueChanged, this, &RangeDialog::BackgroundSliderMoved);
  connect(end_slider_, &QSlider::valueChanged, this, &RangeDialog::RangeEndSliderMoved);
  connect(preview, &QPushButton::clicked, this, &RangeDialog::Preview);
  connect(automatic, &QPushButton::clicked, this, &RangeDialog::Auto);
  connect(ok, &QPushButton::clicked, this, &RangeDialog::Ok);
  connect(cancel, &QPushButton::clicked, this, &RangeDialog::Cancel);
  // rescale_ is still true here, so the first drawing computes the span and places both sliders
  // from the opening range.
  SetRange(bk_, rng_);
}

// Takes the pair as given; the edit, step and slider handlers check it with ValidDisplayRange
// before calling.
void RangeDialog::SetRange(int bk, int rng) {
  bk_ = bk;
  rng_ = rng;
  bk_edit_->setText(QString::number(bk_));
  rng_edit_->setText(QString::number(rng_));
  DrawHistogram();
}

void RangeDialog::DrawHistogram() {
  // Cleared for the whole redraw because setting the sliders emits valueChanged, and the slider
  // handlers return at once while the flag is false. The caller's value is put back at the end.
  const bool rescale = rescale_;
  rescale_ = false;  // the sliders are placed below, not dragged
  if (rescale) {
    span_ = ScaleHistogram(histogram_, bk_, rng_, kHistogramWidth);
    low_label_->setText(QString::number(span_.low));
    high_label_->setText(QString::number(span_.high));
    bk_slider_->setValue(span_.Column(bk_));
    end_slider_->setValue(span_.Column(bk_ + rng_));
  }
  // Columns are drawn on every call, but with the span from the last rescale, so a drag changes
  // the picture without changing the scale.
  const qm::HistogramPicture columns = DrawHistogramColumns(
      histogram_, span_, bk_, rng_, kHistogramWidth, kHistogramHeight, Settings.InvertDisplay);
  picture_ = QImage(kHistogramWidth, kHistogramHeight, QImage::Format_RGB32);
  picture_.fill(kHistogramBackground);
  QImage strip(kHistogramWidth, kStripHeight, QImage::Format_RGB32);
  {
    QPainter painter(&picture_);
    QPainter strip_painter(&strip);
    for (int x = 0; x < kHistogramWidth; ++x) {
      const HistogramColumn& c = columns.columns[size_t(x)];
      const QColor grey(c.grey, c.grey, c.grey);
      painter.setPen(grey);
      // Heights count up from the bottom row, and a zero-height column leaves only the background.
      if (c.height > 0) painter.drawLine(x, kHistogramHeight - 1, x, kHistogramHeight - c.height);
      strip_painter.setPen(grey);
      strip_painter.drawLine(x, 0, x, kStripHeight - 1);
    }
    // Marker lines at the background and at background plus range, both in the first setting
    // colour.
    painter.setPen(SettingColor(uint32_t(Settings.Colors[0])));
    for (int value : {bk_, bk_ + rng_}) {
      const int x = span_.Column(value);
      painter.drawLine(x, 0, x, kHistogramHeight - 1);
    }
  }
  histogram_label_->setPixmap(QPixmap::fromImage(picture_));
  strip_label_->setPixmap(QPixmap::fromImage(strip));
  // The caller's value is restored, so a redraw during a drag leaves the flag false for the drag
  // handler to reset.
  rescale_ = rescale;
}

void RangeDialog::BackgroundEntered() {
  bool ok = false;
  const int bk = bk_edit_->text().trimmed().toInt(&ok);
  // A non-number, or a pair that fails the check, puts the old text back and selects it so the
  // next typing replaces it.
  if (ok && ValidDisplayRange(bk, rng_)) return SetRange(bk, rng_);
  bk_edit_->setText(QString::number(bk_));
  bk_edit_->selectAll();
  Beep(BeepKind::Default);
}

void RangeDialog::RangeEntered() {
  bool ok = false;
  const int rng = rng_edit_->text().trimmed().toInt(&ok);
  if (ok && ValidDisplayRange(bk_, rng)) return SetRange(bk_, rng);
  rng_edit_->setText(QString::number(rng_));
  rng_edit_->selectAll();
  Beep(BeepKind::Default);
}

void RangeDialog::StepBackground(int delta) {
  // A step that would leave the valid pairs beeps and changes nothing.
  if (!ValidDisplayRange(bk_ + delta, rng_)) return Beep(BeepKind::Default);
  SetRange(bk_ + delta, rng_);
}

void RangeDialog::StepRange(int delta) {
  if (!ValidDisplayRange(bk_, rng_ + delta)) return Beep(BeepKind::Default);
  SetRange(bk_, rng_ + delta);
}

void RangeDialog::BackgroundSliderMoved(int position) {
  if (!rescale_) return;
  // The helper works from both slider positions and the current pair, and returns the position to
  // show and a new pair. The position is applied even when the pair is refused.
  const SliderMove move = MoveBackgroundSlider(span_, position, end_slider_->value(), bk_, rng_);
  // While false, neither the setValue below nor the SetRange redraw re-enters this handler or
  // moves the scale.
  rescale_ = false;  // the scale stays while dragging
  bk_slider_->setValue(move.position);
  if (ValidDisplayRange(move.bk, move.rng)) SetRange(move.bk, move.rng);
  rescale_ = true;
}

void RangeDialog::RangeEndSliderMoved(int position) {
  if (!rescale_) return;
  // Unlike the background slider, only the background slider's position and the background are
  // passed in.
  const SliderMove move = MoveRangeEndSlider(span_, position, bk_slider_->value(), bk_);
  rescale_ = false;
  end_slider_->setValue(move.position);
  if (ValidDisplayRange(move.bk, move.rng)) SetRange(move.bk, move.rng);
  rescale_ = true;
}

void RangeDialog::ShowRange(ImageWindow& window, int bk, int rng, bool logarithmic) {
  // The background is narrowed to 16 bits here; the image is changed in place and its markings
  // redrawn.
  window.Image()->SetDisplayRange(uint16_t(bk), rng, true, logarithmic, Settings.InvertDisplay);
  window.DrawMarkings(true);
}

void RangeDialog::Preview() {
  // Records that the image was changed, so Cancel knows to restore it.
  previewed_ = true;
  DrawHistogram();
  ShowRange(window_, bk_, rng_, logarithmic_->isChecked());
}

void RangeDialog::Auto() {
  TCCD& image = *window_.Image();
  // Changes the image's display values directly; the dialog then reads them back as a background
  // and range.
  image.AutoDisplayRange(Settings.InvertDisplay, 0, nullptr);
  // The image shows the new range at once, so Cancel must be able to take it back.
  SetRange(image.DisplayLow, std::max(1, image.DisplayHigh - image.DisplayLow));
  Preview();
}

void RangeDialog::ApplyToAll() {
  for (ImageWindow* other : others_) {
    // Skips the dialog's own window and windows that are not Ordinary; only windows the rank
    // transfer reports as changed are redrawn.
    if (other == &window_ || !other->Ordinary()) continue;
    if (ApplyRangeAtSameRanks(histogram_, bk_, rng_, *other->Image(), logarithmic_->isChecked(),
                              Settings.InvertDisplay, true))
      other->DrawMarkings(true);
  }
}

void RangeDialog::Ok() {
  // Other windows change first, and OK always previews, so the edits' values reach this image even
  // if Preview was never pressed.
  if (apply_all_->isChecked()) ApplyToAll();
  Preview();
  accept();
}

void RangeDialog::Cancel() {
  // reject also comes here, so closing the window or pressing Escape restores the image too.
  // Without a Preview, Auto or OK the image was never touched and is left alone.
  if (previewed_) ShowRange(window_, opening_bk_, opening_rng_, opening_logarithmic_);
  QDialog::reject();
}

}  // namespace qm
