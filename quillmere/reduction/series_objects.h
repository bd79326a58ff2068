#pragma once
// Classifying the detections of an image series: objects seen again at the same aligned place
// are stationary, stationary detections near a projected catalogue star are reference stars,
// and the remaining new objects of the first image followed along straight, uniform tracks
// through every later image are moving objects. Positions are pixels; an object's aligned
// position is its XT, YT.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "quillmere/core/objects.h"

namespace qm {

class TCCD;

// One moving object of the last reduction.
struct TMoverInfo {
  std::string Name;         // "?" when found; the orbit's name when identified
  std::string Designation;  // the orbit's packed designation, or the one the user accepted
  float Speed = 0;          // apparent motion [arcsec/min]
  float PA = 0;             // position angle of the motion [deg]
  TCCDObj* Obj = nullptr;   // the object in the first image; later ones follow through Next
  char Note = ' ';          // note code for the report
};

// The lists of a series: list i belongs to image i.
using SeriesLists = std::span<TObjList* const>;
using SeriesImages = std::span<const TCCD* const>;

// Marks objects found again in a later image within `search_radius` (pixels, aligned) and with
// a flux ratio in 0.25..4 as stationary; counts them per image.
void MarkStationaryObjects(SeriesLists lists, std::vector<int>& stationary_count,
                           float search_radius);

// Reference stars become stationary again: in a series every one was; of a single image, only
// one with a partner (Next).
void ResetReferenceStars(SeriesLists lists);

// Links detections to the projected catalogue stars within `match_radius` and between the
// magnitude limits (max_mag the bright end); with `several_images` only stationary detections
// qualify. Counts the matches per image. An image whose matches chance explains after a search of
// `match_trials` transforms (1: placed by hand) keeps none: its count is 0.
void IdentifyReferenceStars(TObjList& catalogue, SeriesLists lists, SeriesImages images,
                            float match_radius, float max_mag, float min_mag,
                            std::vector<int>& matched_count, bool several_images,
                            size_t match_trials);

// Follows the new objects of the first list (sorted brightest first) through every later image
// along straight, uniform tracks; fills `movers` (one entry per chain, in the order found). A
// series of fewer than two images has no movers. Image 0's plate gives the speed its scale.
int DetectMovingObjects(SeriesLists lists, SeriesImages images, float search_radius,
                        float aperture_radius, std::vector<TMoverInfo>& movers);

}  // namespace qm
