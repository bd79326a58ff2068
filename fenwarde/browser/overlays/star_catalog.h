#pragma once
// The compact star catalogue: the Tycho-2 main file converted once into "starCatalog.txt", fixed
// 53-byte records sorted by Tycho-2 region, and "starCatalog_Index.xml", a property-list array of
// the 9537 regions with their first and last record [1-based] and their sky box [deg].
#include <QString>
#include <functional>
#include <stdexcept>
#include <vector>

#include "fenwarde/browser/core/plate_solution.h"

namespace fw {

inline constexpr int kTychoRegions = 9537;
inline constexpr qsizetype kTychoRecordSize = 208;  // 206 characters, CR LF
inline constexpr qsizetype kStarRecordSize = 53;
inline const QString kStarCatalogFile = QStringLiteral("starCatalog.txt");
inline const QString kStarIndexFile = QStringLiteral("starCatalog_Index.xml");

// A conversion that stopped: the message says why; the folder's files are as they were.
struct TychoConversionError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct TychoConversion {
  int kept = 0;     // records written
  int skipped = 0;  // records with a region outside 1..9537 or a field that does not read
};

// Converts the Tycho-2 main file `input` into the two files in `folder`, keeping the stars whose
// VT magnitude is brighter than `limit` (strictly; no VT counts as 20.0). `status` receives the
// progress and final messages. Both files are written under temporary names and renamed, the
// old index removed first, so a pair on disk always belongs together. Throws
// TychoConversionError for unsorted or short input, or when the files cannot be written.
TychoConversion convertTychoCatalog(const QString& input, double limit, const QString& folder,
                                    const std::function<void(const QString&)>& status);

// The stars of the catalogue in `folder` inside the image's sky bounds: names "HIP n" or
// "TYC a-b-c", positions and magnitudes. A missing index gives none; a damaged one gives none
// and one `status` message.
std::vector<NGCEmbellishedCoord> readStars(const NGCFITSer& fitser, const QString& folder,
                                           const std::function<void(const QString&)>& status);

// Whether a region's box [deg] overlaps the image's bounds (RA min above RA max: across RA 0).
// A region box wider than 180 degrees in RA holds every RA.
bool regionOverlaps(double raMin, double raMax, double decMin, double decMax, const SkyBounds& image);

}  // namespace fw
