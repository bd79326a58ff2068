#pragma once
// Bringing two object lists into one pixel frame: catalogue stars projected onto a provisional
// image plane, the star pattern of the catalogue matched to an image's detections, and the shift
// between two images of a series. Each result is the moved list's transform C0..C5, applied to
// the XT, YT of its objects.
#include <cstddef>
#include <vector>

#include "quillmere/core/objects.h"

namespace qm {

class TProgressWin;

// Places the stars of `list` on the image plane from their RA/Dec: X grows towards decreasing
// RA, the projection centre is (0, 0).
//   ra0_h, dec0_deg            tangent point [h, deg]
//   pixel_width, pixel_height  [mm], the column and the row direction
//   focal_length               [mm]
//   position_angle             [deg]
//   distortion                 radial term, relative to the half diagonal
void ProjectToImage(TObjList& list, int width, int height, double ra0_h, double dec0_deg,
                    float pixel_width, float pixel_height, float focal_length, float position_angle,
                    float distortion);

// The pairs of objects start .. start + count - 1 of `list` with 1 < distance < max_distance,
// sorted by distance. Skips known objects, objects other than stationary and reference stars
// with `only_stationary`, and measured objects with a peak signal-to-noise below 5.
std::vector<TPair> MakePairs(TObjList& list, size_t start, bool only_stationary,
                             float max_distance, size_t count);

struct PatternMatch {
  int matched = 0;    // stars matched by the best trial (0: no match)
  size_t trials = 0;  // transforms tried, each making one pair of stars coincide
};

// Finds rotation (near 0 or 180 degrees), scale and shift carrying the projected catalogue list
// `other` onto the detections `self`; sets and applies other's transform when a trial matched
// stars, else leaves `other` as it was.
//   rotation_tolerance [rad]; scale_tolerance relative; match_radius, max_distance [pixel]
PatternMatch MatchPattern(TObjList& self, TObjList& other, size_t start, TProgressWin* progress,
                 bool only_stationary, float match_radius, float max_distance,
                 float rotation_tolerance, float scale_tolerance, size_t other_count, size_t count,
                 size_t other_start);

// Whether chance explains that `identified` of `candidates` catalogue stars placed in a frame found
// a detection within `match_radius` [pixel], with `detections` spread over `area` [pixel^2], after
// a search of `trials` transforms (1: an alignment placed by hand). Among thousands of detections
// a few stars of any wrong transform find partners, and the search keeps its best wrong one.
bool ChanceExplainsMatch(int identified, int candidates, size_t detections, double area,
                         float match_radius, size_t trials);

// The shift (within +-max_shift pixels) carrying `other` onto `self`, by votes over all object
// pairs; sets other's transform to that pure shift. Returns the number of pairs that agreed
// (0: other keeps the identity transform). Empty lists return at once, other untouched.
int FindShift(TObjList& self, TObjList& other, size_t count, TProgressWin* progress,
              bool only_stationary, float max_shift, size_t other_count);

}  // namespace qm
