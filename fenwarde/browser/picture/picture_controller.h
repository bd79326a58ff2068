#pragma once
// The picture window: the user's own picture laid over the survey image as the first overlay of
// every draw, moved by a crosshair click, scaled, turned and blinked by hand, and kept in picture
// archives. Locations are fetched on a worker; their pictures arrive through the caller proxy.
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>

#include "fenwarde/browser/desktop/desktop_hooks.h"
#include "fenwarde/browser/picture/picture_archive.h"
#include "fenwarde/kit/notification_center.h"

class QCheckBox;
class QDoubleSpinBox;
class QTextEdit;
class QTimer;
class QWidget;

namespace fw {

class PictureDropView;
class Stepper;
class TavrelImageView;

class PictureController : public QObject {
 public:
  PictureController(TavrelImageView* surveyView, DesktopHooks hooks, QObject* parent = nullptr);
  ~PictureController() override;

  QWidget* window() const { return window_; }
  PictureDropView* dropView() const { return dropView_; }
  QCheckBox* overlayCheckBox() const { return overlay_; }
  QTextEdit* infoText() const { return info_; }

  PicturePlacement placement() const;
  void setPlacement(const PicturePlacement& placement);  // into the fields, then redrawn

  void clearPicture();
  void resetTransform();
  void toggleBlink();
  void blinkTimerFire();
  bool blinking() const { return blinkTimer_ != nullptr; }
  void pictureChanged();           // a new picture arrived in the drop view
  void pictureParameterChanged();  // the fields changed: texts and redraw
  int requestedWindowDepth() const { return requestedDepth_; }

  // The location sheet: a typed URL or file path, opened on OK.
  void openURLSheet();
  // The open panel for picture archives (folders and archives shown).
  void openPictureArchive();
  static bool archivePanelShouldShow(const QString& path);
  // Opens the typed location of the location sheet (fetched on a worker); `done` gets whether a
  // picture came. A location that gives no picture plays "notImageData".
  void openLocation(const QString& typed, std::function<void(bool)> done = {});
  // Applies an archive (its data, or the picture fetched from its location); `done` gets the result.
  void loadDictionary(const QVariantMap& archive, std::function<void(bool)> done = {});
  void openPictureArchivePath(const QString& path, std::function<void(bool)> done = {});
  void reload();
  // The archive of the shown picture; its data only with `includeData`.
  QVariantMap archiveDictionary(bool includeData) const;
  // The include-data box of the save panel: ticked, and enabled unless the source is unknown.
  bool includeDataSelectable() const;
  bool savePictureArchiveToPath(const QString& path, bool includeData);
  void savePictureArchive();  // the save panel

  // Menu validation by item title; `title` is retitled for the blink item.
  bool validateMenuItem(QString& title) const;

  FetchLimits fetchLimits;

 private:
  void primaryRender(const Notification& notification);
  void crossHairMouseDown(const Notification& notification);
  // Shows the picture of `data` placed as archived; false (nothing changed) when it is none.
  bool applyPicture(const ArchivedPicture& picture, const QByteArray& data);

  TavrelImageView* surveyView_;
  DesktopHooks hooks_;
  QPointer<QWidget> window_;
  PictureDropView* dropView_;
  QTextEdit* info_;
  Stepper *horz_, *vert_, *scale_, *rotate_;
  QDoubleSpinBox* opacity_;
  QCheckBox* overlay_;
  QTimer* blinkTimer_ = nullptr;
  bool dssImageLoaded_ = false;
  int heightDifference_ = 0;
  int requestedDepth_ = 0;
  QString lastLoad_;
  QString typedLocation_;  // the location sheet's field
  QImage shown_;
  std::vector<Subscription> subscriptions_;
};

}  // namespace fw
