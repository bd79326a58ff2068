/*
 * Draws a display bitmap, zoomed and scrolled, into a scroll area's viewport, with markings, a
 * catalog overlay and a drag line on top. ScalePart maps each target pixel to its nearest source
 * pixel through a shared, grow-only canvas. PaintOverlay then draws the vector items in
 * zoomed-picture coordinates. The same two steps serve both paintEvent and Render, so an export
 * matches the screen. Mouse positions are passed on in zoomed picture pixels, with the scroll
 * offset added.
 */
#include "quillmere/ui/image_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <array>
#include <cmath>

#include "quillmere/core/display_map.h"

namespace qm {
namespace {

QRgb ToQRgb(uint32_t bgr) {
  // Low byte is red. For example, 0x000000FF becomes pure red.
  return qRgb(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

const std::array<QRgb, 256>& PaletteRgb() {
  // The palette table is built once, on first use, from the core's 256 grey entries.
  static const std::array<QRgb, 256> table = [] {
    std::array<QRgb, 256> t{};
    for (size_t i = 0; i < 256; ++i) t[i] = ToQRgb(GrayPalette()[i]);
    return t;
  }();
  return table;
}

// The one picture every view paints through; views paint one after another on the UI thread.
QImage& SharedCanvas(QSize size) {
  static QImage canvas;
  // The canvas only grows, taking the larger of each dimension. For example, 800x600 followed by a
  // request for 1000x400 gives 1000x600. Its contents are overwritten by every paint.
  if (canvas.width() < size.width() || canvas.height() < size.height())
    canvas = QImage(size.expandedTo(canvas.size()), QImage::Format_RGB32);
  return canvas;
}

}  // namespace

QColor SettingColor(uint32_t bgr) { return QColor(ToQRgb(bgr)); }

ImageView::ImageView(QWidget* parent) : QAbstractScrollArea(parent) {
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setMouseTracking(true);
  viewport()->setCursor(Qt::CrossCursor);
  setFrameShape(QFrame::NoFrame);
  setAccessibleName("Image");
}

void ImageView::SetPicture(const TDisplayBitmap* picture, float zoom, QPoint offset,
                           QSize canvas) {
  picture_ = picture;
  zoom_ = zoom;
  offset_ = offset;
  canvas_ = canvas;
  UpdateScrollRanges();
  viewport()->update();
}

QSize ImageView::ZoomedSize() const {
  if (!picture_) return {0, 0};
  // An empty `canvas_` means the canvas is the picture itself. For example, 1000x800 at zoom 0.5
  // gives 500x400.
  const QSize canvas = canvas_.isEmpty() ? QSize(picture_->Width(), picture_->Height()) : canvas_;
  return {int(std::lround(canvas.width() * zoom_)), int(std::lround(canvas.height() * zoom_))};
}

QRect ImageView::ZoomedPicture() const {
  if (!picture_) return {};
  return {int(std::lround(offset_.x() * zoom_)), int(std::lround(offset_.y() * zoom_)),
          int(std::lround(picture_->Width() * zoom_)), int(std::lround(picture_->Height() * zoom_))};
}

QSize ImageView::sizeHint() const { return ZoomedSize(); }

void ImageView::SetMarkings(std::vector<Marking> markings) {
  markings_ = std::move(markings);
  viewport()->update();
}

void ImageView::SetDragLine(std::optional<QLine> line) {
  drag_line_ = line;
  viewport()->update();
}

QPoint ImageView::ScrollPosition() const {
  return {horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

void ImageView::ScrollBy(int dx, int dy) {
  horizontalScrollBar()->setValue(horizontalScrollBar()->value() + dx);
  verticalScrollBar()->setValue(verticalScrollBar()->value() + dy);
}

void ImageView::UpdateScrollRanges() {
  // Each scroll bar only while the picture is larger than the view in its direction.
  const QSize zoomed = ZoomedSize(), view = viewport()->size();
  // A range of 0..0 hides the scroll need when the zoomed canvas fits in the view.
  horizontalScrollBar()->setRange(0, std::max(0, zoomed.width() - view.width()));
  verticalScrollBar()->setRange(0, std::max(0, zoomed.height() - view.height()));
  horizontalScrollBar()->setPageStep(view.width());
  verticalScrollBar()->setPageStep(view.height());
}

void ImageView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollRanges();
}

QPoint ImageView::ToPicture(QPoint viewport_point) const {
  // The result is in zoomed pixels. The caller divides by the zoom to get image pixels.
  return viewport_point + ScrollPosition();
}

void ImageView::ScalePart(QImage& target, QPoint origin) const {
  const int w = target.width(), h = target.height();
  const QSize canvas = ZoomedSize();
  const QRect placed = ZoomedPicture().translated(-origin);  // in target pixels
  const int pw = picture_->Width(), ph = picture_->Height();
  // Each row: black left of the picture, the picture, black right of it (a blink frame's
  // margins), then the background beyond the canvas.
  const int canvas_end = std::clamp(canvas.width() - origin.x(), 0, w);
  const int first = std::clamp(placed.x(), 0, canvas_end);
  const int last = std::clamp(placed.x() + placed.width(), first, canvas_end);
  // Source column of each picture column, once per paint.
  static std::vector<int> columns;
  // The vector is static and reused between paints. This relies on painting one view at a time on
  // the UI thread.
  columns.resize(size_t(last - first));
  for (int x = first; x < last; ++x)
    columns[size_t(x - first)] = std::min(pw - 1, int((x - placed.x()) / zoom_));
  const std::array<QRgb, 256>& palette = PaletteRgb();
  const QRgb background = qRgb(0x80, 0x80, 0x80), black = qRgb(0, 0, 0);
  for (int y = 0; y < h; ++y) {
    QRgb* out = reinterpret_cast<QRgb*>(target.scanLine(y));
    // Rows below the canvas are all background. Rows inside the canvas but off the picture are
    // black.
    if (origin.y() + y >= canvas.height()) {
      std::fill(out, out + w, background);
      continue;
    }
    std::fill(out + canvas_end, out + w, background);
    const int py = y - placed.y();
    if (py < 0 || py >= placed.height()) {
      std::fill(out, out + canvas_end, black);
      continue;
    }
    std::fill(out, out + first, black);
    std::fill(out + last, out + canvas_end, black);
    const int sy = std::min(ph - 1, int(py / zoom_));
    QRgb* part = out + first;
    // Palette bitmaps store one index byte per pixel. The others store 0x00BBGGRR values that are
    // converted pixel by pixel.
    if (picture_->Palette()) {
      const uint8_t* row = picture_->IndexRow(sy);
      for (int x = 0; x < last - first; ++x) part[x] = palette[row[columns[size_t(x)]]];
    } else {
      const uint32_t* row = picture_->ColorRow(sy);
      for (int x = 0; x < last - first; ++x) part[x] = ToQRgb(row[columns[size_t(x)]]);
    }
  }
}

void ImageView::PaintOverlay(QPainter& painter, QRect area) const {
  painter.save();
  // After the translation, markings given in zoomed-picture coordinates land at the right place in
  // the area being painted.
  painter.translate(-area.topLeft());
  painter.setBrush(Qt::NoBrush);
  // Labels are at most this far from their anchor [zoomed pixel]; markings wholly outside the
  // area painted are skipped (thousands of them on a large frame).
  constexpr int kLabelReach = 400;
  const QRect near_area = area.adjusted(-kLabelReach, -kLabelReach, kLabelReach, kLabelReach);
  for (const Marking& m : markings_) {
    // The symbol box cx - s .. cx + s includes both ends.
    const QRect box(m.cx - m.size, m.cy - m.size, 2 * m.size, 2 * m.size);
    const bool label_near = !m.label.empty() && near_area.contains(m.label_x, m.label_y);
    // The box is widened by one so its far edge at cx + s still counts. A marking with a residual
    // line is always drawn, because its line can reach into the area from anywhere.
    if (!area.intersects(box.adjusted(0, 0, 1, 1)) && !label_near && !m.residual_end) continue;
    painter.setPen(SettingColor(m.color));
    if (m.square)
      painter.drawRect(box);
    else
      painter.drawEllipse(box);
    if (m.residual_end) painter.drawLine(m.cx, m.cy, m.residual_end->first, m.residual_end->second);
    if (!m.label.empty())
      painter.drawText(QPoint(m.label_x, m.label_y + painter.fontMetrics().ascent()),
                       QString::fromLatin1(m.label.c_str()));
  }
  if (overlay_) {
    painter.setPen(SettingColor(overlay_->color));
    for (const CatalogOverlay::Circle& c : overlay_->circles)
      painter.drawEllipse(QRect(c.cx - c.r, c.cy - c.r, 2 * c.r, 2 * c.r));
    for (const auto& l : overlay_->lines) painter.drawLine(l[0], l[1], l[2], l[3]);
  }
  if (drag_line_) {
    painter.setPen(Qt::white);
    // XOR keeps the white line visible on any background, light or dark.
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.drawLine(*drag_line_);
  }
  // Restoring the state leaves the caller's painter unchanged, which matters for Render's own
  // painter.
  painter.restore();
}

void ImageView::SetCatalogOverlay(std::optional<CatalogOverlay> overlay) {
  overlay_ = std::move(overlay);
  viewport()->update();
}

void ImageView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const QSize view = viewport()->size();
  if (!picture_ || picture_->Width() == 0 || view.isEmpty()) {
    painter.fillRect(viewport()->rect(), palette().window());
    return;
  }
  QImage& canvas = SharedCanvas(view);
  // Wraps the top-left of the shared canvas, using its line stride, as a view-sized image without
  // copying.
  QImage part(canvas.bits(), view.width(), view.height(), canvas.bytesPerLine(),
              QImage::Format_RGB32);
  ScalePart(part, ScrollPosition());
  painter.drawImage(0, 0, part);
  PaintOverlay(painter, QRect(ScrollPosition(), view));
}

void ImageView::Render(QImage& target, int first_row, int row_count) const {
  if (!picture_) return;
  // Treats the first `row_count` rows of `target` as an RGB32 band. Since the origin's x is 0,
  // horizontal scrolling is ignored and the band always starts at column 0.
  QImage band(target.bits(), target.width(), row_count, target.bytesPerLine(),
              QImage::Format_RGB32);
  ScalePart(band, {0, first_row});
  QPainter painter(&band);
  PaintOverlay(painter, QRect(0, first_row, target.width(), row_count));
}

void ImageView::mousePressEvent(QMouseEvent* event) {
  emit MousePressed(ToPicture(event->position().toPoint()), event->button(), event->modifiers());
}

void ImageView::mouseMoveEvent(QMouseEvent* event) {
  emit MouseMoved(ToPicture(event->position().toPoint()));
}

void ImageView::mouseReleaseEvent(QMouseEvent* event) {
  emit MouseReleased(ToPicture(event->position().toPoint()), event->button(), event->modifiers());
}

}  // namespace qm
