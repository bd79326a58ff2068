#pragma once
// The kit's one image view: a survey image shown at a zoom between 1 % and 1600 %, scrolled
// and centred in its scroll area, with the hand, crosshair and marquee tools. The view draws
// only the image and its marquee; the overlays draw on the four render notifications it posts
// on every draw, into GraphicsContext::current().
//
// Coordinates: the document is the image at the zoom, round(iw x z) by round(ih x z) points,
// y up with (0, 0) at its lower left. Qt's viewport pixels (y down) map to it through
// DocumentMapping, the one place that knows both.
#include <QAbstractScrollArea>
#include <QPointF>
#include <QRectF>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "fenwarde/kit/banded_writer.h"
#include "fenwarde/kit/bezier_path.h"
#include "fenwarde/kit/image.h"
#include "fenwarde/kit/notification_center.h"

class QAction;
class QPrinter;

namespace fw {

class SaveImageController;

inline const QString kViewZoomChangedNotification = QStringLiteral("TavrelViewZoomChangedNotification");
inline const QString kViewGeometryChangedNotification = QStringLiteral("TavrelViewGeometryChangedNotification");
inline const QString kClearHistogramsNotification = QStringLiteral("TavrelClearHistogramsNotification");
inline const QString kPrimaryRenderNotification = QStringLiteral("TavrelPrimaryRenderNotification");
inline const QString kSecondaryRenderNotification = QStringLiteral("TavrelSecondaryRenderNotification");
inline const QString kTertiaryRenderNotification = QStringLiteral("TavrelTertiaryRenderNotification");
inline const QString kRenderNotification = QStringLiteral("TavrelRenderNotification");
inline const QString kCrossHairMouseMovedNotification = QStringLiteral("TavrelCrossHairMouseMovedNotification");
inline const QString kCrossHairMouseDownNotification = QStringLiteral("TavrelCrossHairMouseDownNotification");
inline const QString kHandMouseDownNotification = QStringLiteral("TavrelHandMouseDownNotification");
inline const QString kHandMouseDraggedNotification = QStringLiteral("TavrelHandMouseDraggedNotification");
inline const QString kImageMarqueeChangingNotification = QStringLiteral("TavrelImageMarqueeChangingNotification");
inline const QString kFileOpenRequestNotification = QStringLiteral("TavrelFileOpenRequestNotification");

// The zoom steps [percent].
inline constexpr double kZoomPercentTable[] = {
    1, 1.5, 2, 3, 4, 5, 6.25, 100.0 / 12, 10, 12.5, 100.0 / 6, 20, 25, 100.0 / 3, 50, 200.0 / 3,
    75, 100, 125, 150, 200, 250, 300, 350, 400, 500, 600, 700, 800, 1200, 1600};
inline constexpr int kZoomMaxIndex = 30;

// Render contexts of the render dictionary.
enum RenderContext { kRenderScreen = 0, kRenderNotScreen = 1, kRenderOffscreen = 2 };
// The render dictionary for zoom factor z: "renderContext", "RenderContext", "ZoomFactor",
// "DeviceFactor", "LineWidth" (floats) and, but when printing, "Shadow" (a fw::Shadow).
QVariantMap renderDictionary(int context, double z);

// Scroll origin rule of the centring clip view: a document smaller than the visible area on an
// axis is centred (a negative origin), else the origin stays within the document; whole points.
double constrainScrollCoordinate(double proposed, double document, double visible);

// Between the document (y up) and the viewport's pixels and scroll bars (y down).
struct DocumentMapping {
  QPointF origin;      // document point at the visible area's lower left [pt]
  QSizeF frame;        // document size [pt]
  QSizeF visible;      // viewport size [pt]
  QPointF toDocument(QPointF viewport) const {
    return {origin.x() + viewport.x(), origin.y() + visible.height() - viewport.y()};
  }
  QPointF toViewport(QPointF document) const {
    return {document.x() - origin.x(), visible.height() - (document.y() - origin.y())};
  }
  // Scroll bar values (0 at the left and the top) of an origin, and back.
  QPoint scrollBarValues() const {
    return QPoint(qRound(origin.x()), qRound(frame.height() - visible.height() - origin.y()));
  }
  double originYForVerticalBar(int value) const { return frame.height() - visible.height() - value; }
};

// What a zoom action is sent by: a tag and, for tag -6, perhaps a value [percent].
struct ZoomSender {
  int tag = 0;
  std::optional<double> doubleValue;
};

class TavrelImageView : public QAbstractScrollArea {
 public:
  enum ToolMode { kHandTool = 0, kCrossHairTool = 1, kMarqueeTool = 2 };

  explicit TavrelImageView(QWidget* parent = nullptr);
  ~TavrelImageView() override;

  // Zoom and scrolling.
  double getZoomFactor() const { return zoomPercent_ * 0.01; }
  double zoomPercent() const { return zoomPercent_; }
  void setZoomPercent(double percent);  // a NaN keeps the zoom
  void zoomChange();
  void zoom(const ZoomSender& sender);
  void zoomUsingCode(int tag) { zoom(ZoomSender{tag, std::nullopt}); }
  void scroll(int tag);
  void scrollToPosition(int position) { scroll(position); }
  void scrollPoint(QPointF origin);  // document-visible origin [pt, y up], then constrained
  QRectF documentVisibleRect() const;
  QRectF visibleRect() const;  // the part of the document on screen
  QSizeF frameSize() const { return frame_; }
  DocumentMapping mapping() const;

  // The image; a null image shows the placeholder.
  void setImage(const Image& image);
  const Image& image() const { return image_; }
  bool hasImage() const;
  bool centeringViewShouldDrawBorder() const { return hasImage(); }
  bool validateToolbarItem() const { return hasImage(); }
  // The "_bitmapImageRep" of `params` when set, else the image's own.
  std::shared_ptr<BitmapRep> bitmapImageRep() const;
  void setParamsBitmapImageRep(std::shared_ptr<BitmapRep> rep) { paramsBitmap_ = std::move(rep); }
  void setImageUsingBitmapImageRep(std::shared_ptr<BitmapRep> rep);
  void setImageUsingBitmapImageRepData(QByteArrayView data);  // throws ImageError

  // Drawing, printing, saving.
  // Posts the four render notifications for `context` while a GraphicsContext is current.
  void overlayGraphicsForRenderContext(int context);
  void printView(QPrinter& printer);
  void setSaveImageController(SaveImageController* controller) { saveImageController_ = controller; }
  void saveViewWithDefaultName(const QString& name);
  void saveOverlaidViewWithDefaultName(const QString& name);
  void saveViewAs();
  // Renders rows top.. of the view at its zoom with every overlay drawn for context 2.
  void renderOffscreenBand(QImage& band, int top);

  // Tools and marquee.
  void setToolMode(int mode);
  int toolMode() const { return toolMode_; }
  void toolChange(int segmentTag);  // 0, 1 or 2; other tags are ignored
  // False while the placeholder shows; else true, with the tool and "Actual Size" items checked.
  bool validateMenuItem(QAction* item) const;
  QRectF marqueeRect() const { return marqueeRect_; }
  QRectF zoomRect() const { return zoomRect_; }
  bool hasMarqueeSelection() const { return marqueeRect_.width() > 0 && marqueeRect_.height() > 0; }
  QRectF selectionRect() const;
  void loadMarqueeRect(QRectF imagePixels);
  int marqueeToolModeForLocation(QPointF p) const;  // document point
  void marqueeRectForLocation(QPointF p, bool option);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool viewportEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  struct PaintImage;
  // The image and overlays for `dirty` [pt], with `toDevice` mapping the document to the device.
  void drawDocument(QPainter& painter, const QTransform& toDevice, const QRectF& dirty, int context);
  void drawCenteringBackground(QPainter& painter);
  void drawMarquee();
  void render();
  void setFrameSize(QSizeF size);
  void syncScrollBars();
  void broadcastPoint(QPointF imagePixel, const QString& name);
  QPointF imagePixel(QPointF document) const;
  QPointF windowPoint(QPointF viewport) const;  // y up, fixed to the window
  QPointF documentFromWindow(QPointF window) const;
  void crossHairExited();
  void updateCursor(QPointF viewport);
  void queueRepaint() { viewport()->update(); }

  Image image_;
  std::shared_ptr<BitmapRep> paramsBitmap_;
  std::unique_ptr<PaintImage> paintImage_;
  SaveImageController* saveImageController_ = nullptr;
  double zoomPercent_ = 100;
  QSizeF frame_;
  QPointF origin_;  // document-visible origin [pt, y up]
  bool syncingBars_ = false;

  int toolMode_ = kHandTool;
  int handToolMode_ = 0;
  int marqueeToolMode_ = 0;
  QPointF downPt_;        // window point of the mouse-down [y up]
  QPointF viewOriginLoc_;  // visible origin at the mouse-down
  QPointF originLoc_, refLoc_;  // last marquee drag point inside the visible area
  QRectF marqueeRect_, zoomRect_, zoomSelectingRect_;
  bool mouseInside_ = false;  // the crosshair's tracking state
  Subscription renderSubscription_, zoomSubscription_;
};

}  // namespace fw

Q_DECLARE_METATYPE(fw::Shadow)
