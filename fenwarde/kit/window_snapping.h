#pragma once
// Moved windows snap to the screen's visible frame and to the application's other windows.
// The rules are one pure function over y-up rectangles; the widget layer (window_frames.h)
// converts Qt's y-down geometry and applies the result.
#include <vector>

namespace fw {

// (x, y, width, height), y growing upwards; "top" is y + height, "right" x + width.
struct FrameRect {
  float x = 0, y = 0, w = 0, h = 0;
  float right() const { return x + w; }
  float top() const { return y + h; }
  bool operator==(const FrameRect&) const = default;
};

enum class WindowKind {
  Panel,          // exactly the kit's panel class
  PanelSubclass,  // a subclass of it: never attracts with panels-only
  Document,
};

struct OtherWindow {
  WindowKind kind = WindowKind::Document;
  bool visible = true;
  FrameRect frame;
};

struct SnapResult {
  FrameRect frame;
  bool snappedX = false, snappedY = false;
};

// The moving window's new frame: screen edges first (double precision), then the other windows in
// list order (single precision), each axis snapping at most once. With `option` the frame stays.
// An empty visible frame (a window on no screen) attracts nothing.
SnapResult snapFrame(const FrameRect& screenVisible, const FrameRect& frame,
                     const std::vector<OtherWindow>& others, float tolerance, bool panelsOnly,
                     bool option);

}  // namespace fw
