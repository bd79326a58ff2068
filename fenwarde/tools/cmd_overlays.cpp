// grid, dsos, stars and tycho-convert: the overlays' lists and the star-catalogue conversion.
#include <iostream>

#include "fenwarde/browser/core/catalogue.h"
#include "fenwarde/browser/overlays/overlay_lists.h"
#include "fenwarde/browser/overlays/star_catalog.h"
#include "plate_args.h"

namespace fwtool {
namespace {

// Pixel positions print with 6 decimals and sky angles with 12.
std::string Pixel(double v) { return Fixed(v, 6); }
std::string Degrees(double v) { return Fixed(v, 12); }

// Only each element's first point is printed, and every element that is not a MoveTo is labelled
// "line".
void PrintPath(const char* name, const fw::BezierPath& path) {
  for (const auto& e : path.elements()) {
    const bool move = e.kind == fw::BezierPath::Kind::MoveTo;
    std::cout << name << ',' << (move ? "move" : "line") << ',' << Pixel(e.points[0].x) << ',' << Pixel(e.points[0].y)
              << '\n';
  }
}

int RunGrid(Args& args) {
  const auto size = TakePlateSize(args);
  // The defaults are text ("4" and "1") because both values go through numericValue like user
  // input.
  const std::string minor = args.TakeOption("--minor").value_or("4"), major = args.TakeOption("--major").value_or("1");
  const auto words = args.Positional(1, 1);
  const fw::NGCFITSer fitser = LoadPlate(words[0], size);
  const fw::GridPaths paths = fw::generateGrid(fitser, fw::numericValue(QString::fromStdString(minor)),
                                               fw::numericValue(QString::fromStdString(major)));
  std::cout << "path,op,x,y\n";
  PrintPath("fine", paths.fine);
  PrintPath("coarse", paths.coarse);
  return 0;
}

// The object's RA and Dec are projected to plate pixels. The list column is written only when
// `named`, so the stars CSV has one column fewer.
void PrintObject(const fw::NGCFITSer& fitser, const std::string& list, const fw::NGCEmbellishedCoord& c, bool named) {
  double x = 0, y = 0;
  fitser.covertRADeg(c.ra(), c.dec(), x, y);
  if (named) std::cout << list << ',';
  std::cout << c.name.toStdString() << ',' << Degrees(c.ra()) << ',' << Degrees(c.dec()) << ','
            << Shortest(c.magnitude) << ',' << Pixel(x) << ',' << Pixel(y) << '\n';
}

int RunDsos(Args& args) {
  const auto size = TakePlateSize(args);
  const auto words = args.Positional(1, 1);
  const fw::NGCFITSer fitser = LoadPlate(words[0], size);
  const fw::CatalogueLists lists = fw::generateDSOs(fitser, fw::NGCCatalog::shared().catalogueObjects());
  std::cout << "list,name,ra_deg,dec_deg,magnitude,x,y\n";
  // The three lists print in the fixed order NGCs, Messiers, ICs, all under one header.
  for (const auto& [name, list] : {std::pair{"NGCs", &lists.ngcs}, {"Messiers", &lists.messiers}, {"ICs", &lists.ics}})
    for (const auto& c : *list) PrintObject(fitser, name, c, true);
  return 0;
}

int RunStars(Args& args) {
  const auto size = TakePlateSize(args);
  const auto dir = args.TakeOption("--dir");
  const auto words = args.Positional(1, 1);
  // --dir is checked only after the options and the header word have been taken.
  if (!dir) throw std::invalid_argument("--dir DIR expected");
  const fw::NGCFITSer fitser = LoadPlate(words[0], size);
  // Status messages go to stderr: the CSV stays whole.
  const auto stars = fw::readStars(fitser, QString::fromStdString(*dir), [](const QString& message) {
    std::cerr << "message=" << message.toStdString() << '\n';
  });
  std::cout << "name,ra_deg,dec_deg,magnitude,x,y\n";
  for (const auto& star : stars) PrintObject(fitser, "", star, false);
  return 0;
}

int RunTychoConvert(Args& args) {
  // Both options are required and checked together after the input word is taken.
  const auto limit = args.TakeOption("--limit");
  const auto dir = args.TakeOption("--dir");
  const auto words = args.Positional(1, 1);
  if (!limit || !dir) throw std::invalid_argument("--limit L and --dir DIR expected");
  const auto result = fw::convertTychoCatalog(
      QString::fromStdString(words[0]), ParseDouble(*limit, "limit"), QString::fromStdString(*dir),
      [](const QString& message) { Print("message", message.toStdString()); });
  Print("kept", std::to_string(result.kept));
  return 0;
}

Register grid{{"grid", "HEADER --size W H --minor Q --major F", RunGrid}};
Register dsos{{"dsos", "HEADER --size W H", RunDsos}};
Register stars{{"stars", "HEADER --size W H --dir DIR (status messages on stderr)", RunStars}};
Register tycho{{"tycho-convert", "INPUT --limit L --dir DIR", RunTychoConvert}};

}  // namespace
}  // namespace fwtool
