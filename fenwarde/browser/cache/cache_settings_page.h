#pragma once
// The cache's settings controls (the preferences' "Cache Folder" page): the folder with its
// choose and reveal buttons, the image format with its JPEG quality or TIFF compression, and the
// match rule. Every change goes to the cache and is saved in the user defaults.
#include <QWidget>

#include "fenwarde/browser/cache/image_cache.h"
#include "fenwarde/browser/desktop/desktop_hooks.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QSlider;

namespace fw {

class UserDefaults;

class CacheSettingsPage : public QWidget {
 public:
  CacheSettingsPage(ImageCache& cache, UserDefaults& defaults, DesktopHooks hooks, QWidget* parent = nullptr);

  // Enables the quality for JPEG and JPEG 2000 and the compression for TIFF, then hands the
  // controls' settings to the cache and saves them.
  void cacheRefreshSettings();
  void cacheJpegChanged(double percent);  // from the slider or the text
  void cacheFolderChoose();
  void setCacheFolder(const QString& folder);  // the panel's answer

  QComboBox* formatPopup() const { return format_; }
  QSlider* qualitySlider() const { return qualitySlider_; }
  QDoubleSpinBox* qualityText() const { return qualityText_; }
  QComboBox* tiffPopup() const { return tiff_; }

 private:
  void loadFromSettings(const CacheSettings& settings);

  ImageCache& cache_;
  UserDefaults& defaults_;
  DesktopHooks hooks_;
  QLineEdit* folder_;
  QComboBox *format_, *tiff_;
  QSlider* qualitySlider_;
  QDoubleSpinBox *qualityText_, *tolerance_;
  QCheckBox *useCache_, *sizeMatch_, *surveyMatch_;
};

}  // namespace fw
