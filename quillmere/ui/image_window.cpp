/*
 * Shows one slot of the image table in a window and turns mouse and key input into image-pixel
 * events. SetImage binds the slot, and for a series slot it creates the object list and raises
 * LoadedImageCount. Redraw hands the bitmap to the ImageView, and DrawMarkings places the object
 * list over it at the current zoom. Shift-drag measures distances, and a plain left release
 * becomes Clicked. Closing releases the slot unless `used_for_blinking` vetoes it.
 */
#include "quillmere/ui/image_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>
#include <filesystem>

#include "quillmere/core/ccd_image.h"
#include "quillmere/core/globals.h"
#include "quillmere/reduction/known_objects.h"
#include "quillmere/ui/cursor_readout.h"
#include "quillmere/ui/image_table.h"
#include "quillmere/ui/qt_user_interface.h"

namespace qm {

ImageWindow::ImageWindow(QWidget* parent) : QWidget(parent), view_(new ImageView(this)) {
  setWindowTitle("ImageForm");
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
  resize(307, 242);
  connect(view_, &ImageView::MousePressed, this, &ImageWindow::OnPress);
  connect(view_, &ImageView::MouseMoved, this, &ImageWindow::OnMove);
  connect(view_, &ImageView::MouseReleased, this, &ImageWindow::OnRelease);
}

ImageWindow::~ImageWindow() = default;

float ImageWindow::StartZoom(int width, int height, QSize screen) {
  float zoom = 1.0f;
  // Halves the zoom until the image fits, stopping at 0.125 even if it still does not fit. For
  // example, 4000x3000 on a 1920x1080 screen goes 1, 0.5, 0.25.
  while ((width * zoom > screen.width() || height * zoom > screen.height()) && zoom > 0.125f)
    zoom /= 2;
  return zoom;
}

void ImageWindow::SetImage(int slot, QSize screen) {
  // The slot must already hold a loaded image, because its width is read below.
  image_ = ImageSlots[size_t(slot)].get();
  ordinary_ = slot < kSeriesSlotCount;
  if (ordinary_) {
    auto& list = ObjListSlots[size_t(slot)];
    if (!list) list = std::make_unique<TObjList>();
    list_ = list.get();
    // This increment is the count that image_table relies on after each load.
    ++LoadedImageCount;
  }
  zoom_ = StartZoom(image_->Width, image_->Height, screen);
  Redraw(false);
}

void ImageWindow::SetZoomLevel(float zoom) {
  zoom_ = zoom;
  Redraw(true);
  // Markings are placed in zoomed pixels, so they are computed again for the new zoom.
  DrawMarkings(false);
}

void ImageWindow::Redraw(bool keep_size) {
  if (!image_) return;
  view_->SetPicture(&image_->Bitmap(), zoom_);
  if (!keep_size) SetFormSize(image_->Bitmap().Width(), image_->Bitmap().Height(), true);
  UpdateCaption();
}

void ImageWindow::SetFormSize(int width, int height, bool fit) {
  QSize client(int(std::lround(width * zoom_)), int(std::lround(height * zoom_)));
  auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget());
  if (!sub) {
    resize(client);
    return;
  }
  // The frame is the sub-window's border and title bar. The maximum size stops the window from
  // growing past the picture.
  const QSize frame = sub->size() - size();
  QSize outer = client + frame;
  sub->setMaximumSize(outer);
  if (fit && !sub->isMaximized() && sub->mdiArea()) {
    const QSize area = sub->mdiArea()->viewport()->size();
    // Keeps a 20-pixel margin inside the MDI area, measured from the window's position, with a
    // minimum of 10. For example, an area 1200 wide with the window at x 300 limits the width to
    // 880.
    outer.setWidth(std::max(10, std::min(outer.width(), area.width() - 20 - sub->x())));
    outer.setHeight(std::max(10, std::min(outer.height(), area.height() - 20 - sub->y())));
  }
  sub->resize(outer);
}

void ImageWindow::DrawMarkings(bool redraw_first) {
  if (redraw_first) Redraw(true);
  if (!image_ || !list_) return;
  const QFontMetrics metrics(view_->font());
  const QSize zoomed = view_->ZoomedSize();
  view_->SetMarkings(PlaceMarkings(*list_, *image_, zoom_, zoomed.width(), zoomed.height(),
                                   [&](const std::string& text) {
                                     return TextSize{metrics.horizontalAdvance(FromLatin1(text)),
                                                     metrics.height()};
                                   }));
}

void ImageWindow::UpdateCaption() {
  if (!image_) return;
  std::string caption = ordinary_                               ? "Image"
                        : image_ == ImageSlots[kDarkSlot].get() ? "Dark Frame"
                                                                : "Flat Field";
  caption += " - " + std::filesystem::path(image_->FileName).filename().string();
  if (image_->CombinedCount > 1)
    caption = "Stacked " + caption + " + " + std::to_string(image_->CombinedCount - 1);
  if (zoom_ != 1.0f) caption += " [" + std::to_string(std::lround(zoom_ * 100)) + "%]";
  setWindowTitle(FromLatin1(caption));
}

void ImageWindow::Flip(bool horizontal, bool vertical) {
  if (!image_) return;
  if (horizontal) image_->FlipHorizontal(true, false);
  if (vertical) image_->FlipVertical(true, false);
  Redraw(true);
  if (list_) {
    for (size_t i = 0; i < list_->Count(); ++i) {
      TObj& obj = (*list_)[i];
      // Object positions are mirrored like the pixels, so the list stays on its stars.
      if (horizontal) obj.X = image_->Width - obj.X;
      if (vertical) obj.Y = image_->Height - obj.Y;
    }
  }
  DrawMarkings(false);
}

void ImageWindow::Invert(bool invert) {
  if (!image_) return;
  // Keeps the current low, span and log settings and changes only the inversion.
  image_->SetDisplayRange(image_->DisplayLow, image_->DisplayHigh - image_->DisplayLow, true,
                          image_->LogDisplay, invert);
  Redraw(true);
}

QPoint ImageWindow::ToImage(QPoint zoomed) const {
  // Rounds rather than truncates. For example, at zoom 2 zoomed x 5 becomes image x 3.
  return {int(std::lround(zoomed.x() / zoom_)), int(std::lround(zoomed.y() / zoom_))};
}

std::string ImageWindow::CursorInfo(int x, int y) const {
  if (!image_) return "";
  if (drag_start_)
    return DragInfoText(*image_, drag_start_image_.x(), drag_start_image_.y(), x, y);
  return CursorInfoText(*image_, x, y);
}

void ImageWindow::OnPress(QPoint at, Qt::MouseButton, Qt::KeyboardModifiers modifiers) {
  // Only Shift without Ctrl or Alt starts a measurement. The start is kept in zoomed pixels for
  // the line and in image pixels for the readout.
  if ((modifiers & Qt::ShiftModifier) && !(modifiers & (Qt::ControlModifier | Qt::AltModifier))) {
    drag_start_ = at;
    drag_start_image_ = ToImage(at);
    view_->SetDragLine(QLine(at, at));
  }
}

void ImageWindow::OnMove(QPoint at) {
  if (drag_start_) view_->SetDragLine(QLine(*drag_start_, at));
  const QPoint pixel = ToImage(at);
  emit Readout(FromLatin1(CursorInfo(pixel.x(), pixel.y())));
  emit CursorAt(pixel);
}

void ImageWindow::OnRelease(QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
  if (button != Qt::LeftButton) return;
  // Ending a drag emits no Clicked.
  if (drag_start_) {
    drag_start_.reset();
    view_->SetDragLine(std::nullopt);
    return;
  }
  emit Clicked(ToImage(at), modifiers);
}

void ImageWindow::DrawObjects() {
  if (!image_ || !list_) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  static const OrbitList kNoOrbits;
  // With no orbit database, an empty list is used, so the call still runs.
  PlaceKnownObjects(*image_, *list_, OrbitDatabase ? *OrbitDatabase : kNoOrbits);
  QApplication::restoreOverrideCursor();
}

void ImageWindow::DrawCatalogOverlay(const TObjList& stars, int offset_x, int offset_y, int capture_radius,
                                     float mag_limit) {
  view_->SetCatalogOverlay(PlaceCatalogOverlay(stars, offset_x, offset_y, capture_radius, mag_limit, zoom_));
}

void ImageWindow::ClearCatalogOverlay() { view_->SetCatalogOverlay(std::nullopt); }

void ImageWindow::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  const bool alt = event->modifiers() & Qt::AltModifier;
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  const bool arrow = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up ||
                     key == Qt::Key_Down;
  if (arrow && alt) {
    const QSize view = view_->viewport()->size();
    // Alt+arrow scrolls 10 pixels, or with Ctrl nearly a page, leaving 30 pixels of overlap.
    const int dx = ctrl ? std::max(1, view.width() - 30) : 10;
    const int dy = ctrl ? std::max(1, view.height() - 30) : 10;
    view_->ScrollBy(key == Qt::Key_Left ? -dx : key == Qt::Key_Right ? dx : 0,
                    key == Qt::Key_Up ? -dy : key == Qt::Key_Down ? dy : 0);
    return;
  }
  QWidget* viewport = view_->viewport();
  const QPoint cursor = viewport->mapFromGlobal(QCursor::pos());
  const bool on_image = viewport->rect().contains(cursor);
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && on_image) {
    // A release at the cursor, so the keyboard can measure too.
    OnRelease(cursor + view_->ScrollPosition(), Qt::LeftButton, event->modifiers() & ~Qt::KeypadModifier);
    return;
  }
  if (arrow && on_image) {
    // Arrows over the image move the system cursor by 1 screen pixel, or 10 with Ctrl.
    const int step = ctrl ? 10 : 1;
    QCursor::setPos(QCursor::pos() + QPoint(key == Qt::Key_Left    ? -step
                                            : key == Qt::Key_Right ? step
                                                                   : 0,
                                            key == Qt::Key_Up     ? -step
                                            : key == Qt::Key_Down ? step
                                                                  : 0));
    return;
  }
  QWidget::keyPressEvent(event);
}

void ImageWindow::closeEvent(QCloseEvent* event) {
  // The blink check can veto the close while this image is in use.
  if (used_for_blinking && used_for_blinking(image_)) {
    event->ignore();
    return;
  }
  ReleaseImage();
  event->accept();
  emit Released();
}

void ImageWindow::ReleaseImage() {
  // The view holds a non-owning pointer to the image's bitmap, so it is detached before the slot
  // frees the image.
  view_->SetPicture(nullptr, zoom_);
  view_->SetMarkings({});
  ReleaseImageSlot(image_);
  image_ = nullptr;
  list_ = nullptr;
}

}  // namespace qm
