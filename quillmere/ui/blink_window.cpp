/*
 * Shows every loaded image in turn in one window, each at the offset BlinkFrames computed, with
 * the inherited image_ and list_ rebound to the frame shown. Each image is added by SetImage, then
 * PrepareFrames runs once, after which the timer steps forward on each tick. frame_views_ and
 * frames_ are filled together in the same order, so a frame number from frames_ indexes
 * frame_views_ directly. Markings for all frames are placed at once by DrawMarkings, and closing
 * the window empties both containers and emits Released.
 */
#include "quillmere/ui/blink_window.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <cmath>
#include <filesystem>

#include "quillmere/core/ccd_image.h"
#include "quillmere/core/globals.h"
#include "quillmere/core/progress.h"
#include "quillmere/core/settings.h"
#include "quillmere/ui/qt_user_interface.h"

namespace qm {

BlinkWindow::BlinkWindow(QWidget* parent) : ImageWindow(parent), timer_(this) {
  setWindowTitle("BlinkForm");
  // Each tick shows the next frame, with the timer switched off while that frame is drawn.
  connect(&timer_, &QTimer::timeout, this, [this] {
    timer_.SetEnabled(false);
    StepFrame(+1);
    timer_.SetEnabled(true);
  });
  timer_.SetInterval(BlinkInterval(Settings.BlinkFreq));
  timer_.SetEnabled(true);
}

void BlinkWindow::SetImage(int slot, UserInterface& ui) {
  std::optional<TProgressWin> progress;
  // The progress window exists only while Add runs, and only when the slot needs stars; otherwise
  // Add gets nullptr.
  if (BlinkFrames::NeedsStars(slot)) progress.emplace(ui);
  frames_.Add(slot, progress ? &*progress : nullptr);
  // Appended in the same call as frames_.Add, so both containers keep the same frame numbering.
  frame_views_.push_back({ImageSlots[size_t(slot)].get(), ObjListSlots[size_t(slot)].get(), {}});
}

void BlinkWindow::PrepareFrames(QSize screen) {
  // With no frames, Canvas would dereference an empty vector, so nothing is prepared.
  if (frame_views_.empty()) return;
  frames_.Prepare();
  const TCCD& first = *frame_views_.front().image;
  zoom_ = StartZoom(first.Width, first.Height, screen);
  Redraw(false);
}

QSize BlinkWindow::Canvas() const {
  const TCCD& first = *frame_views_.front().image;
  // For example, a first image of 1000x800 with an extent of dx 12 and dy 5 gives a 1012x805
  // canvas.
  return {first.Width + frames_.Extent().dx, first.Height + frames_.Extent().dy};
}

FrameOffset BlinkWindow::CurrentOffset() const {
  const int frame = frames_.Current();
  // Before PrepareFrames or after closing there is no current frame, so the offset is zero.
  return frame < 0 ? FrameOffset{} : frames_.Offset(frame);
}

void BlinkWindow::ShowFrame() {
  const int frame = frames_.Current();
  if (frame < 0) return;
  Frame& shown = frame_views_[size_t(frame)];
  image_ = shown.image;
  list_ = shown.list;
  const FrameOffset offset = frames_.Offset(frame);
  view_->SetPicture(&image_->Bitmap(), zoom_, {offset.dx, offset.dy}, Canvas());
  view_->SetMarkings(shown.markings);
  UpdateCaption();
  // The read-out and the magnifier follow the new frame under a resting cursor.
  if (mouse_ && view_->viewport()->underMouse()) OnMove(*mouse_);
}

void BlinkWindow::StepFrame(int delta) {
  // A negative step result means there is no frame to show.
  if (frames_.Step(delta) >= 0) ShowFrame();
}

// Before the change, records the centre as a fraction of the zoomed picture. For example, with a
// view of 400, a scroll of 300 and a zoomed width of 2000 it gets 0.25; at a new zoomed width of
// 1000 it scrolls to 250 - 200 = 50.
void BlinkWindow::Redraw(bool keep_size) {
  if (frames_.Current() < 0) return;
  // The same part of the picture stays in the middle of the window.
  auto centre = [&](int zoomed, int view, int scroll) {
    // An unknown zoomed size falls back to the view size; if both are zero, the middle (0.5) is
    // used.
    if (zoomed <= 0) zoomed = view;
    return zoomed > 0 ? (view / 2 + scroll) / double(zoomed) : 0.5;
  };
  const QSize zoomed = view_->ZoomedSize(), view = view_->viewport()->size();
  const QPoint scroll = view_->ScrollPosition();
  const double cx = centre(zoomed.width(), view.width(), scroll.x());
  const double cy = centre(zoomed.height(), view.height(), scroll.y());
  ShowFrame();
  if (!keep_size) SetFormSize(Canvas().width(), Canvas().height(), true);
  const QSize now = view_->ZoomedSize(), now_view = view_->viewport()->size();
  const QPoint target(int(std::lround(now.width() * cx)) - now_view.width() / 2,
                      int(std::lround(now.height() * cy)) - now_view.height() / 2);
  // Only relative scrolling is available, so the move is the target minus the current position.
  view_->ScrollBy(target.x() - view_->ScrollPosition().x(), target.y() - view_->ScrollPosition().y());
}

// Markings are placed for every frame in advance, each shifted by its own zoomed offset, so
// stepping only swaps lists. All frames use the current zoomed size as the canvas.
void BlinkWindow::DrawMarkings(bool redraw_first) {
  if (redraw_first) Redraw(true);
  if (frames_.Current() < 0) return;
  const QFontMetrics metrics(view_->font());
  const auto measure = [&](const std::string& text) {
    return TextSize{metrics.horizontalAdvance(FromLatin1(text)), metrics.height()};
  };
  const QSize canvas = view_->ZoomedSize();
  for (int frame = 0; frame < FrameCount(); ++frame) {
    Frame& f = frame_views_[size_t(frame)];
    const FrameOffset offset = frames_.Offset(frame);
    f.markings = PlaceBlinkMarkings(*f.list, *f.image, zoom_, int(std::lround(offset.dx * zoom_)),
                                    int(std::lround(offset.dy * zoom_)), canvas.width(),
                                    canvas.height(), measure);
  }
  view_->SetMarkings(frame_views_[size_t(frames_.Current())].markings);
}

void BlinkWindow::UpdateCaption() {
  const int frame = frames_.Current();
  if (!image_ || frame < 0) return;  // "BlinkForm" until a frame shows
  // Slots count from 0, so slot 0 is shown as "Image 1". A zoom of 0.5 appends " [50%]".
  std::string caption = "Image " + std::to_string(frames_.Slot(frame) + 1) + " - " +
                        std::filesystem::path(image_->FileName).filename().string();
  if (zoom_ != 1.0f) caption += " [" + std::to_string(std::lround(zoom_ * 100)) + "%]";
  setWindowTitle(FromLatin1(caption));
}

void BlinkWindow::Flip(bool horizontal, bool vertical) {
  frames_.Flip(horizontal, vertical);
  // The offsets changed, so the frame is redrawn before the markings are placed again.
  DrawMarkings(true);
}

QPoint BlinkWindow::FramePixel(QPoint at) const {
  const FrameOffset offset = CurrentOffset();
  // Removes the frame's offset so the pixel is in the frame's own image coordinates.
  return ToImage(at) - QPoint(offset.dx, offset.dy);
}

void BlinkWindow::OnMove(QPoint at) {
  // Stored even without an image, so ShowFrame can replay it under a resting cursor.
  mouse_ = at;
  if (!image_) return;
  const QPoint pixel = FramePixel(at);
  emit Readout(FromLatin1(CursorInfo(pixel.x(), pixel.y())));
  emit CursorAt(pixel);
}

void BlinkWindow::OnRelease(QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
  ImageWindow* target = image_ && image_window ? image_window(image_) : nullptr;
  if (!target) return;
  const QPoint pixel = FramePixel(at);
  const float zoom = target->Zoom();
  // Converted into the target's zoomed pixels. For example, pixel (100,40) at zoom 2 becomes
  // (200,80).
  target->OnRelease(QPoint(int(std::lround(pixel.x() * zoom)), int(std::lround(pixel.y() * zoom))),
                    button, modifiers);
}

bool BlinkWindow::ImageUsed(const TCCD* image) const {
  for (const Frame& frame : frame_views_)
    if (frame.image == image) return true;
  return false;
}

// The timer stops first, so no tick steps into the frames being cleared.
void BlinkWindow::closeEvent(QCloseEvent* event) {
  timer_.SetEnabled(false);
  view_->SetPicture(nullptr, zoom_);
  view_->SetMarkings({});
  frame_views_.clear();
  frames_ = {};
  image_ = nullptr;
  list_ = nullptr;
  event->accept();
  emit Released();
}

}  // namespace qm
