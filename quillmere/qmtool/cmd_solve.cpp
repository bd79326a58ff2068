// Alignment and plate solution of single frames, as the reduction runs them: shift, solve.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <stdexcept>

#include "command.h"
#include "quillmere/core/ccd_image.h"
#include "quillmere/core/objects.h"
#include "quillmere/core/pattern_match.h"
#include "quillmere/core/photometry.h"
#include "quillmere/core/plate.h"
#include "quillmere/core/settings.h"
#include "quillmere/core/text_format.h"
#include "quillmere/reduction/match_recovery.h"
#include "quillmere/reduction/series_objects.h"
#include "table.h"

namespace {

using qmtool::Args;
using qmtool::Fixed;
using qmtool::ParseDouble;
using qmtool::Print;

constexpr double kPi = 3.14159265358979323846;

// The image of FILE with its detections, as the reduction's first step makes them.
struct Frame {
  qm::TCCD image;
  qm::TObjList list;
};

// Loads FILE with the settings' loading options, minus the progress display. It detects objects
// with the aperture, saturation and sigma limit from the settings, then sorts the list by flux.
void LoadAndDetect(qm::UserInterface& ui, const std::string& file, Frame& frame) {
  qm::LoadImageOptions options = qm::LoadImageOptions::FromSettings();
  options.no_progress = true;
  frame.image.LoadImage(ui, file, options);
  const qm::TSettings& s = qm::Settings;
  frame.list.DetectObjects(frame.image, s.ApertureRadius, 0, nullptr, s.Saturation, s.SigmaLimit);
  frame.list.SetSortMode(qm::SortMode::ByFlux);
}

int RunShift(Args& args) {
  qm::HeadlessUserInterface ui = qmtool::MakeInterface(args);
  auto files = args.Positional(2, 2);
  Frame a, b;
  LoadAndDetect(ui, files[0], a);
  LoadAndDetect(ui, files[1], b);
  const qm::TSettings& s = qm::Settings;
  // The shift search size is the larger side, limited by AlignPixels when that is positive and
  // smaller. A 2048 x 1536 frame with AlignPixels 1000 gives 1000; AlignPixels 0 gives 2048.
  int w = a.image.Width, h = a.image.Height;
  if (s.AlignPixels > 0 && s.AlignPixels < w) w = s.AlignPixels;
  if (s.AlignPixels > 0 && s.AlignPixels < h) h = s.AlignPixels;
  int matches = qm::FindShift(a.list, b.list, s.NoAlign, nullptr, false, float(std::max(w, h)), s.NoAlign);
  Print("dx", b.list.C[0], 4);
  Print("dy", b.list.C[3], 4);
  Print("matches", std::to_string(matches));
  return 0;
}

// A pixel of the file's own grid in the loaded image, whose rows and columns the flip settings
// may have mirrored.
qm::Pixel FromFileGrid(const qm::TCCD& image, double x, double y) {
  // Mirrors a coordinate into the flipped image: with width 100, x = 10 becomes 89.
  if (qm::Settings.FlipHoriz) x = image.Width - 1 - x;
  if (qm::Settings.FlipVert) y = image.Height - 1 - y;
  return {x, y};
}

int RunSolve(Args& args) {
  qm::HeadlessUserInterface ui = qmtool::MakeInterface(args);
  auto stars_file = args.TakeOption("--stars");
  auto ra = args.TakeOption("--ra");
  auto dec = args.TakeOption("--dec");
  auto checks = args.TakeRepeated("--check", 2);
  auto save_wcs = args.TakeOption("--save-wcs");
  auto files = args.Positional(1, 1);
  if (!stars_file || !ra || !dec) throw std::invalid_argument("--stars, --ra and --dec are required");
  const double ra_h = ParseDouble(*ra, "RA"), dec_deg = ParseDouble(*dec, "Dec");
  const qm::TSettings& s = qm::Settings;

  Frame frame;
  LoadAndDetect(ui, files[0], frame);
  qm::TCCD& image = frame.image;
  qm::TObjList catalogue;
  catalogue.CatalogId = s.Catalog;
  // Each CSV row gives RA in degrees, converted to hours, then Dec and magnitude. Extra columns
  // are ignored, and every row becomes a reference object of the configured catalogue.
  for (const std::vector<double>& row : qmtool::ReadTable(*stars_file)) {
    if (row.size() < 3) throw std::invalid_argument(*stars_file + ": rows need ra_deg,dec_deg,mag");
    auto star = std::make_unique<qm::TObj>();
    star->RA = row[0] / 15;
    star->Dec = row[1];
    star->Mag = float(row[2]);
    star->Kind = qm::ObjKind::Reference;
    catalogue.Add(std::move(star));
  }

  // Catalogue stars are projected onto this image from the given centre, pixel size, focal length
  // and position angle before matching.
  qm::ProjectToImage(catalogue, image.Width, image.Height, ra_h, dec_deg, image.PixelWidth,
                     image.PixelHeight, s.FocalLength, s.PA, 0);
  catalogue.SetSortMode(qm::SortMode::ByMag);
  const size_t start = catalogue.IndexOfMag(s.MaxMag);
  // VarPA is turned from degrees to radians, and VarFocalLen is divided by 100, so a setting of 5
  // gives 0.05. The search starts at the index IndexOfMag returns for MaxMag in the
  // magnitude-sorted catalogue.
  const qm::PatternMatch match = qm::MatchPattern(
      frame.list, catalogue, 0, nullptr, false, s.MatchRadius, float(std::min(image.Width, image.Height)),
      float(s.VarPA * kPi / 180), s.VarFocalLen / 100, s.NoMatch, s.NoMatch, start);
  std::vector<int> matched;
  qm::TObjList* lists[] = {&frame.list};
  const qm::TCCD* images[] = {&image};
  qm::IdentifyReferenceStars(catalogue, lists, images, s.MatchRadius, s.MaxMag, s.MinMag, matched,
                             false, match.trials);
  // Builds the matching error text for this image without throwing it, so each failure below
  // reports the same message.
  auto fail = [&] {
    return std::runtime_error(qm::MatchErrorText(image.FileName, frame.list, false, s.NoMatch).message);
  };
  // Fewer than three identified stars in matched[0] stop the solve.
  if (matched[0] < 3) throw fail();

  // The plate is centred on the image's middle pixel, paired with the given RA and Dec. The same
  // centre later turns check pixels back into sky positions.
  const qm::PlateCentre centre{image.Width / 2.0, image.Height / 2.0, ra_h, dec_deg};
  qm::AstrometryResult astrometry =
      qm::ReduceReferenceStars(catalogue, frame.list, s.FitOrder, s.PosResidual, centre);
  if (!astrometry.plate.Solved() || astrometry.used < 3) throw fail();
  qm::PhotometryResult photometry = qm::PhotometricReduction(catalogue, frame.list, s.MagResidual);

  // Squared residuals are summed only over reference stars that were measured and kept for
  // astrometry. They are then divided by astrometry.used, which is at least 3 here.
  double sum_ra = 0, sum_dec = 0;
  for (size_t i = 0; i < frame.list.Count(); ++i) {
    const qm::TCCDObj* o = frame.list[i].Measured();
    if (!o || o->Kind != qm::ObjKind::Reference || !o->UseAstrometry) continue;
    sum_ra += double(o->dRA) * o->dRA;
    sum_dec += double(o->dDec) * o->dDec;
  }
  const int terms = qm::PlateTerms(frame.list.FitOrder);
  std::string coefficients;
  // X-model coefficients come first, then Y, each with PlateTerms(order) values, all joined by
  // commas.
  for (const qm::TPlateModel* model : {&astrometry.plate.x, &astrometry.plate.y})
    for (int i = 0; i < terms; ++i)
      coefficients += (coefficients.empty() ? "" : ",") + qm::FloatToStrSigned(15, 2, model->c[size_t(i)]);
  Print("order", std::to_string(frame.list.FitOrder));
  Print("coefficients", coefficients);
  Print("stars_used", std::to_string(astrometry.used));
  Print("rms_ra_arcsec", std::sqrt(sum_ra / astrometry.used), 4);
  Print("rms_dec_arcsec", std::sqrt(sum_dec / astrometry.used), 4);
  Print("zero_point", photometry.zero_point ? Fixed(*photometry.zero_point, 4) : std::string("unknown"));
  if (save_wcs) {  // as the reduction writes a solved image back for other programs
    qm::PlateToWCS(image.Width, image.Height, astrometry.plate, ra_h, dec_deg, image.WCS);
    if (!image.SaveFITS(ui, *save_wcs, s.FlipHoriz, s.FlipVert))
      throw std::runtime_error("Cannot write " + *save_wcs);
  }
  for (const std::vector<std::string>& check : checks) {
    // Check pixels are given in the file's grid and are mirrored as the image was before they go
    // through the plate.
    qm::Pixel p = FromFileGrid(image, ParseDouble(check[0], "X"), ParseDouble(check[1], "Y"));
    qm::RaDec sky = qm::PixelToRaDec(astrometry.plate, centre, p.x, p.y);
    std::cout << "check x=" << check[0] << " y=" << check[1] << " ra_deg=" << Fixed(15 * sky.ra_h, 9)
              << " dec_deg=" << Fixed(sky.dec_deg, 9) << '\n';
  }
  return 0;
}

qmtool::Register shift{{"shift", "FILE_A FILE_B [--cfg FILE]", RunShift}};
qmtool::Register solve{{"solve",
                        "FILE --stars STARS.csv --ra HOURS --dec DEG [--cfg FILE] [--check X Y]... "
                        "[--save-wcs OUT.fits]",
                        RunSolve}};

}  // namespace
