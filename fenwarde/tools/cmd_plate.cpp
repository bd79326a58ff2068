// plate: the survey plate solution of a FITS header, both conversions, bounds and the record.
#include <iostream>

#include "plate_args.h"

namespace fwtool {

// At most one --size pair is accepted; without one, the caller gets nullopt.
std::optional<QSize> TakePlateSize(Args& args) {
  const auto size = args.TakeRepeated("--size", 2);
  if (size.size() > 1) throw std::invalid_argument("--size given twice");
  if (size.empty()) return std::nullopt;
  return QSize(int(ParseInt(size[0][0], "width")), int(ParseInt(size[0][1], "height")));
}

// A header that does not parse throws NoPlateSolution. With a size, the plate is re-anchored to
// that size; otherwise the image size comes from NAXIS1 and NAXIS2, each 0 when missing.
fw::NGCFITSer LoadPlate(const std::string& headerPath, std::optional<QSize> size) {
  const QByteArray header = ReadFile(headerPath);
  const std::string_view text(header.constData(), size_t(header.size()));
  fw::NGCFITSer fitser;
  if (!fitser.parseFitsHeader(text)) throw fw::NoPlateSolution();
  if (size) {
    fitser.updateWorldCoorUsingWidth(size->width(), size->height());
  } else {
    const fw::FitsHeaderCards cards(text);
    fitser.setImageSize(QSizeF(cards.number("NAXIS1").value_or(0), cards.number("NAXIS2").value_or(0)));
  }
  return fitser;
}

namespace {

std::string Degrees(double value) { return Fixed(value, 12); }

int RunPlate(Args& args) {
  const auto size = TakePlateSize(args);
  // Repeated --pix and --sky pairs are printed in the order given.
  const auto pixels = args.TakeRepeated("--pix", 2);
  const auto skies = args.TakeRepeated("--sky", 2);
  const auto grid = args.TakeOption("--grid");
  const auto wcsOut = args.TakeOption("--wcs-out");
  const auto words = args.Positional(1, 1);
  const fw::NGCFITSer fitser = LoadPlate(words[0], size);

  const fw::NGCCoord plate = fitser.plateCenterCoord(), object = fitser.objectCoord();
  Print("plate_ra_deg", Degrees(plate.ra()));
  Print("plate_dec_deg", Degrees(plate.dec()));
  Print("object_ra_deg", Degrees(object.ra()));
  Print("object_dec_deg", Degrees(object.dec()));
  Print("angle_correction_deg", Degrees(fitser.angleCorrection()));
  const fw::SkyBounds b = fitser.imageBounds();
  Print("bounds", Degrees(b.raMin) + "," + Degrees(b.decMin) + "," + Degrees(b.raMax) + "," + Degrees(b.decMax));
  for (const auto& p : pixels) {
    const double x = ParseDouble(p[0], "x"), y = ParseDouble(p[1], "y");
    double ra = 0, dec = 0;
    fitser.convertPixel(x, y, ra, dec);
    std::cout << "pix x=" << Shortest(x) << " y=" << Shortest(y) << " ra_deg=" << Degrees(ra)
              << " dec_deg=" << Degrees(dec) << '\n';
  }
  for (const auto& s : skies) {
    const double ra = ParseDouble(s[0], "RA"), dec = ParseDouble(s[1], "Dec");
    double x = 0, y = 0;
    fitser.covertRADeg(ra, dec, x, y);
    std::cout << "sky ra_deg=" << Shortest(ra) << " dec_deg=" << Shortest(dec) << " x=" << Fixed(x, 12)
              << " y=" << Fixed(y, 12) << '\n';
  }
  if (grid) {
    const long long n = ParseInt(*grid, "--grid");
    // At least 2 points are needed because the step divides by n - 1.
    if (n < 2) throw std::invalid_argument("--grid needs at least 2 points");
    // The image and half its size around it.
    const double W = fitser.imageSize().width(), H = fitser.imageSize().height();
    std::cout << "grid\n";
    for (long long j = 0; j < n; ++j)
      for (long long i = 0; i < n; ++i) {
        // x runs from -W/2 to 3W/2; for W = 100 and n = 3, x is -50, 50 and 150.
        const double x = -W / 2 + 2 * W * double(i) / double(n - 1), y = -H / 2 + 2 * H * double(j) / double(n - 1);
        double ra = 0, dec = 0, xBack = 0, yBack = 0;
        fitser.convertPixel(x, y, ra, dec);
        // Converting back lets the x and y columns be compared with xBack and yBack to show the
        // round-trip error.
        fitser.covertRADeg(ra, dec, xBack, yBack);
        std::cout << Shortest(x) << ',' << Shortest(y) << ',' << Degrees(ra) << ',' << Degrees(dec) << ','
                  << Fixed(xBack, 12) << ',' << Fixed(yBack, 12) << '\n';
      }
  }
  // The WCS data is written last, after all the printed output.
  if (wcsOut) WriteFile(*wcsOut, fitser.wcsData());
  return 0;
}

Register plate{{"plate", "HEADER [--size W H] [--pix X Y]... [--sky RA DEC]... [--grid N] [--wcs-out FILE]",
                RunPlate}};

}  // namespace
}  // namespace fwtool
