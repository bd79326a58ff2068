#pragma once
// What the reduction keeps for the whole run beside the core's working set (globals.h): the
// report and the moving objects of the last reduction.
#include <memory>
#include <vector>

#include "quillmere/reduction/report.h"
#include "quillmere/reduction/series_objects.h"

namespace qm {

extern std::unique_ptr<TMPCReport> Report;
extern std::vector<TMoverInfo> MoverInfos;  // moving objects of the last reduction

// Clean-up at exit: the moving objects (before the lists whose objects they point to), the
// report, then the core's working set (GlobalsFinalize).
void ReductionFinalize();

}  // namespace qm
