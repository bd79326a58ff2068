#pragma once
// What the overlays compute once per loaded image, in image pixels of the displayed image:
// the grid's two paths and the catalogue objects inside the image's sky bounds.
#include <QString>
#include <optional>
#include <vector>

#include "fenwarde/browser/core/catalogue.h"
#include "fenwarde/browser/core/plate_solution.h"
#include "fenwarde/kit/bezier_path.h"

namespace fw {

// The leading number of a text field ("4 lines" reads 4); nothing when it starts with none.
std::optional<double> numericValue(const QString& text);

struct GridPaths {
  BezierPath fine, coarse;
};

// Lines of constant RA and Dec, `linesPerDegree` x factor apart (factor 1 for the fine path,
// `majorFactor` for the coarse one), polylines with a vertex every 0.1 degree. Lines per degree
// are clamped to 1..3600; a pass whose value is not a number, or that would hold more than two
// million vertices, is left empty.
GridPaths generateGrid(const NGCFITSer& fitser, std::optional<double> linesPerDegree,
                       std::optional<double> majorFactor);

// The three catalogue-object lists, each in catalogue order.
struct CatalogueLists {
  std::vector<NGCEmbellishedCoord> ngcs, messiers, ics;
};

// The objects inside the image's sky bounds (eighth-degree rounding), sorted by the first letter
// of their display name; other names are dropped.
CatalogueLists generateDSOs(const NGCFITSer& fitser, const std::vector<NGCEmbellishedCoord>& catalogue);

}  // namespace fw
