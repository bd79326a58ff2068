#pragma once
// Identification of measured objects with known minor planets and comets of the orbit list:
// the moving objects of a reduction get the best-fitting orbit's name and designation, and
// one measured place gets the list of known objects near it for the user to pick from.
#include <span>
#include <string>
#include <vector>

#include "quillmere/core/orbit_elements.h"
#include "quillmere/reduction/series_objects.h"

namespace qm {

class TProgressWin;
class TLogFile;

// Gives each mover whose speed (within 2/3..1.5) and direction (within 15 deg) fit an orbit's
// the orbit of the smallest summed distance over the images (below 1' per image, mean
// magnitude difference below 2): its name and packed designation, the latter also on every
// object of its chain. Reads DeltaT, the site and Color. `progress` may be null; it gets the
// fraction of orbits done and then its next stage. Nothing happens without movers or orbits;
// a series without a time span is skipped with a line in `log` (may be null).
//   field_ra_h, field_dec_deg  centre of the field [h, deg]
void IdentifyMinorPlanets(SeriesImages images, TProgressWin* progress, double field_ra_h,
                          double field_dec_deg, std::vector<TMoverInfo>& movers,
                          const OrbitList& orbits, TLogFile* log);

// One known object near a measured place.
struct TIdInfo {
  std::string name, packed;
  float dRA = 0;    // measured - computed, x cos Dec [arcmin]
  float dDec = 0;   // [arcmin]
  float mag = 0;    // computed [mag]
  float speed = 0;  // [arcsec/min]
  float PA = 0;     // [deg]
};

// The known objects within 1 degree of (ra_h, dec_deg) and not fainter than `mag_limit` at the
// instant `jd_ut`, nearest first. `progress` may be null.
std::vector<TIdInfo> IdentificationCandidates(double jd_ut, double ra_h, double dec_deg,
                                              float mag_limit, const OrbitList& orbits,
                                              TProgressWin* progress);

// The identification window's cells of a candidate: name, packed, "+1.2'", "-0.3'", "17.5mag",
// "0.85\"/min", "123.4°".
std::vector<std::string> IdentificationCells(const TIdInfo& info);

}  // namespace qm
