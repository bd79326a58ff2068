// Colourising the shown image, the preset mappings and colour skins.
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include "fenwarde/browser/app/catalog_window.h"
#include "fenwarde/browser/app/colorize.h"
#include "fenwarde/browser/desktop/open_panel.h"
#include "fenwarde/browser/app/survey_query.h"
#include "fenwarde/browser/core/catalogue.h"
#include "fenwarde/browser/core/documents.h"
#include "fenwarde/kit/image.h"
#include "fenwarde/kit/property_list.h"

namespace fw {
namespace {

const Colour kWhite{1, 1, 1, 1}, kBlack{0, 0, 0, 1}, kGrey{0.5, 0.5, 0.5, 1}, kBrown{0.6, 0.4, 0.2, 1},
    kCyan{0, 1, 1, 1};

// One colourize preset: g goes into grayText, and the colours go into the white, grey and black
// wells.
struct Preset {
  double g;
  Colour white, grey, black;
};
// Popup tags 1 to 5 select these presets in order.
const Preset kPresets[] = {
    {0.5, kWhite, kGrey, kBlack},
    {0.5, kBlack, kGrey, kWhite},
    {0.6, kWhite, {0.5, 0.4, 0.3, 1}, {0.1, 0.05, 0, 1}},
    {0.5, {0.25, 0, 0.25, 1}, kBrown, {0.7, 1, 1, 1}},
    {0.3, kBlack, {1, 0, 0.5, 1}, kCyan},
};

}  // namespace

void NGCCatalogWindow::colorizeAndDisplayImage() {
  if (!imageLoaded_) return;
  std::shared_ptr<BitmapRep> bitmap;
  try {
    // The image is decoded afresh from the stored data on each call, so colourizing starts from
    // the stored image rather than the one shown. An image that cannot be decoded leaves the view
    // as it is.
    bitmap = decodeBitmap(params_.value("RGB Image Data").toByteArray());
  } catch (const ImageError&) {
    return;
  }
  // When colourizing is unchecked, the decoded image is shown as it is.
  if (colorizeCheckBox->isChecked())
    bitmap = colorizeByMappingGray(*bitmap, leadingDouble(grayText->text()), grayColorWell->color(),
                                   blackColorWell->color(), whiteColorWell->color());
  // The scroll position and zoom are read before the image is swapped and restored afterwards, so
  // the view stays where it was.
  const QPointF origin = imageView_->documentVisibleRect().topLeft();
  const double zoom = imageView_->zoomPercent();
  imageView_->setImageUsingBitmapImageRep(std::move(bitmap));
  imageView_->setZoomPercent(zoom);
  imageView_->scrollPoint(origin);
}

void NGCCatalogWindow::colorizePopupChanged(int tag) {
  // Any other tag keeps the current settings and only redisplays the image.
  if (tag >= 1 && tag <= 5) {
    const Preset& p = kPresets[tag - 1];
    grayText->setText(QString::number(p.g));
    whiteColorWell->setColor(p.white);
    grayColorWell->setColor(p.grey);
    blackColorWell->setColor(p.black);
  }
  colorizeAndDisplayImage();
}

// The colourize values here match the fourth preset.
void NGCCatalogWindow::colorFactorySettings() {
  grayText->setText("0.5");
  whiteColorWell->setColor({0.25, 0, 0.25, 1});
  grayColorWell->setColor(kBrown);
  blackColorWell->setColor({0.7, 1, 1, 1});
  gridColorWell->setColor({0.5, 0.5, 0.5, 0.5});
  majorGridText->setText("4");
  minorGridText->setText("15");
  cameraFillColorWell->setColor({1, 1, 0, 0.25});
  cameraStrokeColorWell->setColor(kBlack);
  labelICColorWell->setColor({1, 0.5, 0, 1});
  labelMessierColorWell->setColor(kWhite);
  labelNGCColorWell->setColor(kCyan);
  labelStarColorWell->setColor({1, 1, 0, 1});
  starHipCheckBox->setChecked(true);
  starMagCheckBox->setChecked(true);
  opacityMagnitudeCheckBox->setChecked(true);
  colorizeAndDisplayImage();
}

void NGCCatalogWindow::saveColorSkin() {
  // The panel deletes itself when closed. It is window-modal and opened without blocking, so the
  // saving happens in the fileSelected slot.
  auto* panel = new QFileDialog(this, "Save Color Skin", QString(), "Color skins (*.xml)");
  panel->setAttribute(Qt::WA_DeleteOnClose);
  panel->setAcceptMode(QFileDialog::AcceptSave);
  panel->setDefaultSuffix("xml");
  panel->selectFile("ColorSkinName.xml");
  panel->setWindowModality(Qt::WindowModal);
  connect(panel, &QFileDialog::fileSelected, this, [this](const QString& path) { saveColorSkinToPath(path); });
  panel->open();
}

bool NGCCatalogWindow::saveColorSkinToPath(const QString& path) {
  synchParamsToInterface();
  QVariantMap skin;
  // Only the skin keys that params_ holds are saved, together with the file-type identifier and a
  // UTC time stamp.
  for (const QString& key : NGCCatalog::colorSkinKeys())
    if (params_.contains(key)) skin.insert(key, params_.value(key));
  skin.insert(kFenwardeIdentifierKey, kColorFileType);
  skin.insert("Date Stamp", QDateTime::currentDateTimeUtc());
  try {
    writeDocument(path, skin);
  } catch (const std::exception& e) {
    // Reported as every failed document write is.
    informUser(QStringLiteral("\"%1\" could not be saved (%2)").arg(QFileInfo(path).fileName(), QString::fromLocal8Bit(e.what())));
    // The failure is shown to the user and reported to the caller as false.
    return false;
  }
  return true;
}

void NGCCatalogWindow::openColorSkin() {
  const QString path = runDocumentOpenPanel(this, colorSkinPanelShouldShow);
  if (!path.isEmpty()) openColorSkinPath(path);
}

void NGCCatalogWindow::openColorSkinPath(const QString& path) {
  QFile file(path);
  // An unreadable file, or a document of another type, is ignored without any message.
  if (!file.open(QIODevice::ReadOnly)) return;
  // At most kMaxImageBytes are read.
  const QVariantMap document = parsePropertyList(file.read(kMaxImageBytes)).toMap();
  if (document.value(kFenwardeIdentifierKey).toString() != kColorFileType) return;
  ParamDict kept;
  kept.addEntriesFromDictionary(document, NGCCatalog::colorSkinKeys());
  // Colourizing is switched on before the two synch calls, and the skin's entries replace the
  // matching params_ entries between those calls.
  colorizeCheckBox->setChecked(true);
  synchParamsToInterface();
  params_.insert(kept);
  synchInterfaceToParams();
  colorizeAndDisplayImage();
  informUser("Color skin loaded");
}

}  // namespace fw
