#pragma once
// A position on the sky, stored already rounded to what the browser shows: RA to 0.1 second of
// time (1/2400 degree), Dec to 0.1 arcsecond (1/36000 degree). Every part and text form is read
// from the stored values.
#include <QString>
#include <optional>

#include "fenwarde/kit/archive.h"

namespace fw {

class NGCCoord {
 public:
  NGCCoord() = default;  // (0, 0)
  NGCCoord(double ra, double dec);  // through the quantising setters
  virtual ~NGCCoord() = default;
  NGCCoord(const NGCCoord&) = default;
  NGCCoord& operator=(const NGCCoord&) = default;

  static NGCCoord coordWithRaHour(int raHour, int raMin, double raSec, int decSign, int decDeg,
                                  int decMin, double decSec);
  static NGCCoord add(const NGCCoord& a, const NGCCoord& b);
  // As coordWithRaHour but with the absolute value of decDeg.
  void setRaHour(int raHour, int raMin, double raSec, int decSign, int decDeg, int decMin, double decSec);
  void add(const NGCCoord& other);

  double ra() const { return ra_; }
  double dec() const { return dec_; }
  void setRa(double ra);    // wrapped by fmod(ra, 360), so a negative RA stays negative
  void setDec(double dec);  // the poles stay; beyond them it wraps with period 180 (91 gives -89)

  int raHour() const;
  int raMin() const;
  double raSec() const;  // whole tenths
  int decSign() const { return dec_ >= 0 ? 1 : -1; }
  QString decSignString() const { return dec_ >= 0 ? "+" : "-"; }
  int decDeg() const;
  int decMin() const;
  double decSec() const;  // whole tenths

  QString raShortString() const;   // 05h 34' 31.9"
  QString raString() const;        // RA: ...
  QString decShortString() const;  // +22° 00' 52" (whole seconds, carried)
  QString decString() const;       // Dec: ...
  QString string() const;          // RA and Dec lines joined by " \r"
  virtual QString description() const;

  // Great-circle angle in radians, degrees converted with the browser's 0.0174532925199.
  static double distanceBetween(const NGCCoord& a, const NGCCoord& b);
  static double raChordLength(const NGCCoord& a, const NGCCoord& b);  // degrees, the short way
  static double decChordLength(const NGCCoord& a, const NGCCoord& b);

  bool operator==(const NGCCoord& other) const { return ra_ == other.ra_ && dec_ == other.dec_; }

  // Archive class "NGCCoord", reals "ra" and "dec"; reading stores them as they are.
  virtual ArchivedObject archived() const;
  static std::optional<NGCCoord> fromArchived(const ArchivedObject& object);

  // The terms of the distance formula for one position; cosAngle of two gives the cosine of
  // their separation exactly as distanceBetween computes it.
  struct UnitVector {
    double x, y, z;
  };
  UnitVector unitVector() const;
  static double cosAngle(const UnitVector& a, const UnitVector& b);

 protected:
  double ra_ = 0;
  double dec_ = 0;
};

// A catalogue object: a position with its descriptive fields.
class NGCEmbellishedCoord : public NGCCoord {
 public:
  using NGCCoord::NGCCoord;

  QString name, otherName, commonName, type, constellation, galaxyClassification;
  double magnitude = 0, majorDia = 0, minorDia = 0;

  QString description() const override;  // "name: RA: ... Dec: ..."
  bool operator==(const NGCEmbellishedCoord& other) const = default;

  // Archive class "NGCEmbellishedCoord": "ra", "dec", then the fields above by their names.
  ArchivedObject archived() const override;
  static std::optional<NGCEmbellishedCoord> fromArchived(const ArchivedObject& object);
};

}  // namespace fw
