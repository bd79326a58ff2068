#pragma once
// The cursor read-out of an image window: position and pixel value, the sky position from the
// plate solution or the world coordinates, and while dragging the distance to the drag start.
#include <optional>
#include <string>

namespace qm {

class TCCD;

struct SkyPosition {
  double ra_h, dec_deg;
};

// The sky position of pixel (x, y): the plate solution first (reference pixel at the image
// centre), else the world coordinates; nothing without either.
std::optional<SkyPosition> SkyAt(const TCCD& image, double x, double y);

// "X = 0012   Y = 0034   I = 01234", then "    RA = ...   De = ..." when the sky position is
// known, then "    V = 12.3mag" when the image has a zero point and the aperture there holds
// more than SigmaLimit times the noise; empty outside the image.
std::string CursorInfoText(const TCCD& image, int x, int y);

// "dX = 0010   dY = -005" from the drag start (x0, y0) to (x, y), then the sky offsets, the
// distance and the position angle when both sky positions are known and the points differ.
std::string DragInfoText(const TCCD& image, int x0, int y0, int x, int y);

}  // namespace qm
