// Plate solution from matched stars: plate.
#include <iostream>
#include <memory>
#include <string>

#include "command.h"
#include "quillmere/core/plate.h"
#include "table.h"

namespace {

using qmtool::Args;
using qmtool::Fixed;
using qmtool::ParseDouble;
using qmtool::Print;

// When an option is given more than once, the last pair wins. A missing optional pair returns {0,
// 0}.
std::pair<double, double> TakePair(Args& args, std::string_view option, bool required) {
  auto found = args.TakeRepeated(option, 2);
  if (found.empty()) {
    if (required) throw std::invalid_argument(std::string(option) + " is required");
    return {0, 0};
  }
  return {ParseDouble(found.back()[0], option), ParseDouble(found.back()[1], option)};
}

// qmtool plate STARS.csv: rows x, y, ra_deg, dec_deg of matched stars (0-based pixels). Runs the
// astrometric reduction as the data reduction does, then converts the --check pixels to the sky
// and the --sky places to pixels.
int RunPlate(Args& args) {
  auto [x0, y0] = TakePair(args, "--ref-pixel", true);
  auto [ra0_h, dec0] = TakePair(args, "--centre", true);
  auto pixel_size = TakePair(args, "--pixel-size", false);
  // A zero width, whether missing or given explicitly, resets both sizes to 0.009 mm.
  if (pixel_size.first == 0) pixel_size = {0.009, 0.009};
  auto order_text = args.TakeOption("--order");
  auto limit_text = args.TakeOption("--limit");
  auto checks = args.TakeRepeated("--check", 2);
  auto skies = args.TakeRepeated("--sky", 2);
  auto rows = qmtool::ReadTable(args.Positional(1, 1)[0]);
  // Only the first row's width is checked here.
  if (rows[0].size() != 4) throw std::runtime_error("plate: rows of x, y, ra_deg, dec_deg");

  qm::TObjList catalogue, image;
  // Each row makes a catalogue star, with its right ascension converted to hours (150° becomes 10
  // h), and a reference image object whose CatIndex points at that star.
  for (const auto& row : rows) {
    auto star = std::make_unique<qm::TObj>();
    star->RA = row[2] / 15;
    star->Dec = row[3];
    catalogue.Add(std::move(star));
    auto obj = std::make_unique<qm::TCCDObj>();
    obj->X = float(row[0]);
    obj->Y = float(row[1]);
    obj->Kind = qm::ObjKind::Reference;
    obj->CatIndex = int32_t(catalogue.Count() - 1);
    image.Add(std::move(obj));
  }
  qm::PlateCentre centre{x0, y0, ra0_h, dec0};
  // Without options, the fit order is 1 and the limit is 1.0.
  uint8_t order = uint8_t(order_text ? qmtool::ParseInt(*order_text, "order") : 1);
  float limit = float(limit_text ? ParseDouble(*limit_text, "limit") : 1.0);
  qm::AstrometryResult r = qm::ReduceReferenceStars(catalogue, image, order, limit, centre);

  std::string rejected;
  // The rejected stars are listed by their 0-based row index, comma-separated, such as "2,5":
  // these are the objects whose UseAstrometry flag the reduction cleared.
  for (size_t i = 0; i < image.Count(); ++i)
    if (!image[i].Measured()->UseAstrometry) rejected += (rejected.empty() ? "" : ",") + std::to_string(i);
  Print("order", std::to_string(image.FitOrder));
  Print("stars_used", std::to_string(r.used));
  Print("reference_count", std::to_string(r.reference_count));
  Print("rejected", rejected);
  Print("mean_dra_arcsec", image.MeanDRA, 4);
  Print("mean_ddec_arcsec", image.MeanDDec, 4);
  float pw = float(pixel_size.first), ph = float(pixel_size.second);
  // Focal length and pixel scale both come from the fitted plate and the pixel size in
  // millimetres.
  Print("focal_length", qm::PlateFocalLength(r.plate, pw, ph), 3);
  qm::PixelScale scale = qm::PlatePixelScale(r.plate, pw, ph);
  Print("scale_x_arcsec", scale.x, 5);
  Print("scale_y_arcsec", scale.y, 5);
  for (const auto& c : checks) {
    double x = ParseDouble(c[0], "x"), y = ParseDouble(c[1], "y");
    qm::RaDec p = qm::PixelToRaDec(r.plate, centre, x, y);
    std::cout << "check x=" << c[0] << " y=" << c[1] << " ra_deg=" << Fixed(p.ra_h * 15, 9)
              << " dec_deg=" << Fixed(p.dec_deg, 9) << '\n';
  }
  for (const auto& s : skies) {
    // RaDecToPixel may return no pixel; then both x and y print as "none".
    auto p = qm::RaDecToPixel(r.plate, centre, ParseDouble(s[0], "ra") / 15, ParseDouble(s[1], "dec"));
    std::cout << "sky ra_deg=" << s[0] << " dec_deg=" << s[1] << " x="
              << (p ? Fixed(p->x, 6) : "none") << " y=" << (p ? Fixed(p->y, 6) : "none") << '\n';
  }
  return 0;
}

qmtool::Register plate{{"plate",
                        "STARS.csv --ref-pixel X0 Y0 --centre RA_H DEC_DEG [--order N] "
                        "[--limit ARCSEC] [--pixel-size W_MM H_MM] [--check X Y]... "
                        "[--sky RA_DEG DEC_DEG]...",
                        RunPlate}};

}  // namespace
