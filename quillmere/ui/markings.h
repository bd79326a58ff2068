#pragma once
// Where the markings of an object list land on an image window: one symbol per object of a
// marked kind, its label and a reference star's residual vector. Pure geometry in the window's
// zoomed pixels; the view paints it.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "quillmere/core/objects.h"

namespace qm {

class TCCD;

struct Marking {
  ObjKind kind;
  uint32_t color;     // 0x00BBGGRR, a colour setting
  int cx, cy, size;   // symbol box cx - size .. cx + size, likewise in y [zoomed pixel]
  bool square;        // known objects; circles otherwise
  std::string label;  // designation, empty for none
  int label_x = 0, label_y = 0;  // top left of the label
  std::optional<std::pair<int, int>> residual_end;  // end of the residual vector
};

struct TextSize {
  int width, height;
};

// The markings of `list` on `image` at `zoom`, for a picture of `width` x `height` zoomed
// pixels. `measure` gives the size of a label's text. Reads the settings MarkShown, Colors,
// MarkResid, ResidScale and PosResidual.
std::vector<Marking> PlaceMarkings(const TObjList& list, const TCCD& image, float zoom,
                                   int width, int height,
                                   const std::function<TextSize(const std::string&)>& measure);

// The markings of a blink frame: `list` of the frame's image drawn with its top left at
// (`left`, `top`) [zoomed pixel] on a frame of `width` x `height`. Reads MarkBlink instead of
// MarkShown; moving objects in Color5, objects measured by hand in Color6, known objects in
// Color0 and every other kind in Color1; no residual vectors.
std::vector<Marking> PlaceBlinkMarkings(const TObjList& list, const TCCD& image, float zoom,
                                        int left, int top, int width, int height,
                                        const std::function<TextSize(const std::string&)>& measure);
// The reference-star pattern of the manual alignment over an image window, in zoomed pixels:
// a circle per star not fainter than the limit (the capture radius at the limit, 10 % more per
// magnitude brighter) with a 3-pixel cross, and a 9-pixel cross at the pattern's origin. Lines
// include both ends.
struct CatalogOverlay {
  uint32_t color = 0;  // Color0
  struct Circle {
    int cx, cy, r;
  };
  std::vector<Circle> circles;
  std::vector<std::array<int, 4>> lines;  // x0, y0, x1, y1
};
CatalogOverlay PlaceCatalogOverlay(const TObjList& stars, int offset_x, int offset_y, int capture_radius,
                                   float mag_limit, float zoom);

}  // namespace qm
