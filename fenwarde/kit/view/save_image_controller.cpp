/*
 * Builds and runs the save panel: a non-native file chooser embedded in a dialog above a row of
 * format controls, with the chooser's own accept and reject ending that dialog. saveImage stores
 * the picture and opens the panel; when the dialog finishes, saveViewAsPanelDidEnd takes the
 * picture back, derives the path and SaveFormat from the controls and calls the picture's writer,
 * alerting on a thrown error. Each control's change signal leads to refreshSettings, which sets
 * the chooser's name filter, enables only the controls that apply to the chosen format and writes
 * the choices to the user defaults.
 */
#include "fenwarde/kit/view/save_image_controller.h"

#include <QComboBox>
#include <QDoubleValidator>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

#include "fenwarde/kit/user_defaults.h"
#include "fenwarde/kit/view/user_feedback.h"
#include "fenwarde/kit/widgets/widget_helpers.h"

namespace fw {
namespace {

// Tags 3 and 4 are the formats whose quality controls refreshSettings enables, and 6 the one that
// enables TIFF compression. The tag is also what the defaults store and what is cast to FormatTag.
struct FormatItem {
  const char* title;
  int tag;
  const char* extension;
};
// The popup's titles are the keys of the extension table: they must stay exactly these.
constexpr FormatItem kFormats[] = {{"BMP", 1, "bmp"},       {"GIF", 2, "gif"}, {"JPEG", 3, "jpeg"},
                                   {"JPEG-2000", 4, "jp2"}, {"PNG", 5, "png"}, {"TIFF", 6, "tiff"}};

// Item data holds the tag. With no item selected (index -1) the data is invalid and -1 is
// returned, which the callers treat as no choice.
int selectedTag(const QComboBox* popUp) {
  const QVariant data = popUp->currentData();
  return data.isValid() ? data.toInt() : -1;
}

// When no item carries the tag, the selection is cleared rather than left on the previous item.
// For example, a stored format tag of 9 leaves the format empty, and requiredExtension then
// returns "".
void selectTag(QComboBox* popUp, int tag) {
  if (!tavrelSelectItemWithTag(popUp, tag)) popUp->setCurrentIndex(-1);
}

}  // namespace

SaveImageController::SaveImageController(UserDefaults& defaults)
    : defaults_(defaults),
      panel_(new QDialog),
      fileDialog_(new QFileDialog(panel_)),
      formatPopup_(new QComboBox),
      jpegQualitySlider_(new QSlider(Qt::Horizontal)),
      jpegQualityText_(new QLineEdit),
      tiffCompressionPopup_(new QComboBox) {
  panel_->setWindowTitle(QStringLiteral("Save"));
  // Qt::Widget makes the file dialog a plain child so it can sit in panel_'s layout; the native
  // dialog is turned off because only Qt's own dialog can be embedded.
  fileDialog_->setWindowFlags(Qt::Widget);
  fileDialog_->setOption(QFileDialog::DontUseNativeDialog);
  fileDialog_->setAcceptMode(QFileDialog::AcceptSave);
  // The chooser's OK and Cancel end the outer panel, whose finished signal then drives
  // saveViewAsPanelDidEnd.
  QObject::connect(fileDialog_, &QFileDialog::accepted, panel_, &QDialog::accept);
  QObject::connect(fileDialog_, &QFileDialog::rejected, panel_, &QDialog::reject);

  for (const FormatItem& f : kFormats) formatPopup_->addItem(f.title, f.tag);
  tiffCompressionPopup_->addItem(QStringLiteral("None"), 0);
  tiffCompressionPopup_->addItem(QStringLiteral("LZW"), 1);
  tiffCompressionPopup_->addItem(QStringLiteral("PackBits"), 2);
  formatPopup_->setAccessibleName(QStringLiteral("Format"));
  tiffCompressionPopup_->setAccessibleName(QStringLiteral("TIFF compression"));
  jpegQualitySlider_->setAccessibleName(QStringLiteral("Quality"));
  jpegQualityText_->setAccessibleName(QStringLiteral("Quality percent"));
  jpegQualitySlider_->setRange(0, 100);
  // The validator uses the C locale, like every QLocale::c() read of this text, so "70.5" parses
  // the same under any system locale.
  auto* validator = new QDoubleValidator(0, 100, 2, jpegQualityText_);
  validator->setLocale(QLocale::c());
  jpegQualityText_->setValidator(validator);
  jpegQualityText_->setMaximumWidth(60);

  auto* accessory = new QWidget;
  auto* row = new QHBoxLayout(accessory);
  row->addWidget(new QLabel(QStringLiteral("Format:")));
  row->addWidget(formatPopup_);
  row->addWidget(new QLabel(QStringLiteral("Quality:")));
  row->addWidget(jpegQualitySlider_, 1);
  row->addWidget(jpegQualityText_);
  row->addWidget(new QLabel(QStringLiteral("TIFF compression:")));
  row->addWidget(tiffCompressionPopup_);
  auto* layout = new QVBoxLayout(panel_);
  layout->addWidget(fileDialog_, 1);
  layout->addWidget(accessory);

  // activated fires only on user picks, so the selectTag calls in loadUserDefaults do not run
  // refreshSettings through these connections.
  QObject::connect(formatPopup_, &QComboBox::activated, panel_, [this] { refreshSettings(); });
  QObject::connect(tiffCompressionPopup_, &QComboBox::activated, panel_, [this] { refreshSettings(); });
  // sliderMoved rather than valueChanged, so the setValue inside jpegChanged does not call
  // jpegChanged again.
  QObject::connect(jpegQualitySlider_, &QSlider::sliderMoved, panel_, [this](int v) { jpegChanged(v); });
  QObject::connect(jpegQualityText_, &QLineEdit::editingFinished, panel_, [this] {
    jpegChanged(QLocale::c().toDouble(jpegQualityText_->text()));
  });
  QObject::connect(panel_, &QDialog::finished, panel_, [this](int result) {
    saveViewAsPanelDidEnd(result == QDialog::Accepted ? 1 : 0);
  });
  // Defaults are loaded first because refreshSettings saves the current controls, which would
  // otherwise overwrite the stored choices with the controls' initial state.
  loadUserDefaults();
  refreshSettings();
}

// Deletes through the QPointer, which is null when the window the panel was reparented to has
// already destroyed it.
SaveImageController::~SaveImageController() { delete panel_; }

void SaveImageController::saveImage(SavePicture picture, const QString& directory, const QString& file,
                                    QWidget* window) {
  refreshSettings();
  picture_ = std::move(picture);
  window_ = window;
  if (window) {
    // setParent resets the window flags, so Qt::Dialog is added back to keep the panel a separate
    // window over the view's window.
    panel_->setParent(window, panel_->windowFlags() | Qt::Dialog);
    panel_->setWindowModality(Qt::WindowModal);
  }
  if (!directory.isEmpty()) fileDialog_->setDirectory(directory);
  fileDialog_->selectFile(file);
  panel_->open();
}

QString SaveImageController::requiredExtension() const {
  const int tag = selectedTag(formatPopup_);
  for (const FormatItem& f : kFormats)
    if (f.tag == tag) return f.extension;
  return QString();
}

void SaveImageController::refreshSettings() {
  const QString extension = requiredExtension();
  // An empty extension clears the filter; JPEG-2000 (tag 4), for example, gives "*.jp2".
  fileDialog_->setNameFilter(extension.isEmpty() ? QString() : QStringLiteral("*.") + extension);
  const int tag = selectedTag(formatPopup_);
  const bool quality = tag == 3 || tag == 4;
  jpegQualitySlider_->setEnabled(quality);
  jpegQualityText_->setEnabled(quality);
  tiffCompressionPopup_->setEnabled(tag == 6);
  saveUserDefaults();
}

void SaveImageController::jpegChanged(double percent) {
  // The text keeps up to six significant digits and the slider the rounded integer: 70.5 shows
  // "70.5" and moves the slider to 71.
  jpegQualityText_->setText(QString::number(percent, 'g', 6));
  jpegQualitySlider_->setValue(int(std::lround(percent)));
  refreshSettings();
}

void SaveImageController::loadUserDefaults() {
  // The values are read as floats and truncated to tags. The fallbacks are JPEG (tag 3), no TIFF
  // compression and 70 % quality.
  selectTag(formatPopup_, int(defaults_.floatForKey(kFormatTagKey, 3)));
  selectTag(tiffCompressionPopup_, int(defaults_.floatForKey(kTiffTagKey, 0)));
  const double percent = defaults_.floatForKey(kJpegPercentKey, 70);
  jpegQualityText_->setText(QString::number(percent, 'g', 6));
  jpegQualitySlider_->setValue(int(std::lround(percent)));
}

void SaveImageController::saveUserDefaults() {
  // Only a popup with a selection is written, so a cleared popup leaves its stored tag unchanged.
  for (const auto& [popUp, key] : {std::pair{formatPopup_, kFormatTagKey}, std::pair{tiffCompressionPopup_, kTiffTagKey}})
    if (selectedTag(popUp) >= 0) defaults_.setInteger(selectedTag(popUp), key);
  defaults_.setFloat(QLocale::c().toDouble(jpegQualityText_->text()), kJpegPercentKey);
  defaults_.synchronize();
}

void SaveImageController::selectFormatTag(int tag) { selectTag(formatPopup_, tag); }
void SaveImageController::selectTiffTag(int tag) { selectTag(tiffCompressionPopup_, tag); }

void SaveImageController::saveViewAsPanelDidEnd(int returnCode) {
  // std::exchange empties picture_ first, so each opening calls the writer at most once and keeps
  // no picture after a cancel.
  SavePicture picture = std::exchange(picture_, SavePicture{});
  if (returnCode != 1 || !picture.write) return;
  QString path = fileDialog_->selectedFiles().value(0);
  const QString extension = requiredExtension();
  const int tiff = selectedTag(tiffCompressionPopup_);
  // Returns silently when there is no file, no format, or TIFF without a compression choice of 0
  // to 2.
  if (path.isEmpty() || extension.isEmpty() || (extension == "tiff" && (tiff < 0 || tiff > 2))) return;
  // The extension is appended unless the path already ends with it, ignoring case: "scan.PNG"
  // stays as it is and "scan" becomes "scan.png".
  if (!path.endsWith("." + extension, Qt::CaseInsensitive)) path += "." + extension;
  SaveFormat format;
  format.tag = FormatTag(selectedTag(formatPopup_));
  // The percent becomes a fraction: 70 gives 0.7.
  format.factor = QLocale::c().toDouble(jpegQualityText_->text()) / 100;
  format.tiff = TiffCompression(tiff);
  try {
    picture.write(path, format);
  } catch (const std::exception& e) {
    alert(window_, QStringLiteral("The picture could not be saved as \"%1\": %2").arg(path, QString::fromUtf8(e.what())));
  }
}

}  // namespace fw
