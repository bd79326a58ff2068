#pragma once
// The camera field over the survey image: the sensor (and guide chip, and circle) of the selected
// camera at the telescope's focal length, turned by the camera angle and moved by the pointing
// offset, with its angle dial, dimension arrows, size labels and the two information boxes.
// Camera definitions are property-list dictionaries "<name>.xml" in the user's "Cameras" folder
// and the bundle's; lengths in millimetres in the focal plane, x right, y up in the camera frame.
#include <QPainterPath>
#include <QStringList>

#include "fenwarde/browser/overlays/overlay_context.h"
#include "fenwarde/kit/notification_center.h"

namespace fw {

class NGCCatalogCamera {
 public:
  explicit NGCCatalogCamera(OverlayContext& context);

  // Rebuilds the pop-up's entries: the user's cameras, one separator (an empty title) when
  // there were any, then the bundle's cameras that the user's do not hide.
  void loadCameras();
  const QStringList& cameraMenu() const { return menu_; }
  // The entry "Camera ID" names when listed, else the first; empty when there is none.
  QString selectedCameraTitle() const;
  // "Camera Info" for the selected camera, read again only when the selection changes.
  QVariantMap cameraInfo();

  void renderCameraOverlay(const Notification& note);

 private:
  QString userCameraFolder() const { return context_.userCameraFolder; }
  QString bundleCameraFolder() const { return context_.bundleFolder + "/Cameras"; }

  // The sensor's fill and its shadowed outline, crosses, dial and arc [view units]: most of the
  // camera's raster work, kept in a layer.
  struct Base {
    QPainterPath outline, crosses, dial, arc, head;  // no head within 2 degrees
    QColor fill, stroke;
    float lineWidth = 0;
    std::optional<Shadow> shadow;
    void draw(GraphicsContext& gc) const;
  };
  void drawBase(GraphicsContext& gc, const Base& base);

  OverlayContext& context_;
  QStringList menu_;
  KeptLayer baseLayer_;
  Subscription subscription_;
};

// The side label of a rectangle's labels digit (bits: 1 mm, 2 arcmin, 4 pixels); empty for 0,
// 8 and 9, which draw the arrow alone.
QString cameraSideLabel(int digit, float mm, float arcmin, int pixels);
// The four digits (top, left, bottom, right) of a labels value: text reads its first four
// characters, missing ones and non-digits as 0; a number its decimal digits padded to four.
std::array<int, 4> cameraLabelDigits(const QVariant& labels);

}  // namespace fw
