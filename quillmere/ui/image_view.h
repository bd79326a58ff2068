#pragma once
// A scroll area over the core's display picture (display_map.h) at a zoom factor. Each paint
// scales only the visible part, nearest pixel, into one picture the size of the view, shared by
// every view: no zoomed copy of an image is ever kept. Markings and the drag line go over it.
#include <QAbstractScrollArea>
#include <QImage>
#include <functional>
#include <vector>

#include "quillmere/ui/markings.h"

namespace qm {

class TDisplayBitmap;

class ImageView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit ImageView(QWidget* parent = nullptr);

  // The picture shown (not owned; nullptr for none) at `zoom`; the scroll positions stay. A blink
  // frame places it at `offset` inside a larger `canvas` [both picture pixels], black where it
  // does not reach; by default the canvas is the picture.
  void SetPicture(const TDisplayBitmap* picture, float zoom, QPoint offset = {}, QSize canvas = {});
  const TDisplayBitmap* Picture() const { return picture_; }
  float Zoom() const { return zoom_; }
  // The zoomed canvas's size [pixel].
  QSize ZoomedSize() const;
  // Where the zoomed picture lies on the zoomed canvas.
  QRect ZoomedPicture() const;
  void SetMarkings(std::vector<Marking> markings);
  // The alignment's star pattern over the markings; nothing clears it.
  void SetCatalogOverlay(std::optional<CatalogOverlay> overlay);
  const std::optional<CatalogOverlay>& Overlay() const { return overlay_; }
  const std::vector<Marking>& Markings() const { return markings_; }
  // The distance-measuring line in zoomed picture pixels; none while not dragging.
  void SetDragLine(std::optional<QLine> line);
  QPoint ScrollPosition() const;
  void ScrollBy(int dx, int dy);

  // The zoomed picture, or a band of its rows, drawn as on screen (markings included), into
  // `target` at (0, 0); `rows` are zoomed picture rows.
  void Render(QImage& target, int first_row, int row_count) const;

  QSize sizeHint() const override;

 signals:
  // Mouse events in zoomed picture pixels.
  void MousePressed(QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
  void MouseMoved(QPoint at);
  void MouseReleased(QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void UpdateScrollRanges();
  QPoint ToPicture(QPoint viewport_point) const;
  // Scales the picture's part at `origin` (zoomed pixels) into `target`'s whole area.
  void ScalePart(QImage& target, QPoint origin) const;
  // The markings and the drag line over `area` of the zoomed picture.
  void PaintOverlay(QPainter& painter, QRect area) const;

  const TDisplayBitmap* picture_ = nullptr;
  float zoom_ = 1.0f;
  QPoint offset_;
  QSize canvas_;
  std::vector<Marking> markings_;
  std::optional<CatalogOverlay> overlay_;
  std::optional<QLine> drag_line_;
};

// A colour setting (0x00BBGGRR) as a Qt colour.
QColor SettingColor(uint32_t bgr);

}  // namespace qm
