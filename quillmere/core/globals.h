#pragma once
// The program's process-wide working set: the image table, the orbit list, the log and the values
// dialogs remember within a run. The report and the moving objects belong to the reduction.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quillmere/core/objects.h"
#include "quillmere/core/orbit_elements.h"
#include "quillmere/core/user_interface.h"

namespace qm {

class TCCD;
class TLogFile;

inline constexpr int kImageSlotCount = 27;  // 0..24 the series, 25 the dark frame, 26 the flat
inline constexpr int kSeriesSlotCount = 25;
inline constexpr int kDarkSlot = 25, kFlatSlot = 26;

// Slots 0 .. LoadedImageCount - 1 hold the series without gaps; a list belongs to its image.
extern std::array<std::unique_ptr<TCCD>, kImageSlotCount> ImageSlots;
extern std::array<std::unique_ptr<TObjList>, kSeriesSlotCount> ObjListSlots;
extern uint8_t LoadedImageCount;
extern std::unique_ptr<OrbitList> OrbitDatabase;  // sorted by packed designation, comets last
extern std::unique_ptr<TLogFile> Log;

extern std::string TempDir;         // private to this process and user, ends with "/"
extern std::string StarCatTmpFile;  // TempDir + "StarCat.tmp": last online catalogue answer
extern bool StartupDone;
extern bool AutoPreview;
extern uint8_t LastStackMode;  // 1 add, 2 average, 3 median
extern double LastMotion, LastPA;
extern double LastRA, LastDec;
extern double LastImageTime;
extern double LastQueryRA, LastQueryDec, LastQueryRadius;
extern char LastQueryCatalog;
extern uint8_t LastQueryMode;
extern std::string LastQueryServer;
extern int32_t LastQueryCount;  // stars in StarCatTmpFile; 0: nothing cached

// Start-up before any window: the temporary folder, then the settings (display, configuration).
// Throws FatalError (settings.h) when no configuration file can be created.
void GlobalsInitialize(UserInterface& ui);
// Clean-up at exit: the scratch file and the private temporary folder go; the
// orbit list, log, images (slot 26 down to 0) and object lists (24 down to 0) are freed.
void GlobalsFinalize();

}  // namespace qm
