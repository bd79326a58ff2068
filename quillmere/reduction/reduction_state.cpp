/*
 * Holds the run-wide report and mover list, and frees them before the core's globals.
 */
#include "quillmere/reduction/reduction_state.h"

#include "quillmere/core/globals.h"

namespace qm {

std::unique_ptr<TMPCReport> Report;
std::vector<TMoverInfo> MoverInfos;

void ReductionFinalize() {
  MoverInfos.clear();
  Report.reset();
  GlobalsFinalize();
}

}  // namespace qm
