#pragma once
// The save-view panel: a window-modal dialog on the view's window holding a file chooser and
// the format controls (format, JPEG quality, TIFF compression), whose choices persist in the
// user defaults. It saves a picture that knows how to write itself in any of the six formats.
#include <QDialog>
#include <QPointer>
#include <QSize>
#include <QString>
#include <functional>

#include "fenwarde/kit/banded_writer.h"

class QComboBox;
class QFileDialog;
class QLineEdit;
class QSlider;
class QWidget;

namespace fw {

class UserDefaults;

inline const QString kFormatTagKey = QStringLiteral("SaveImageController compression format tag");
inline const QString kJpegPercentKey = QStringLiteral("SaveImageController jpeg compression percent");
inline const QString kTiffTagKey = QStringLiteral("SaveImageController tiff compression tag");

// What the panel saves: its pixel size and how it writes itself (throws with the reason; the
// file is written atomically or not at all).
struct SavePicture {
  QSize pixelSize;
  std::function<void(const QString& path, const SaveFormat& format)> write;
};

class SaveImageController {
 public:
  explicit SaveImageController(UserDefaults& defaults);
  ~SaveImageController();
  SaveImageController(const SaveImageController&) = delete;
  SaveImageController& operator=(const SaveImageController&) = delete;

  // Opens the panel on `window` with the directory (empty: the chooser's own) and file name.
  void saveImage(SavePicture picture, const QString& directory, const QString& file, QWidget* window);
  // End of the panel: writes the picture when `returnCode` is 1 (OK).
  void saveViewAsPanelDidEnd(int returnCode);

  void refreshSettings();
  void jpegChanged(double percent);
  void loadUserDefaults();
  void saveUserDefaults();
  // Selects the item with that tag, or none when no item has it (which then saves nothing).
  void selectFormatTag(int tag);
  void selectTiffTag(int tag);
  QString requiredExtension() const;  // of the selected format; empty when none

  QDialog* panel() const { return panel_; }
  QFileDialog* fileDialog() const { return fileDialog_; }
  QComboBox* formatPopup() const { return formatPopup_; }
  QSlider* jpegQualitySlider() const { return jpegQualitySlider_; }
  QLineEdit* jpegQualityText() const { return jpegQualityText_; }
  QComboBox* tiffCompressionPopup() const { return tiffCompressionPopup_; }

 private:
  UserDefaults& defaults_;
  QPointer<QDialog> panel_;  // lives on the window it is shown on, which may go first
  QFileDialog* fileDialog_;
  QComboBox* formatPopup_;
  QSlider* jpegQualitySlider_;
  QLineEdit* jpegQualityText_;
  QComboBox* tiffCompressionPopup_;
  SavePicture picture_;
  QWidget* window_ = nullptr;
};

}  // namespace fw
