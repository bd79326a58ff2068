#pragma once
// The data reduction of a loaded series: detection on every image, alignment, the reference-star
// match (with the user's help when it fails), a plate solution and a photometric zero point per
// image, and optionally the search for moving objects, their identification with known orbits,
// their verification and the report.
#include <memory>
#include <span>
#include <string>

namespace qm {

class TCCD;
class TObjList;
class ReductionDialogs;
class UserInterface;

// Reduces images 0 .. count-1. `lists[i]` belongs to image i: a missing list is created, an
// existing one cleared. Uses the globals Log, Report (both must exist), OrbitDatabase (may be
// empty) and MoverInfos, and reads the settings.
//   ra_h, dec_deg         approximate field centre [h, deg]
//   centre_x, centre_y    pixel of that centre, for the log's astrometry block
//   detect_movers         search, verify and report moving objects
//   identify_known        identify them with the orbit list
// Throws std::runtime_error with the message for the user when the reduction stops ("Data
// reduction aborted by User!", too few reference stars, an error of a called part). Whatever the
// ending, the log gets its "End" line and is closed and the report is saved; after a stop no
// image keeps a plate solution.
void DoDataReduction(UserInterface& ui, ReductionDialogs& dialogs, double ra_h, double dec_deg,
                     double centre_x, double centre_y, std::span<TCCD* const> images,
                     std::span<std::unique_ptr<TObjList>> lists, int count, bool detect_movers,
                     bool identify_known);

// The main window's "&Data Reduction..." (`movers` false) and "&Moving Object Detection..."
// (`movers` true) on the loaded series of the image table: the position dialog preset with
// image 0's header centre (else the last position), then DoDataReduction about the centre pixel
// of image 0; LastRA and LastDec keep the position. False when the position dialog is cancelled.
bool ReduceLoadedSeries(UserInterface& ui, ReductionDialogs& dialogs, bool movers);

// Where the world-coordinate write-back puts the copy of `file_name`: beside it, "_wcs" added to
// its name ("m1.fits" -> "m1_wcs.fits").
std::string WCSCopyName(const std::string& file_name);

}  // namespace qm
