/*
 * Runs the picture tool window. It builds the drop view, the info text and the placement fields,
 * and draws the picture over the survey view whenever the survey view posts its primary render
 * notification. The placement lives only in the spin boxes: placement() reads them, and
 * setPlacement writes them with signals blocked and then calls pictureParameterChanged once, which
 * refreshes the info text and repaints the survey viewport. Archives arrive through
 * loadDictionary. Embedded data is applied at once; otherwise the location is fetched by a worker
 * and the result is applied through the worker's caller proxy. Saving writes pictureArchive of the
 * current placement and URL, and always includes the data when the source is unknown.
 */
#include "fenwarde/browser/core/notifications.h"
#include "fenwarde/browser/picture/picture_controller.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QInputDialog>
#include <QPainter>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "fenwarde/browser/core/documents.h"
#include "fenwarde/browser/desktop/open_panel.h"
#include "fenwarde/browser/picture/picture_drop_view.h"
#include "fenwarde/kit/graphics_context.h"
#include "fenwarde/kit/property_list.h"
#include "fenwarde/kit/string_helpers.h"
#include "fenwarde/kit/view/image_view.h"
#include "fenwarde/kit/view/user_feedback.h"
#include "fenwarde/kit/widgets/widget_helpers.h"
#include "fenwarde/kit/widgets/window_frames.h"
#include "fenwarde/kit/worker_thread.h"

namespace fw {
namespace {

// Returns an unparented Stepper with its range, single step and decimals set; it becomes a child
// of the window once the form layout is installed on it.
Stepper* stepper(double low, double high, double step, int decimals) {
  auto* s = new Stepper;
  s->setRange(low, high);
  s->setSingleStep(step);
  s->setDecimals(decimals);
  return s;
}

QFont verdana(int size, bool bold = false) {
  QFont font("Verdana", size);
  font.setBold(bold);
  return font;
}

}  // namespace

PictureController::PictureController(TavrelImageView* surveyView, DesktopHooks hooks, QObject* parent)
    : QObject(parent), surveyView_(surveyView), hooks_(DesktopHooks::withDefaults(std::move(hooks))) {
  // The window has no parent, so the controller's QObject tree does not own it and the destructor
  // deletes it; window_ is a QPointer, so it reads null if the window is destroyed elsewhere.
  window_ = new QWidget(nullptr, Qt::Tool);
  window_->setWindowTitle("Picture");
  window_->setAccessibleName("Picture");
  dropView_ = new PictureDropView(hooks_);
  dropView_->setFixedWidth(200);
  // Drops reach pictureChanged through this hook, while applyPicture calls pictureChanged directly
  // after setPicture.
  dropView_->onPictureChanged = [this] { pictureChanged(); };
  info_ = new QTextEdit;
  info_->setReadOnly(true);
  info_->setAccessibleName("Picture Information");
  info_->document()->setDocumentMargin(4);
  info_->setAlignment(Qt::AlignCenter);
  info_->setFixedHeight(80);
  horz_ = stepper(-100000, 100000, 1, 1);
  vert_ = stepper(-100000, 100000, 1, 1);
  // The scale range includes 0 and negative values; primaryRender skips drawing when drawable()
  // refuses a scale of 0.
  scale_ = stepper(-1000, 1000, 0.01, 3);
  rotate_ = stepper(-360, 360, 1, 1);
  opacity_ = new QDoubleSpinBox;
  opacity_->setRange(0, 1);
  opacity_->setSingleStep(0.05);
  opacity_->setValue(1);
  overlay_ = new QCheckBox("Overlay Picture");
  auto* form = new QFormLayout;
  form->addRow("Horizontal Offset", horz_);
  form->addRow("Vertical Offset", vert_);
  form->addRow("Scale", scale_);
  form->addRow("Rotate", rotate_);
  form->addRow("Opacity", opacity_);
  form->addRow(overlay_);
  auto* layout = new QVBoxLayout(window_);
  layout->addWidget(dropView_, 0, Qt::AlignHCenter);
  layout->addWidget(info_);
  layout->addLayout(form);
  // Each Stepper is cast to its QDoubleSpinBox base so that all five fields share one connection
  // loop; every edit and the overlay box end in pictureParameterChanged and a repaint.
  for (QDoubleSpinBox* field : {static_cast<QDoubleSpinBox*>(horz_), static_cast<QDoubleSpinBox*>(vert_),
                                static_cast<QDoubleSpinBox*>(scale_), static_cast<QDoubleSpinBox*>(rotate_), opacity_})
    connect(field, &QDoubleSpinBox::valueChanged, this, [this] { pictureParameterChanged(); });
  connect(overlay_, &QCheckBox::toggled, this, [this] { pictureParameterChanged(); });

  auto& center = NotificationCenter::defaultCenter();
  // dssImageLoaded_ gates both primaryRender and the blink menu item; nothing shown here sets it
  // back to false.
  subscriptions_.push_back(center.subscribe(kImageLoadedNotification, nullptr, [this](const Notification&) {
    dssImageLoaded_ = true;
    pictureParameterChanged();
  }));
  subscriptions_.push_back(center.subscribe(kCrossHairMouseDownNotification, nullptr,
                                            [this](const Notification& n) { crossHairMouseDown(n); }));
  subscriptions_.push_back(
      center.subscribe(kPrimaryRenderNotification, nullptr, [this](const Notification& n) { primaryRender(n); }));
  // Clearing on quit also stops a running blink timer.
  connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { clearPicture(); });

  // The drop view is fixed at 60 before adjustSize, so heightDifference_ is the frame height minus
  // the drop view's height: everything but the well. Later window depths are a drop-view height
  // plus this value; for example, a frame of 200 gives 140.
  dropView_->setFixedHeight(60);
  window_->adjustSize();
  heightDifference_ = window_->frameGeometry().height() - dropView_->height();
  clearPicture();
}

// The subscription callbacks use the window's fields, so the subscriptions are cleared before
// deleting window_ destroys those fields.
PictureController::~PictureController() {
  subscriptions_.clear();
  delete window_;
}

PicturePlacement PictureController::placement() const {
  // The steppers are read through floatValue and the opacity box through value; the order matches
  // PicturePlacement's dx, dy, scale, angle, opacity.
  return {horz_->floatValue(), vert_->floatValue(), scale_->floatValue(), rotate_->floatValue(), opacity_->value()};
}

void PictureController::setPlacement(const PicturePlacement& p) {
  // The blockers stop each setValue from triggering pictureParameterChanged, so the five writes
  // cause one refresh. They unblock when the array leaves scope at the end of the method.
  const QSignalBlocker blocks[] = {QSignalBlocker(horz_), QSignalBlocker(vert_), QSignalBlocker(scale_),
                                   QSignalBlocker(rotate_), QSignalBlocker(opacity_)};
  horz_->setValue(p.dx);
  vert_->setValue(p.dy);
  scale_->setValue(p.scale);
  rotate_->setValue(p.angle);
  opacity_->setValue(p.opacity);
  pictureParameterChanged();
}

void PictureController::clearPicture() {
  dropView_->clear();
  // This is the empty-well depth: a 60-high drop view plus the rest of the window.
  requestedDepth_ = 60 + heightDifference_;
  changeWindowDepth(window_, requestedDepth_, false);
  dropView_->setFixedHeight(60);
  // Blinking is stopped before the overlay is unticked, because stopping a blink ticks the overlay
  // again; in the other order the box would end up ticked.
  if (blinking()) toggleBlink();
  overlay_->setChecked(false);
  info_->clear();
  resetTransform();
}

// Sets the identity offset, angle and scale but keeps the current opacity.
void PictureController::resetTransform() {
  PicturePlacement p = placement();
  p.dx = p.dy = p.angle = 0;
  p.scale = 1;
  setPlacement(p);
}

// The first call starts a 1 s timer. The second call deletes the timer and ticks the overlay, so
// the picture is always left shown after a blink.
void PictureController::toggleBlink() {
  if (!blinkTimer_) {
    blinkTimer_ = new QTimer(this);
    connect(blinkTimer_, &QTimer::timeout, this, [this] { blinkTimerFire(); });
    blinkTimer_->start(1000);
    return;
  }
  delete blinkTimer_;
  blinkTimer_ = nullptr;
  overlay_->setChecked(true);
  pictureParameterChanged();
}

// Each tick flips the box; its toggled connection then calls pictureParameterChanged, which
// redraws.
void PictureController::blinkTimerFire() { overlay_->setChecked(!overlay_->isChecked()); }

void PictureController::pictureChanged() {
  // The screen rendering is made once per picture here rather than on every draw.
  shown_ = screenImage(dropView_->image());
  {
    // The overlay is ticked with its signal blocked, so nothing is drawn before the transform is
    // reset and the depth is fixed. The final call below does the one redraw.
    const QSignalBlocker block(overlay_);
    overlay_->setChecked(true);
  }
  resetTransform();
  const QSizeF pixels = dropView_->image().pixelsSize();
  // For example, a 200-wide well and a 2000×1500 picture give 150 plus heightDifference_; a wide,
  // flat picture is held at 60.
  requestedDepth_ = pictureWindowDepth(dropView_->width(), pixels, heightDifference_);
  dropView_->setFixedHeight(requestedDepth_ - heightDifference_);
  changeWindowDepth(window_, requestedDepth_);
  pictureParameterChanged();
}

// The info text is rebuilt on every parameter change because its last line shows the pixel size at
// the current scale.
void PictureController::pictureParameterChanged() {
  if (dropView_->hasPicture()) {
    const QString name = pictureName(dropView_->urlString());
    const QSizeF pixels = dropView_->image().pixelsSize();
    const QString size = pictureSizeText(dropView_->imageData().size());
    const QString shownName = shortPictureName(name);
    info_->setToolTip(name);
    QString text = pictureInfoText(shownName, size, pixels, placement().scale);
    // pictureInfoText separates its lines with '\r'; QTextEdit needs '\n'.
    info_->setPlainText(text.replace('\r', '\n'));
    info_->selectAll();
    // The whole text is first set to 12 pt; the later setFontForStrings calls then restyle the
    // labels bold, the name at 14 pt bold, and the "pixels" words at 10 pt.
    info_->setCurrentFont(verdana(12));
    info_->moveCursor(QTextCursor::Start);
    setFontForStrings(info_, verdana(12, true), {"Dimensions:", "Resource Size:"});
    setFontForStrings(info_, verdana(14, true), {shownName});
    setFontForStrings(info_, verdana(10), {"pixels @ scale", "pixels"});
  } else {
    info_->clear();
    info_->setToolTip("Picture Information");
  }
  // The survey view repaints, which posts the primary render that draws the new state.
  if (surveyView_) surveyView_->viewport()->update();
}

void PictureController::primaryRender(const Notification& n) {
  // Drawing needs all of these: a render dictionary with a zoom factor, a loaded survey image, a
  // picture and a ticked overlay. A blink hides the picture only through this last check.
  if (!n.userInfo.contains("ZoomFactor") || !dssImageLoaded_ || !dropView_->hasPicture() || !overlay_->isChecked())
    return;
  GraphicsContext* context = GraphicsContext::current();
  const PicturePlacement p = placement();
  if (!context || !surveyView_ || !p.drawable()) return;
  const double z = n.userInfo.value("ZoomFactor").toDouble();
  const QSizeF pixels = dropView_->image().pixelsSize();
  QPainter& painter = context->painter();
  painter.save();
  // The placement transform is combined with the painter's current transform (true) rather than
  // replacing it.
  painter.setTransform(pictureTransform(p, surveyView_->frameSize(), z, pixels), true);
  // The picture's rows run downwards; the view's y runs up.
  painter.translate(0, pixels.height() * z);
  painter.scale(1, -1);
  painter.setOpacity(p.opacity);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // The picture is drawn z times its pixel size before the placement scale; for example, 20×10
  // pixels at z 0.5 fill 10×5 points.
  painter.drawImage(QRectF(0, 0, pixels.width() * z, pixels.height() * z), shown_);
  painter.restore();
}

// A click moves only the offset; scale, angle and opacity are kept. For example, a click at (130,
// 20) on a 200×100 survey gives (30, -30).
void PictureController::crossHairMouseDown(const Notification& n) {
  if (!surveyView_ || !surveyView_->hasImage()) return;
  const QPointF clicked(n.userInfo.value("point.x").toDouble(), n.userInfo.value("point.y").toDouble());
  const QPointF offset = offsetForClick(clicked, surveyView_->image().pixelsSize());
  PicturePlacement p = placement();
  p.dx = offset.x();
  p.dy = offset.y();
  setPlacement(p);
}

bool PictureController::applyPicture(const ArchivedPicture& picture, const QByteArray& data) {
  // On failure setPicture changes nothing, so the previous picture and placement stay.
  if (!dropView_->setPicture(data, picture.urlString)) return false;  // nothing changed
  // pictureChanged resets the transform, so the archived placement must be applied after it; in
  // the other order the reset would wipe it.
  pictureChanged();
  setPlacement(picture.placement);
  return true;
}

// Every path ends in done: a bad archive gives false, embedded data is applied at once, and a
// location is fetched by a worker and applied through the caller proxy.
void PictureController::loadDictionary(const QVariantMap& archive, std::function<void(bool)> done) {
  if (!done) done = [](bool) {};
  const auto picture = readPictureArchive(archive);
  if (!picture) return done(false);
  if (!picture->data.isEmpty()) return done(applyPicture(*picture, picture->data));
  // The limits are copied so that the worker never reads the controller's field.
  const FetchLimits limits = fetchLimits;
  spawnThread(this, {}, [this, picture = *picture, limits, done](WorkerArguments& args) {
    QByteArray data;
    try {
      // A failed fetch leaves data empty, and an empty decode is refused, so done gets false and
      // the shown picture is kept.
      data = fetchLocation(picture.urlString, limits);
    } catch (const std::exception&) {
      // ignored: the archive is not applied
    }
    args.callerProxy().call([&] { done(applyPicture(picture, data)); });
  });
}

void PictureController::openLocation(const QString& typed, std::function<void(bool)> done) {
  // A location is opened as an archive with the default placement.
  const QString url = locationUrl(typed);
  QVariantMap archive = pictureArchive(PicturePlacement{}, url);
  // Removing the data key makes the archive's data empty, so loadDictionary always takes the fetch
  // path.
  archive.remove(kPictureDataKey);
  loadDictionary(archive, [this, done](bool loaded) {
    if (!loaded) hooks_.playSound("notImageData");
    if (done) done(loaded);
  });
}

// The sheet starts with the last typed text. That text is cleared only after a successful load, so
// a failed location is offered again.
void PictureController::openURLSheet() {
  QInputDialog sheet(window_);
  sheet.setWindowModality(Qt::WindowModal);
  sheet.setLabelText("Location (URL or file path):");
  sheet.setTextValue(typedLocation_);
  if (sheet.exec() != QDialog::Accepted) return;
  typedLocation_ = sheet.textValue();
  openLocation(typedLocation_, [this](bool loaded) {
    if (loaded) typedLocation_.clear();
  });
}

bool PictureController::archivePanelShouldShow(const QString& path) {
  // Folders stay visible for navigation; files are shown only when their type is the picture
  // archive type.
  return isDirectoryPath(path) || fileTypeAtPath(path) == kPictureArchiveFileType;
}

void PictureController::openPictureArchive() {
  // The window is shown and raised first because it is the open panel's parent.
  window_->show();
  window_->raise();
  const QString path = runDocumentOpenPanel(window_, archivePanelShouldShow);
  if (!path.isEmpty()) openPictureArchivePath(path);
}

void PictureController::openPictureArchivePath(const QString& path, std::function<void(bool)> done) {
  QFile file(path);
  // An unreadable file or an unparsable property list gives an empty map, which loadDictionary
  // reports through done.
  const QVariant archive = file.open(QIODevice::ReadOnly) ? parsePropertyList(file.readAll()) : QVariant();
  loadDictionary(archive.toMap(), [this, path, done](bool loaded) {
    if (loaded) {
      // lastLoad_ is set only on success, so Reload repeats the last archive that loaded.
      lastLoad_ = path;
      window_->show();
      window_->raise();
      hooks_.informUser("Picture Archive File opened");
    }
    if (done) done(loaded);
  });
}

void PictureController::reload() {
  if (lastLoad_.isEmpty()) return;
  window_->raise();
  openPictureArchivePath(lastLoad_);
}

QVariantMap PictureController::archiveDictionary(bool includeData) const {
  return pictureArchive(placement(), dropView_->urlString(), includeData ? dropView_->imageData() : QByteArray());
}

// A bare image has no location to fetch again, so its data cannot be left out of an archive.
bool PictureController::includeDataSelectable() const { return !dropView_->urlString().startsWith(kUnknownSource); }

bool PictureController::savePictureArchiveToPath(const QString& path, bool includeData) {
  try {
    // When the source is unknown, the data is written even if includeData is false.
    writeDocument(path, archiveDictionary(includeData || !includeDataSelectable()));
    return true;
  } catch (const std::exception& e) {
    // A write failure is reported with the file name and the exception's reason, and the method
    // returns false.
    hooks_.informUser(QString("\"%1\" could not be saved (%2)").arg(QFileInfo(path).fileName(), e.what()));
    beep();
    return false;
  }
}

void PictureController::savePictureArchive() {
  window_->raise();
  QFileDialog panel(window_, {}, {}, "*.xml");
  panel.setAcceptMode(QFileDialog::AcceptSave);
  panel.setDefaultSuffix("xml");
  panel.selectFile("pictureArchive.xml");
  // With the non-native dialog, the panel's layout can be a QGridLayout, so the checkbox can be
  // added as a full-width row below the others.
  panel.setOption(QFileDialog::DontUseNativeDialog);
  auto* include = new QCheckBox("Include Image Data");
  include->setChecked(true);
  include->setEnabled(includeDataSelectable());
  // If the layout is not a grid, the box is never shown and stays ticked, so the data is included.
  if (auto* grid = qobject_cast<QGridLayout*>(panel.layout())) grid->addWidget(include, grid->rowCount(), 0, 1, -1);
  if (panel.exec() == QDialog::Accepted && !panel.selectedFiles().isEmpty())
    savePictureArchiveToPath(panel.selectedFiles().first(), include->isChecked());
}

// The title tests run in order. "Open" items are always enabled. The blink item is retitled before
// its enabled state is decided. Every other item needs a picture.
bool PictureController::validateMenuItem(QString& title) const {
  if (title.startsWith("Open")) return true;
  if (title.startsWith("Reset Picture Transformation")) return !placement().isIdentity();
  if (title.contains("Blink")) {
    title = blinking() ? "Stop Blink Picture" : "Start Blink Picture";
    return dssImageLoaded_ && dropView_->hasPicture();
  }
  if (title.startsWith("Reload")) return !lastLoad_.isEmpty();
  return dropView_->hasPicture();
}

}  // namespace fw
