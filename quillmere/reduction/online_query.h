#pragma once
// Reference stars from the online catalogue service: one HTTP GET whose ASCII-table answer is
// kept in the scratch file StarCatTmpFile (globals.h) and parsed into stars. The answer is
// reused, without a download, for a repeated query of the same field.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "quillmere/core/user_interface.h"
#include "quillmere/reduction/download_window.h"
#include "quillmere/reduction/star_catalogs.h"

namespace qm {

// The request for catalogue `id` (USNO-B1.0, NOMAD, UCAC-3 or CMC-14) in `band`: a box of
// `size_deg` [deg] around (ra_h [h], dec_deg [deg]), the server, path, row limit and faint limit
// from the settings (`VizierServer`, which may carry ":port", `VizierPath`, `VizierMax`, `MinMag`).
// Throws std::invalid_argument for another catalogue.
std::string VizierQueryUrl(uint8_t id, char band, double size_deg, double dec_deg, double ra_h);

// The download window the query shows its transfer in, made for each query. The desktop sets
// its own; without one (also after an empty one) the transfer shows in no window.
void SetQueryDownloadView(std::function<std::unique_ptr<DownloadView>()> make_view);

// Downloads the answer to VizierQueryUrl into `target` through the proxy of the settings, in the
// download window after the connection check. Failures are shown through `ui` ("HTTP access
// failed:") and give false; `target` then keeps what it held.
bool QueryVizier(uint8_t id, char band, const std::string& target, double size_deg, double dec_deg,
                 double ra_h, UserInterface& ui);

// Appends the stars of a saved answer, moved to `epoch` [decimal year], not fainter than
// `mag_limit`. Lines that are not table rows are skipped. Throws std::invalid_argument for a band
// NOMAD does not have ("ReadVizierFromTmp: Invalid Color Band").
void ReadVizierFromTmp(uint8_t id, const std::string& file, char band, CatalogStars& stars,
                       float mag_limit, float epoch);

// The online path of ReadStarCat: reuses StarCatTmpFile when the previous query had stars and
// differs at most by a centre within `Pointing` arcminutes, else queries anew.
void ReadOnlineCatalog(uint8_t id, char band, CatalogStars& stars, float mag_limit, float epoch,
                       const StarField& field, UserInterface& ui);

}  // namespace qm
