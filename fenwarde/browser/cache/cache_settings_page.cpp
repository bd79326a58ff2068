/*
 * Builds the Cache Folder preferences page and keeps it and the cache in step. The constructor
 * fills the controls from the cache's settings before any signal is connected, then calls
 * cacheRefreshSettings once. Every later edit goes through cacheRefreshSettings. It starts from
 * the cache's current settings and overlays the controls. It then enables the quality or TIFF
 * controls for the chosen format, hands the result to the cache and saves it. The quality slider
 * and text are first synced by cacheJpegChanged, and a new folder goes through changeFolder first.
 */
#include "fenwarde/browser/cache/cache_settings_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include "fenwarde/kit/user_defaults.h"
#include "fenwarde/kit/widgets/widget_helpers.h"

namespace fw {

CacheSettingsPage::CacheSettingsPage(ImageCache& cache, UserDefaults& defaults, DesktopHooks hooks, QWidget* parent)
    : QWidget(parent),
      cache_(cache),
      defaults_(defaults),
      hooks_(DesktopHooks::withDefaults(std::move(hooks))),
      folder_(new QLineEdit),
      format_(new QComboBox),
      tiff_(new QComboBox),
      qualitySlider_(new QSlider(Qt::Horizontal)),
      qualityText_(new QDoubleSpinBox),
      tolerance_(new QDoubleSpinBox),
      useCache_(new QCheckBox("Use cached images")),
      sizeMatch_(new QCheckBox("Image size must match")),
      surveyMatch_(new QCheckBox("Survey must match")) {
  folder_->setReadOnly(true);
  folder_->setAccessibleName("Cache Folder");
  const char* formats[] = {"BMP", "GIF", "JPEG", "JPEG-2000", "PNG", "TIFF"};
  // Each item carries its tag as data, so a format's index is one below its tag: "JPEG" sits at
  // index 2 with tag 3.
  for (int tag = 1; tag <= 6; ++tag) format_->addItem(formats[tag - 1], tag);
  const char* compressions[] = {"None", "LZW", "PackBits"};
  for (int tag = 0; tag <= 2; ++tag) tiff_->addItem(compressions[tag], tag);
  qualitySlider_->setRange(0, 100);
  qualityText_->setRange(0, 100);
  qualityText_->setDecimals(0);
  tolerance_->setRange(0, 600);
  tolerance_->setDecimals(2);
  tolerance_->setSuffix(" arcmin");

  auto* choose = new QPushButton("Choose...");
  auto* reveal = new QPushButton("Reveal");
  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(folder_, 1);
  folderRow->addWidget(choose);
  folderRow->addWidget(reveal);
  auto* quality = new QHBoxLayout;
  quality->addWidget(qualitySlider_, 1);
  quality->addWidget(qualityText_);
  auto* form = new QFormLayout(this);
  form->addRow("Cache Folder", folderRow);
  form->addRow("Image Format", format_);
  form->addRow("JPEG Quality", quality);
  form->addRow("TIFF Compression", tiff_);
  form->addRow("Center Tolerance", tolerance_);
  form->addRow(useCache_);
  form->addRow(sizeMatch_);
  form->addRow(surveyMatch_);

  // Loading comes before the connections, so setting the controls here triggers no refresh and
  // saves nothing.
  loadFromSettings(cache_.settings());
  connect(choose, &QPushButton::clicked, this, [this] { cacheFolderChoose(); });
  connect(reveal, &QPushButton::clicked, this, [this] { hooks_.revealPath(cache_.cacheFolderPath()); });
  connect(qualitySlider_, &QSlider::valueChanged, this, [this](int v) { cacheJpegChanged(v); });
  connect(qualityText_, &QDoubleSpinBox::valueChanged, this, [this](double v) { cacheJpegChanged(v); });
  for (QComboBox* popup : {format_, tiff_})
    connect(popup, &QComboBox::currentIndexChanged, this, [this] { cacheRefreshSettings(); });
  connect(tolerance_, &QDoubleSpinBox::valueChanged, this, [this] { cacheRefreshSettings(); });
  for (QCheckBox* box : {useCache_, sizeMatch_, surveyMatch_})
    connect(box, &QCheckBox::toggled, this, [this] { cacheRefreshSettings(); });
  // This first refresh sets the enabled states of the controls and also writes the settings back
  // to the user defaults.
  cacheRefreshSettings();
}

void CacheSettingsPage::loadFromSettings(const CacheSettings& s) {
  tavrelSelectItemWithTag(format_, s.formatTag);
  tavrelSelectItemWithTag(tiff_, s.tiffTag);
  // The slider holds whole percents only, so 70.6 shows as 70.
  qualitySlider_->setValue(int(s.jpegPercent));
  qualityText_->setValue(s.jpegPercent);
  tolerance_->setValue(s.toleranceArcmin);
  useCache_->setChecked(s.useCache);
  sizeMatch_->setChecked(s.sizeMatch);
  surveyMatch_->setChecked(s.surveyMatch);
  folder_->setText(cache_.cacheFolderPath());
}

void CacheSettingsPage::cacheRefreshSettings() {
  // Starting from the cache's settings keeps the folder path, which no control on this page edits.
  CacheSettings s = cache_.settings();
  s.formatTag = format_->currentData().toInt();
  s.tiffTag = tiff_->currentData().toInt();
  // Quality is read from the text, which keeps the fraction that the slider would truncate.
  s.jpegPercent = qualityText_->value();
  s.toleranceArcmin = tolerance_->value();
  s.useCache = useCache_->isChecked();
  s.sizeMatch = sizeMatch_->isChecked();
  s.surveyMatch = surveyMatch_->isChecked();
  qualitySlider_->setEnabled(s.qualityApplies());
  qualityText_->setEnabled(s.qualityApplies());
  tiff_->setEnabled(s.tiffApplies());
  cache_.setSettings(s);
  // cacheFolderPath may replace a missing folder with the default, so the field shows the folder
  // actually in use.
  folder_->setText(cache_.cacheFolderPath());
  // The cache's settings are saved rather than s, so any folder fallback made just above is stored
  // as well.
  cache_.settings().save(defaults_);
}

void CacheSettingsPage::cacheJpegChanged(double percent) {
  // Blocking both controls stops the sync from firing valueChanged back into this method; a single
  // refresh follows at the end.
  const QSignalBlocker blockSlider(qualitySlider_), blockText(qualityText_);
  qualitySlider_->setValue(int(percent));
  qualityText_->setValue(percent);
  cacheRefreshSettings();
}

void CacheSettingsPage::cacheFolderChoose() {
  QFileDialog panel(this, "Choose", cache_.cacheFolderPath());
  panel.setFileMode(QFileDialog::Directory);
  panel.setOption(QFileDialog::ShowDirsOnly);
  panel.setLabelText(QFileDialog::Accept, "Choose");
  // Only the first selected folder is used; a cancelled panel changes nothing.
  if (panel.exec() == QDialog::Accepted && !panel.selectedFiles().isEmpty()) setCacheFolder(panel.selectedFiles().first());
}

void CacheSettingsPage::setCacheFolder(const QString& folder) {
  // changeFolder starts the rescan and posts the folder change; the refresh then shows and saves
  // the new path.
  cache_.changeFolder(folder);
  cacheRefreshSettings();
}

}  // namespace fw
