#pragma once
// The instruction handlers of the core, bound to the decode table's patterns.
#include <vector>

#include "palvion/engine/engine.h"

namespace pv {

// Fills `table` with 65,536 handlers: one per instruction word.
void BuildDispatchTable(std::vector<Handler>& table);

}  // namespace pv
