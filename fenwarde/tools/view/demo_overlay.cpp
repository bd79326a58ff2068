/*
 * Draws four test layers on a view, one per render notification: a filled square, seven vertical
 * and seven horizontal grid lines, a stroked rectangle and 500 labelled circles. Each subscription
 * reads the notification's line width, zoom factor and shadow, plus the view's image size, into a
 * Layer. It then draws inside a saved and restored graphics state. Positions are fractions of the
 * image, scaled by image size and zoom.
 */
#include "demo_overlay.h"

#include <QFont>
#include <QPainterPath>

#include "fenwarde/kit/graphics_context.h"

namespace fwtool {
namespace {

struct Layer {
  double lineWidth;
  double z;
  QSizeF image;  // [px]
};

// Reads the dictionary into the current context; false outside a draw.
fw::GraphicsContext* begin(const fw::Notification& n, const fw::TavrelImageView& view, Layer* layer) {
  fw::GraphicsContext* gc = fw::GraphicsContext::current();
  if (!gc) return nullptr;
  layer->lineWidth = n.userInfo.value("LineWidth").toDouble();
  layer->z = n.userInfo.value("ZoomFactor").toDouble();
  layer->image = view.image().size();
  const QVariant shadow = n.userInfo.value("Shadow");
  // A missing Shadow entry clears the shadow, so one set for an earlier notification does not
  // carry over.
  gc->setShadow(shadow.isValid() ? std::optional(shadow.value<fw::Shadow>()) : std::nullopt);
  return gc;
}

// Turns fractions of the image into view coordinates. With a 1000x800 image at z 2, x 0.1 gives
// 200 and w 0.3 gives 600.
QRectF scaled(const Layer& l, double x, double y, double w, double h) {
  return QRectF(x * l.image.width() * l.z, y * l.image.height() * l.z, w * l.image.width() * l.z,
                h * l.image.height() * l.z);
}

}  // namespace

DemoOverlay::DemoOverlay(const fw::TavrelImageView& view) {
  auto& center = fw::NotificationCenter::defaultCenter();
  const auto on = [&](const QString& name, auto draw) {
    subscriptions_.push_back(center.subscribe(name, &view, [&view, draw](const fw::Notification& n) {
      Layer layer{};
      if (fw::GraphicsContext* gc = begin(n, view, &layer)) {
        gc->saveGraphicsState();
        draw(*gc, layer);
        gc->restoreGraphicsState();
      }
    }));
  };
  on(fw::kPrimaryRenderNotification, [](fw::GraphicsContext& gc, const Layer& l) {
    QPainterPath square;
    square.addRect(scaled(l, 0.1, 0.1, 0.3, 0.3));
    gc.setColor(QColor(200, 60, 60));
    gc.fill(square);
  });
  on(fw::kSecondaryRenderNotification, [](fw::GraphicsContext& gc, const Layer& l) {
    QPainterPath grid;
    for (int i = 1; i < 8; ++i) {
      const QRectF v = scaled(l, i / 8.0, 0, 0, 1), h = scaled(l, 0, i / 8.0, 1, 0);
      grid.moveTo(v.topLeft());
      grid.lineTo(v.bottomLeft());
      grid.moveTo(h.topLeft());
      grid.lineTo(h.topRight());
    }
    gc.setColor(QColor(60, 200, 60));
    gc.stroke(grid, l.lineWidth);
  });
  on(fw::kTertiaryRenderNotification, [](fw::GraphicsContext& gc, const Layer& l) {
    QPainterPath camera;
    camera.addRect(scaled(l, 0.3, 0.3, 0.4, 0.4));
    gc.setColor(QColor(60, 110, 255));
    gc.stroke(camera, l.lineWidth);
  });
  on(fw::kRenderNotification, [](fw::GraphicsContext& gc, const Layer& l) {
    QFont font(QStringLiteral("Verdana"));
    font.setPointSizeF(10);
    gc.setColor(QColor(255, 230, 40));
    uint32_t seed = 12345;
    // The fixed seed puts the circles in the same spots on every draw. next takes the top 24 bits
    // of the state over 2^24, giving a value in [0, 1).
    const auto next = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return (seed >> 8) / double(1u << 24);
    };
    // The radius is 6 image pixels scaled by the zoom, so at z 2 it becomes 12.
    const double r = 6 * l.z;
    for (int i = 0; i < 500; ++i) {
      // The first circle sits on the camera rectangle's left edge, so the layers overlap.
      const QPointF c = i == 0 ? scaled(l, 0.3, 0.5, 0, 0).topLeft()
                               : QPointF(next() * l.image.width() * l.z, next() * l.image.height() * l.z);
      QPainterPath circle;
      circle.addEllipse(c, r, r);
      gc.stroke(circle, l.lineWidth);
      gc.drawText(QStringLiteral("S%1").arg(i), c + QPointF(r + 2, -r), font);
    }
  });
}

}  // namespace fwtool
