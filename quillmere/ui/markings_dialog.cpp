/*
 * Builds a grid with one row per object kind: a colour swatch, the image check and, for kinds 3..5
 * only, the blink check, all seeded from MarkShown, MarkBlink and the colour settings, followed by
 * the residual switch and its scale. UpdateEnabling ties the residual controls to the
 * reference-star check. Ok validates the scale before writing any setting, so a rejected scale
 * leaves every setting as it was.
 */
#include "quillmere/ui/markings_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "quillmere/core/settings.h"
#include "quillmere/ui/image_view.h"
#include "quillmere/ui/qt_user_interface.h"

namespace qm {

namespace {

// Row k describes kind k, the index used in MarkShown and MarkBlink. The colour index is the one
// the markings use for that kind; reference stars without photometry are drawn in Colors[4]
// instead.
struct KindRow {
  const char* caption;
  int color;  // index of the colour setting it is marked in
};
constexpr KindRow kRows[MarkingsDialog::kKinds] = {
    {"Unidentified Detections", 1}, {"Stars", 2},          {"Reference Stars", 3},
    {"Moving Objects", 5},          {"Manual Objects", 6}, {"Known Objects", 0},
};

}  // namespace

MarkingsDialog::MarkingsDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Select Markings");
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel("Images"), 0, 1);
  grid->addWidget(new QLabel("Blinking"), 0, 2);
  for (int k = 0; k < kKinds; ++k) {
    auto* sample = new QLabel;
    sample->setFixedSize(14, 14);
    sample->setStyleSheet(
        QString("background-color: %1").arg(SettingColor(uint32_t(Settings.Colors[size_t(kRows[k].color)])).name()));
    sample->setAccessibleName(QString("Colour of ") + kRows[k].caption);
    grid->addWidget(sample, k + 1, 0);
    image_checks_[size_t(k)] = new QCheckBox(kRows[k].caption);
    image_checks_[size_t(k)]->setChecked(Settings.MarkShown[size_t(k)]);
    grid->addWidget(image_checks_[size_t(k)], k + 1, 1);
    // Rows below kFirstBlinkKind get no blink check, so their entries stay nullptr and Ok leaves
    // their MarkBlink values unchanged.
    if (k >= kFirstBlinkKind) {
      blink_checks_[size_t(k)] = new QCheckBox;
      blink_checks_[size_t(k)]->setAccessibleName(QString(kRows[k].caption) + " when blinking");
      blink_checks_[size_t(k)]->setChecked(Settings.MarkBlink[size_t(k)]);
      grid->addWidget(blink_checks_[size_t(k)], k + 1, 2);
    }
  }
  residuals_ = new QCheckBox("Residuals");
  residuals_->setChecked(Settings.MarkResid);
  scale_ = new QLineEdit(QString::number(Settings.ResidScale));
  scale_->setAccessibleName("Residual scale");
  scale_->setMaxLength(5);
  scale_->setFixedWidth(60);
  grid->addWidget(residuals_, kKinds + 1, 1);
  auto* scale_row = new QHBoxLayout;
  scale_row->addWidget(scale_);
  scale_row->addWidget(new QLabel("x"));
  grid->addLayout(scale_row, kKinds + 1, 2);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Ok)->setText("OK");
  buttons->button(QDialogButtonBox::Cancel)->setText("Cancel");
  grid->addWidget(buttons, kKinds + 2, 0, 1, 3);
  connect(buttons, &QDialogButtonBox::accepted, this, &MarkingsDialog::Ok);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(image_checks_[2], &QCheckBox::toggled, this, &MarkingsDialog::UpdateEnabling);
  connect(residuals_, &QCheckBox::toggled, this, &MarkingsDialog::UpdateEnabling);
  UpdateEnabling();
}

// Row 2 is reference stars. Residuals are offered only while they are marked, and the scale only
// when residuals are on as well. The constructor runs this once to set the initial state.
void MarkingsDialog::UpdateEnabling() {
  const bool reference = image_checks_[2]->isChecked();
  residuals_->setEnabled(reference);
  // Disabled edits take the button face colour of the style.
  scale_->setEnabled(reference && residuals_->isChecked());
}

void MarkingsDialog::Ok() {
  bool ok = false;
  // toInt accepts a sign, so zero or a negative scale passes here and ResidualEnd then draws no
  // vector; empty text or a decimal such as 1.5 fails.
  const int scale = scale_->text().trimmed().toInt(&ok);
  if (!ok) {
    scale_->setFocus();
    scale_->selectAll();
    Beep(BeepKind::Warning);
    return;
  }
  for (int k = 0; k < kKinds; ++k) {
    Settings.MarkShown[size_t(k)] = image_checks_[size_t(k)]->isChecked();
    if (blink_checks_[size_t(k)]) Settings.MarkBlink[size_t(k)] = blink_checks_[size_t(k)]->isChecked();
  }
  Settings.MarkResid = residuals_->isChecked();
  Settings.ResidScale = scale;
  accept();
}

}  // namespace qm
