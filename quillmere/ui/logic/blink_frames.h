#pragma once
// The frames of a blink window without any window: which image slots blink, the integer offset
// each is drawn at so that the stars stay in place, and the order they show in (by time).
// A star at (x, y) of frame i's image is drawn at (x + dx, y + dy); all offsets are >= 0.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qm {

class TProgressWin;

inline constexpr int kMaxBlinkFrames = 25;

// Largest shift searched between two frames: the larger side of the image, or `align_pixels`
// when that is non-zero and smaller than both sides.
int BlinkSearchRadius(int width, int height, int align_pixels);
// Side of the centred square searched for stars to align on: `align_pixels`, at least 256
// unless it is 0 (the whole image).
uint16_t AlignmentDetectionBox(int align_pixels);
// Timer interval [ms] of a blink frequency [frames per second].
inline int BlinkInterval(int frequency) { return 1000 / frequency; }
// Position 1..count after moving `position` by `delta`, wrapping both ways; 0 when count is 0.
int WrapPosition(int position, int delta, int count);
// Frame indexes sorted by ascending time; equal times keep their order.
std::vector<int> TimeOrder(const std::vector<double>& times);

struct FrameOffset {
  int dx = 0, dy = 0;
};
// Moves the offsets so that the smallest is 0 on each axis; returns the extent (largest less
// smallest) as dx, dy.
FrameOffset NormaliseOffsets(std::vector<FrameOffset>& offsets);
// Mirrors the offsets on the axes asked for, keeping them in 0 .. extent; twice restores them.
void FlipOffsets(std::vector<FrameOffset>& offsets, bool horizontal, bool vertical);

// The frames over the shared image table (globals.h).
class BlinkFrames {
 public:
  // Appends a frame for image `slot`. When its list holds no detected objects, finds stars on
  // every loaded image whose list holds none (one progress stage each; `progress` may be null),
  // remembering which lists to give back as they were.
  void Add(int slot, TProgressWin* progress);
  // Whether adding `slot` finds stars first: its list holds no detected objects.
  static bool NeedsStars(int slot);
  // Aligns every frame on slot 0's stars, normalises the offsets, gives back the detections made
  // only for the alignment and orders the frames by time. Call once after the last Add.
  void Prepare();
  void Flip(bool horizontal, bool vertical) { FlipOffsets(offsets_, horizontal, vertical); }
  // Moves the current position by `delta` with wrap-around; the frame shown, -1 when none.
  int Step(int delta);

  int Count() const { return int(slots_.size()); }
  int Slot(int frame) const { return slots_[size_t(frame)]; }
  const FrameOffset& Offset(int frame) const { return offsets_[size_t(frame)]; }
  const std::vector<FrameOffset>& Offsets() const { return offsets_; }
  // Frame indexes in display order.
  const std::vector<int>& Order() const { return order_; }
  // The frame at the current position, -1 when none.
  int Current() const;
  FrameOffset Extent() const { return extent_; }
  // Whether `slot` is one of the frames' images.
  bool UsesSlot(int slot) const;

 private:
  std::vector<int> slots_;
  std::vector<FrameOffset> offsets_;
  std::vector<int> order_;
  FrameOffset extent_;
  int position_ = 1;
  // Per slot, set while preparing: the list was empty, or held only known objects.
  std::array<bool, kMaxBlinkFrames> was_empty_{}, only_known_{};
};

}  // namespace qm
