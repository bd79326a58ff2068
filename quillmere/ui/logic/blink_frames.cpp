/*
 * Keeps the frames of a blink display over the global image and object-list tables. Add appends a
 * frame with a zero offset and its own index as order, first detecting stars where lists lack
 * them. Prepare aligns the frames on slot 0's stars, normalises the offsets, restores the lists
 * Add filled and sorts the frames by observation time. Step and Current walk that order with
 * wrap-around.
 */
#include "quillmere/ui/logic/blink_frames.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "quillmere/core/ccd_image.h"
#include "quillmere/core/globals.h"
#include "quillmere/core/objects.h"
#include "quillmere/core/pattern_match.h"
#include "quillmere/core/progress.h"
#include "quillmere/core/settings.h"

namespace qm {

namespace {

constexpr float kAlignmentSigmaLimit = 10.0f;

// Creates the slot's list on first use, so callers always get a list.
TObjList& ListOf(int slot) {
  std::unique_ptr<TObjList>& list = ObjListSlots[size_t(slot)];
  if (!list) list = std::make_unique<TObjList>();
  return *list;
}

// True only when the list holds entries beyond its known objects; 5 entries with KnownCount 5
// gives false.
bool HoldsDetections(const TObjList& list) { return list.Count() > size_t(list.KnownCount); }

}  // namespace

int BlinkSearchRadius(int width, int height, int align_pixels) {
  // A limit not below both sides limits nothing: 900 leaves 1000 x 800 at 1000.
  if (align_pixels != 0 && align_pixels < width && align_pixels < height) return align_pixels;
  return std::max(width, height);
}

uint16_t AlignmentDetectionBox(int align_pixels) {
  // Values 1..255 are raised to 256, while 0 and larger values pass unchanged: 100 gives 256, 300
  // gives 300.
  return uint16_t(align_pixels >= 1 && align_pixels <= 255 ? 256 : align_pixels);
}

int WrapPosition(int position, int delta, int count) {
  if (count <= 0) return 0;
  // Works 0-based, and adding count undoes C++'s negative remainder: position 1, delta -1, count 5
  // gives (-1 % 5 + 5) % 5 + 1 = 5.
  return ((position - 1 + delta) % count + count) % count + 1;
}

std::vector<int> TimeOrder(const std::vector<double>& times) {
  std::vector<int> order(times.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return times[size_t(a)] < times[size_t(b)]; });
  return order;
}

// Example: (3,-2) and (0,5) give low (0,-2) and high (3,5), so the offsets become (3,0) and (0,7)
// and the extent is (3,7); an empty vector yields a zero extent.
FrameOffset NormaliseOffsets(std::vector<FrameOffset>& offsets) {
  if (offsets.empty()) return {};
  FrameOffset low = offsets[0], high = offsets[0];
  for (const FrameOffset& o : offsets) {
    low = {std::min(low.dx, o.dx), std::min(low.dy, o.dy)};
    high = {std::max(high.dx, o.dx), std::max(high.dy, o.dy)};
  }
  for (FrameOffset& o : offsets) o = {o.dx - low.dx, o.dy - low.dy};
  return {high.dx - low.dx, high.dy - low.dy};
}

void FlipOffsets(std::vector<FrameOffset>& offsets, bool horizontal, bool vertical) {
  // Negates the axis, tracks the most negative result (0 when none is) and shifts every offset by
  // it: dx 0 and 3 become 0 and -3, then 3 and 0.
  auto flip = [&](int FrameOffset::*axis) {
    int smallest = 0;
    for (FrameOffset& o : offsets) smallest = std::min(smallest, o.*axis = -(o.*axis));
    for (FrameOffset& o : offsets) o.*axis -= smallest;
  };
  if (horizontal) flip(&FrameOffset::dx);
  if (vertical) flip(&FrameOffset::dy);
}

bool BlinkFrames::NeedsStars(int slot) { return !HoldsDetections(ListOf(slot)); }

void BlinkFrames::Add(int slot, TProgressWin* progress) {
  slots_.push_back(slot);
  offsets_.emplace_back();
  order_.push_back(Count() - 1);
  if (!NeedsStars(slot)) return;

  // Detection covers every loaded image, not just this frame; NextStage also runs for skipped
  // images, so the stages add up.
  if (progress) progress->SetStages(LoadedImageCount);
  for (int s = 0; s < LoadedImageCount; ++s) {
    TObjList& list = ListOf(s);
    if (!HoldsDetections(list)) {
      // Both flags are read before detection: an empty list is later cleared, and a list of known
      // objects only is cut back to them.
      was_empty_[size_t(s)] = list.Empty();
      only_known_[size_t(s)] = !list.Empty();
      list.DetectObjects(*ImageSlots[size_t(s)], Settings.ApertureRadius,
                         AlignmentDetectionBox(Settings.AlignPixels), progress,
                         Settings.Saturation, kAlignmentSigmaLimit);
    }
    if (progress) progress->NextStage();
  }
}

void BlinkFrames::Prepare() {
  if (slots_.empty()) return;
  const TCCD& first = *ImageSlots[0];
  const float radius = float(BlinkSearchRadius(first.Width, first.Height, Settings.AlignPixels));
  TObjList& reference = ListOf(0);
  reference.SetSortMode(SortMode::ByFlux);
  offsets_[0] = {};
  for (int frame = 1; frame < Count(); ++frame) {
    TObjList& list = ListOf(Slot(frame));
    list.SetSortMode(SortMode::ByFlux);
    const int agreed = FindShift(reference, list, Settings.NoAlign, nullptr, false, radius,
                                 Settings.NoAlign);
    // A list without a shift keeps whatever transform an earlier reduction left: no offset.
    offsets_[size_t(frame)] = agreed > 0 ? FrameOffset{int(std::lround(list.C[0])),
                                                       int(std::lround(list.C[3]))}
                                         : FrameOffset{};
  }
  extent_ = NormaliseOffsets(offsets_);

  for (int s = 0; s < LoadedImageCount; ++s) {
    if (was_empty_[size_t(s)])
      ListOf(s).Clear();
    else if (only_known_[size_t(s)])
      ListOf(s).KeepKnownObjects();
  }
  // Clearing the flags keeps a second Prepare from clearing or trimming the lists again.
  was_empty_ = {};
  only_known_ = {};

  std::vector<double> times;
  for (int slot : slots_) times.push_back(ImageSlots[size_t(slot)]->ObsTime);
  order_ = TimeOrder(times);
}

int BlinkFrames::Step(int delta) {
  position_ = WrapPosition(position_, delta, Count());
  return Current();
}

// Rewrapping with delta 0 maps a stale position into range, e.g. position 0 with 3 frames reads
// position 3.
int BlinkFrames::Current() const {
  return order_.empty() ? -1 : order_[size_t(WrapPosition(position_, 0, Count()) - 1)];
}

bool BlinkFrames::UsesSlot(int slot) const {
  return std::find(slots_.begin(), slots_.end(), slot) != slots_.end();
}

}  // namespace qm
