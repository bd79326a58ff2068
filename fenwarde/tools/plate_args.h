#pragma once
// HEADER [--size W H]: the plate solution of a survey FITS header file, re-anchored on W x H, or
// sized by the header's NAXIS1 and NAXIS2 without --size. Shared by the plate and overlay commands.
#include <QSize>

#include "command.h"
#include "fenwarde/browser/core/plate_solution.h"

namespace fwtool {

// Takes "--size W H" out of `args` (before their positional words are read).
std::optional<QSize> TakePlateSize(Args& args);
fw::NGCFITSer LoadPlate(const std::string& headerPath, std::optional<QSize> size);

}  // namespace fwtool
