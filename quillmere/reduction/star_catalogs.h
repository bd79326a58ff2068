#pragma once
// Reference stars for a field: read from the catalogue files kept on disc in their published
// zone layouts (USNO-A2.0/SA2.0, USNO-B1.0 and its text list, UCAC-2, UCAC-3, CMC-14), or
// fetched from the online catalogue service (online_query.h).
#include <cstdint>
#include <string_view>
#include <vector>

#include "quillmere/core/catalogs.h"
#include "quillmere/core/user_interface.h"

namespace qm {

struct CatalogStar {
  double ra_h;         // [h, J2000 equator, moved to the epoch asked for]
  double dec_deg;      // [deg]
  float mag;           // in the band asked for [mag]; 30.0 when the catalogue has none
  bool no_photometry;  // CMC-14: colour unfit for the photometric zero point
};
using CatalogStars = std::vector<CatalogStar>;

// The field asked for: centre and full size.
struct StarField {
  double ra_h;        // [h]
  double dec_deg;     // [deg]
  double width_deg;   // along RA, on the sky [deg]
  double height_deg;  // [deg]
};

inline constexpr float kNoCatalogMagnitude = 30.0f;

// Appends the reference stars of `field` from catalogue `id` (the `Catalog` setting) in `band`
// ('B', 'R' or 'V'), fainter than `mag_limit` left out, moved by proper motion to `epoch`
// [decimal year]. The source follows the settings: NOMAD always, and USNO-B1.0, UCAC-3 or CMC-14
// with mode 0 are queried online; `USNOMode` = 1 reads USNO-B1.0's text list "USNO-B.dat"
// (every star of the list, unfiltered). Local stars come zone by zone (south to north), each zone
// in RA order from the field's west edge, through 0 h when the field spans it; only stars inside
// the field are returned.
// A missing file asks Retry/Cancel through `ui` (Cancel skips that zone); a read error is shown
// and ends the zone with its stars so far kept. Throws std::invalid_argument for an unknown
// catalogue ("ReadStarCat: Unhandeled Catalog") or band, and for UCAC-2 with band B (it has no
// B magnitudes); std::runtime_error for a text list without its header columns.
void ReadStarCat(uint8_t id, char band, CatalogStars& stars, float mag_limit, float epoch,
                 const StarField& field, UserInterface& ui);

// Magnitudes from a catalogue's columns (also used for online answers); 30.0 means missing.
// USNO-B1.0: blue and red from the first and second epoch plates; V from B1/R1 when both exist.
float USNOBMagnitude(char band, float b1, float r1, float b2, float r2);
// UCAC-3: B from the B column; R and V from the aperture magnitude.
float UCAC3Magnitude(char band, float b_mag, float aperture_mag);
// CMC-14: R from r', V from r' and J-Ks, flagged when J-Ks is outside (0.25, 0.75) or unknown.
struct CMC14Mag {
  float mag;
  bool no_photometry;
};
CMC14Mag CMC14Magnitude(char band, float r_mag, float j_mag, float ks_mag);

// Characters start..start+count-1 (1-based) of a fixed-column line, those beyond its end left
// out, as a decimal number; 0 when they do not form one.
double FieldToFloat(std::string_view line, int start, int count);

}  // namespace qm
