#pragma once
// What the reference-star match recovery needs without a window: the text that explains why an
// image could not be reduced, the suggested number of stars and the checks of the number.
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

}  // namespace qm
