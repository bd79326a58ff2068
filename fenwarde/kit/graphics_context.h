#pragma once
// The graphics context that overlays draw into while the image view paints, prints or renders
// a save: a QPainter whose world transform maps the view's y-up document coordinates [pt] to
// the device, with the drawing state the overlays set (colour, line width, shadow, image
// interpolation), saved and restored as a stack. One context is current per thread during a
// draw; observers of the render notifications find it through `current()`.
#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <functional>
#include <optional>
#include <vector>

#include "fenwarde/kit/bezier_path.h"

namespace fw {

class GraphicsContext {
 public:
  enum class Interpolation { None = 1, High = 3 };

  // `painter` already carries the y-up transform; `drawingToScreen` is false for printing and
  // offscreen rendering. The context is current until it is destroyed.
  GraphicsContext(QPainter& painter, bool drawingToScreen);
  ~GraphicsContext();
  GraphicsContext(const GraphicsContext&) = delete;
  GraphicsContext& operator=(const GraphicsContext&) = delete;

  static GraphicsContext* current();  // null outside a draw

  // Direct drawing comes after everything drawn so far, so what waits for its shadow goes first.
  QPainter& painter() {
    flush();
    return painter_;
  }
  bool isDrawingToScreen() const { return toScreen_; }
  // The part of the document being drawn [pt, y up]: shapes wholly outside it are skipped.
  QRectF dirtyRect() const { return dirty_; }

  void saveGraphicsState();
  void restoreGraphicsState();  // an unmatched restore does nothing

  void setColor(const QColor& colour) { state_.colour = colour; }
  QColor color() const { return state_.colour; }
  void setLineWidth(double width) { state_.lineWidth = width; }  // [pt]
  double lineWidth() const { return state_.lineWidth; }
  // Offset in y-up units [pt]; drawn as a Gaussian blur of sigma = blur radius / 2.
  void setShadow(const std::optional<Shadow>& shadow) {
    flush();
    state_.shadow = shadow;
  }
  const std::optional<Shadow>& shadow() const { return state_.shadow; }
  void setImageInterpolation(Interpolation mode);
  Interpolation imageInterpolation() const { return state_.interpolation; }

  // Draw in the current colour, under the current shadow.
  void stroke(const QPainterPath& path, double width);
  void fill(const QPainterPath& path);
  // Upright text whose baseline starts at `origin` [pt, y up].
  void drawText(const QString& text, QPointF origin, const QFont& font);

  // Shapes drawn under a shadow wait until the shadow changes, the state is restored, the
  // painter is taken or this is called: their shadows are then blurred as one mask and drawn
  // under them all. The view flushes after each layer, so layers stack in order.
  void flush();

 private:
  struct State {
    QColor colour = Qt::black;
    double lineWidth = 1.0;
    std::optional<Shadow> shadow;
    Interpolation interpolation = Interpolation::High;
  };
  // Paints a shape in a colour; `mask` when it only gives a shadow its coverage.
  using Paint = std::function<void(QPainter&, const QColor&, bool mask)>;
  struct Pending {
    QRectF deviceBounds;
    QTransform transform;
    QColor colour;
    Paint paint;
  };
  // Paints `shape` now, or when a shadow is set, keeps it for the next flush.
  void draw(const QRectF& deviceBounds, Paint shape);
  void drawShadowUnder(const std::vector<Pending>& shapes);

  QPainter& painter_;
  bool toScreen_;
  QRectF dirty_;
  State state_;
  std::vector<State> saved_;
  std::vector<Pending> pending_;
  GraphicsContext* outer_;
};

QPainterPath toPainterPath(const BezierPath& path);
// Sets the colour and the path's line width, then strokes it into the current context.
void strokeWithColor(BezierPath& path, const QColor& colour, double width);
// Strokes with the path's line width, then fills, in the current colour.
void fillStroke(const BezierPath& path);

// Blurs the alpha of a premultiplied ARGB image in place (the colours follow it) by the kernel of
// three box passes each way, which approximates a Gaussian of that sigma [px] within a few per
// cent; the picture is taken as going on with nothing round it.
void blurAlpha(QImage& image, double sigma);

}  // namespace fw
