#pragma once
// The known-object overlay of an image: the minor planets and comets of the orbit list that
// stand on the image at its time and are not fainter than it can show, as kind-5 objects.
#include <memory>
#include <vector>

#include "quillmere/core/objects.h"
#include "quillmere/core/orbit_elements.h"

namespace qm {

class TCCD;

// The faintest magnitude marked on `image`: 24.0 without a zero point, else the zero point,
// for a stack raised by LogRatio25(sqrt(f), 1) with f the exposure ratio image / stack (the
// combined count when either is unknown).
double KnownObjectLimit(const TCCD& image);

// The known objects on `image` (plate solution first, else world coordinates; none without
// either), in orbit-list order: the ephemeris at the image time + DeltaT for the site, kept when
// not fainter than the limit, within the image diagonal of the field centre and projected onto
// 0..width, 0..height (bounds included). Each is placed at its rounded pixel less the stack
// offset, with the ApertureRadius, its place and magnitude, and "packed (mag)" as designation.
// `threads` computes the ephemerides (0: all cores); the result does not depend on it.
std::vector<std::unique_ptr<TObj>> KnownObjects(const TCCD& image, const OrbitList& orbits,
                                                unsigned threads = 0);

// DrawObjects' list side: the kind-5 entries of `list` replaced by KnownObjects of `image`.
void PlaceKnownObjects(const TCCD& image, TObjList& list, const OrbitList& orbits,
                       unsigned threads = 0);

}  // namespace qm
