/*
 * Computes a snapped frame with no widget state: snapFrame tries the visible screen frame first,
 * then each other window in order, and SnapResult's two flags let each axis take at most one snap,
 * the first that applies.
 */
#include "fenwarde/kit/window_snapping.h"

#include <cmath>

namespace fw {
namespace {

// Closed rectangles: a window exactly T away touches the grown frame and still snaps. An empty
// rectangle meets nothing.
bool intersects(const FrameRect& a, const FrameRect& b) {
  if (a.w <= 0 || a.h <= 0 || b.w <= 0 || b.h <= 0) return false;
  return !(a.right() < b.x || b.right() < a.x || a.top() < b.y || b.top() < a.y);
}

void snapToScreenEdges(const FrameRect& s, SnapResult& r, float tolerance) {
  // An empty visible frame snaps nothing.
  if (s.w <= 0 || s.h <= 0) return;
  FrameRect& f = r.frame;
  const double t = tolerance;
  // From up to 7T outside the edge to T inside it.
  auto near = [t](double offset) { return std::fabs(offset) <= 4 * t; };
  if (near((double(f.x) - s.x) + 3 * t)) {
    f.x = s.x;
    r.snappedX = true;
  }
  if (near((double(f.y) - s.y) + 3 * t)) {
    f.y = s.y;
    r.snappedY = true;
  }
  // Right and top edges are tried only when the left or bottom edge did not already snap that
  // axis.
  if (!r.snappedX && near((double(f.x) + f.w - (double(s.x) + s.w)) - 3 * t)) {
    f.x = float(double(s.x) + s.w - f.w);
    r.snappedX = true;
  }
  if (!r.snappedY && near((double(f.y) + f.h - (double(s.y) + s.h)) - 3 * t)) {
    f.y = float(double(s.y) + s.h - f.h);
    r.snappedY = true;
  }
}

void snapToWindow(const FrameRect& o, SnapResult& r, float t) {
  FrameRect& f = r.frame;
  const FrameRect grown{o.x - t, o.y - t, o.w + 2 * t, o.h + 2 * t};
  // Only windows within T of the frame, touching included, are considered.
  if (!intersects(f, grown)) return;
  auto near = [t](float a, float b) { return std::fabs(a - b) <= t; };
  // Adjacency leaves one point between the windows; alignment puts edges flush.
  if (!r.snappedY) {
    if (near(f.top(), o.y)) {
      // The frame's top lands one point below the other's bottom.
      f.y = o.y - f.h - 1;
      r.snappedY = true;
    } else if (near(f.y, o.top())) {
      f.y = o.top() + 1;
      r.snappedY = true;
    }
  }
  if (!r.snappedX) {
    if (near(f.x, o.right())) {
      f.x = o.right() + 1;
      r.snappedX = true;
    } else if (near(f.right(), o.x)) {
      f.x = o.x - f.w - 1;
      r.snappedX = true;
    }
  }
  if (!r.snappedY) {
    if (near(f.top(), o.top())) {
      f.y = o.top() - f.h;
      r.snappedY = true;
    } else if (near(f.y, o.y)) {
      f.y = o.y;
      r.snappedY = true;
    }
  }
  if (!r.snappedX) {
    if (near(f.x, o.x)) {
      f.x = o.x;
      r.snappedX = true;
    } else if (near(f.right(), o.right())) {
      f.x = o.right() - f.w;
      r.snappedX = true;
    }
  }
}

}  // namespace

SnapResult snapFrame(const FrameRect& screenVisible, const FrameRect& frame,
                     const std::vector<OtherWindow>& others, float tolerance, bool panelsOnly,
                     bool option) {
  SnapResult r{frame};
  if (option) return r;
  snapToScreenEdges(screenVisible, r, tolerance);
  for (const OtherWindow& other : others) {
    // Once both axes are snapped, no later window can change the frame.
    if (r.snappedX && r.snappedY) break;
    if (!other.visible) continue;
    // With panelsOnly, panel subclasses and documents are skipped.
    if (panelsOnly && other.kind != WindowKind::Panel) continue;
    snapToWindow(other.frame, r, tolerance);
  }
  return r;
}

}  // namespace fw
