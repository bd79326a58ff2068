#pragma once
// The blink window: every loaded image in one window, one after another in time order, each
// drawn at the offset that keeps the stars in place, so that a moving object jumps. A frame is
// composed when painted (the image's display picture at its offset, black margins, the frame's
// markings): no picture per frame is kept.
#include <functional>
#include <optional>
#include <vector>

#include "quillmere/ui/image_window.h"
#include "quillmere/ui/interval_timer.h"
#include "quillmere/ui/logic/blink_frames.h"
#include "quillmere/ui/markings.h"

namespace qm {

class UserInterface;

class BlinkWindow : public ImageWindow {
  Q_OBJECT
 public:
  // Blinks at the `BlinkFreq` setting from the start.
  explicit BlinkWindow(QWidget* parent = nullptr);

  // Appends a frame for image `slot`; where its list holds no detected objects, stars to align
  // on are found first (in the progress window of `ui`).
  void SetImage(int slot, UserInterface& ui);
  // Aligns and orders the frames (once, after the last SetImage), takes the start zoom for
  // `screen` and shows the first frame in time order.
  void PrepareFrames(QSize screen);
  // Moves `delta` frames on, wrapping both ways, and shows that frame.
  void StepFrame(int delta);
  // Whether `image` is one of the frames' images (its window must not close).
  bool ImageUsed(const TCCD* image) const;
  int FrameCount() const { return frames_.Count(); }
  const BlinkFrames& Frames() const { return frames_; }
  // The offset [image pixel] of the frame shown.
  FrameOffset CurrentOffset() const;
  IntervalTimer& Timer() { return timer_; }

  void Redraw(bool keep_size) override;
  void DrawMarkings(bool redraw_first) override;
  void UpdateCaption() override;
  // Mirrors the offsets; the image windows flip the images and their lists themselves.
  void Flip(bool horizontal, bool vertical) override;
  void Invert(bool) override {}
  void OnPress(QPoint, Qt::MouseButton, Qt::KeyboardModifiers) override {}
  void OnMove(QPoint at) override;
  // Passes the release on to the ordinary window of the image shown (`image_window`), in that
  // window's zoomed pixels, so that a measurement happens there.
  void OnRelease(QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) override;

  // The ordinary image window showing `image`, or nullptr; set by the main window.
  std::function<ImageWindow*(const TCCD*)> image_window;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  struct Frame {
    TCCD* image;
    TObjList* list;
    std::vector<Marking> markings;
  };
  // Binds the frame at the current position and shows it.
  void ShowFrame();
  // The common size of all frames [image pixel]: the first image and the offsets' extent.
  QSize Canvas() const;
  // The image pixel of the frame shown under zoomed point `at`.
  QPoint FramePixel(QPoint at) const;

  BlinkFrames frames_;
  std::vector<Frame> frame_views_;
  IntervalTimer timer_;
  std::optional<QPoint> mouse_;  // the last cursor point over the picture [zoomed pixel]
};

}  // namespace qm
