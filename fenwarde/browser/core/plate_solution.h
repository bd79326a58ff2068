#pragma once
// The Digitized Sky Survey plate model: the plate solution read from a survey FITS header, and
// the conversions between image pixels and RA/Dec that the browser's overlays and read-outs use.
// Image pixels are 0-based, x to the right, y along the FITS rows (y 0 is the first row).
#include <QByteArray>
#include <QByteArrayView>
#include <QSizeF>
#include <QVariantMap>
#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fenwarde/browser/core/sky_coord.h"

namespace fw {

// The 55 doubles of a plate solution, in their serialised order.
struct WorldCoor {
  double objctx = 0, objcty = 0;  // plate pixels
  double plate_ra = 0, plate_dec = 0;  // radians
  double plate_scale = 0;  // arcseconds per millimetre
  double x_pixel_offset = 0, y_pixel_offset = 0;  // plate pixels
  double x_pixel_size = 0, y_pixel_size = 0;  // micrometres
  std::array<double, 6> ppo_coeff{};
  std::array<double, 20> x_coeff{}, y_coeff{};

  static constexpr qsizetype kSerialisedSize = 440;
  std::array<double, 55> values() const;
  static WorldCoor fromValues(const std::array<double, 55>& values);
};

// The keyword values of FITS header text: 80-character cards, or one card a line. A keyword is
// a name in columns 1-8 of a card carrying "=" in column 9, its value read within its card; the
// text ends at the END card; the first card of a name counts.
class FitsHeaderCards {
 public:
  explicit FitsHeaderCards(std::string_view text);
  std::optional<double> number(std::string_view name) const;  // nothing when absent or unreadable
  std::optional<std::string> string(std::string_view name) const;  // a quoted value, unquoted

 private:
  std::vector<std::pair<std::string, std::string>> values_;  // name, raw value text
  const std::string* raw(std::string_view name) const;
};

// The plate solution of a survey header; nothing when the plate centre, scale, pixel sizes,
// PPO3/PPO6 or AMDX1/AMDY1 are missing or unusable. Other missing keywords read as 0.
std::optional<WorldCoor> parseFitsHeader(std::string_view text);

// The conversions of one solution (no checks: `wcs` must be a usable solution).
void pixelToSky(const WorldCoor& wcs, double x, double y, double& raDeg, double& decDeg);
// Both outputs 0 when a divisor is zero (a point 90 degrees from the plate centre).
void skyToPixel(const WorldCoor& wcs, double raDeg, double decDeg, double& x, double& y);

// Thrown by every conversion while no solution is loaded.
struct NoPlateSolution : std::runtime_error {
  NoPlateSolution() : std::runtime_error("no plate solution") {}
};

struct SkyBounds {
  double raMin = 0, decMin = 0, raMax = 0, decMax = 0;
};

// The browser's plate solution for the displayed image.
class NGCFITSer {
 public:
  // Replaces the solution with the header's; false (and no solution) when the header has none.
  // Empty text (no header arrived) is logged and keeps the solution.
  bool parseFitsHeader(std::string_view headerText);
  bool hasSolution() const { return wcs_.has_value(); }
  void clear() { wcs_.reset(); }  // an image without a header of its own
  const WorldCoor& wcs() const;

  // The 440-byte big-endian record.
  QByteArray wcsData() const;
  // Replaces the solution from the first 440 bytes; shorter data leaves no solution (false).
  bool loadWorldCoorData(QByteArrayView data);
  // Stores the image size and re-anchors the pixel offsets on the object at its centre.
  void updateWorldCoorUsingWidth(int width, int height);
  void setImageSize(QSizeF size) { imageSize_ = size; }
  QSizeF imageSize() const { return imageSize_; }

  void convertPixel(double x, double y, double& raDeg, double& decDeg) const;  // unquantised
  NGCCoord convertPixel(double x, double y) const;
  void convertPixel(double x, double y, NGCCoord& into) const;  // through its setters
  void covertRADeg(double raDeg, double decDeg, double& x, double& y) const;

  NGCCoord plateCenterCoord() const;
  // The position of the object the header names (OBJCTX, OBJCTY), shifted by image pixels.
  NGCCoord objectCoord(double xShift = 0, double yShift = 0) const;
  // Degrees between the image's y axis and the direction to the north pole at the object.
  double angleCorrection() const;
  // The sky the image covers, rounded outward to 1/raQuant and 1/decQuant degree. RA min
  // exceeds RA max when the image straddles RA 0; an image holding a pole spans RA 0-360.
  SkyBounds imageBounds(int raQuant = 8, int decQuant = 8) const;

  static bool boxContains(double aRA, double aDec, double bRA, double bDec, double ra, double dec);
  // The box of "RA Min", "Dec Min", "RA Max", "Dec Max".
  static bool regionContains(const QVariantMap& region, double ra, double dec);

 private:
  std::optional<WorldCoor> wcs_;
  QSizeF imageSize_;
};

}  // namespace fw
