#pragma once
// The program's process-wide working set. Later parts of the core add their slots here
// (images, object lists, orbit list, report, log, moving objects).
#include <cstdint>
#include <string>

#include "quillmere/core/user_interface.h"

namespace qm {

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
// Clean-up at exit: the scratch file and the private temporary folder go.
void GlobalsFinalize();

}  // namespace qm
