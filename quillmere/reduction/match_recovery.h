#pragma once
// What the reference-star match recovery needs without a window: the text that explains why an
// image could not be reduced, the suggested number of stars and the checks of the number, and
// the fit that turns the manual alignment's overlay into an aligned catalogue.
#include <string>

namespace qm {

class TObjList;

struct MatchErrorInfo {
  std::string message;   // file name, detections, identified stars, mean residuals
  int suggested_stars;   // min(2 x current, stars detected)
  bool present_allowed;  // "Present (possibly erroneous) Match" needs 3 identified stars
};

// The match-error dialog's contents for an image whose reduction failed.
//   several_images  stars are the stationary detections, else every detection counts
MatchErrorInfo MatchErrorText(const std::string& file_name, const TObjList& list,
                              bool several_images, int current_stars);

// The number of stars for a new automatic match is valid from 10 to 9999.
bool ValidMatchStarCount(long stars);

// The manual alignment's OK: each catalogue star brighter than `mag_limit` (brightest first),
// placed at its projected X, Y plus the overlay offset, is paired with the nearest detection
// when that lies within `capture_radius` [pixel]. With at least 3 pairs the six-term transform
//   x_det = C0 + C1 x + C2 y,  y_det = C3 + C4 x + C5 y    (x, y the projected place)
// is fitted, moved into the detections' aligned frame (their C0, C3 added) and applied to the
// catalogue; returns the number of pairs. Fewer than 3 pairs return that number and change
// nothing. Throws the least-squares singular-matrix error when the pairs lie on a line.
int FitAlignment(TObjList& catalogue, TObjList& detections, double offset_x, double offset_y,
                 float mag_limit, float capture_radius);

}  // namespace qm
