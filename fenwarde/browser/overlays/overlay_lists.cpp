#include "fenwarde/browser/overlays/overlay_lists.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace fw {

std::optional<double> numericValue(const QString& text) {
  const QByteArray bytes = text.trimmed().toLatin1();
  char* end = nullptr;
  const double v = std::strtod(bytes.constData(), &end);  // the C locale: "." decimals
  if (end == bytes.constData() || !std::isfinite(v)) return std::nullopt;
  return v;
}

namespace {

PointF pixelOf(const NGCFITSer& fitser, double ra, double dec) {
  double x = 0, y = 0;
  fitser.covertRADeg(ra, dec, x, y);
  return {float(x), float(y)};
}

// More vertices than a screen can show apart: such a pass (thousands of lines per degree over an
// image around a pole) is left empty rather than filling the memory.
constexpr double kMaxGridVertices = 2e6;

BezierPath gridPass(const NGCFITSer& fitser, double q) {
  BezierPath path;
  // Whole lines per degree give bounds on whole steps; below 1 the rounding would divide by 0.
  q = std::clamp(q, 1.0, 3600.0);
  const int quant = int(q);
  SkyBounds b = fitser.imageBounds(quant, quant);
  if (b.raMin > b.raMax) b.raMax += 360;
  const double raSpan = b.raMax - b.raMin + 0.1, decSpan = b.decMax - b.decMin + 0.1;
  if (!std::isfinite(raSpan + decSpan) || raSpan * q * (decSpan / 0.1 + 2) + decSpan * q * (raSpan / 0.1 + 2) > kMaxGridVertices)
    return path;
  const double step = 1 / q;
  for (double ra = b.raMin; ra <= b.raMax + 0.01; ra += step) {
    path.moveTo(pixelOf(fitser, ra, b.decMin));
    for (double dec = b.decMin; dec < b.decMax + 0.1; dec += 0.1) path.lineTo(pixelOf(fitser, ra, dec));
  }
  for (double dec = b.decMin; dec <= b.decMax + 0.01; dec += step) {
    path.moveTo(pixelOf(fitser, b.raMin, dec));
    for (double ra = b.raMin; ra < b.raMax + 0.1; ra += 0.1) path.lineTo(pixelOf(fitser, ra, dec));
  }
  return path;
}

}  // namespace

GridPaths generateGrid(const NGCFITSer& fitser, std::optional<double> linesPerDegree,
                       std::optional<double> majorFactor) {
  GridPaths paths;
  if (!fitser.hasSolution() || !linesPerDegree) return paths;
  paths.fine = gridPass(fitser, *linesPerDegree);
  if (majorFactor) paths.coarse = gridPass(fitser, *linesPerDegree * *majorFactor);
  return paths;
}

CatalogueLists generateDSOs(const NGCFITSer& fitser, const std::vector<NGCEmbellishedCoord>& catalogue) {
  CatalogueLists lists;
  if (!fitser.hasSolution()) return lists;
  const SkyBounds b = fitser.imageBounds();
  for (const NGCEmbellishedCoord& object : catalogue) {
    if (!NGCFITSer::boxContains(b.raMin, b.decMin, b.raMax, b.decMax, object.ra(), object.dec())) continue;
    const QString shown = prettify(object.name);
    if (shown.startsWith('N')) lists.ngcs.push_back(object);
    else if (shown.startsWith('M')) lists.messiers.push_back(object);
    else if (shown.startsWith('I')) lists.ics.push_back(object);
  }
  return lists;
}

}  // namespace fw
