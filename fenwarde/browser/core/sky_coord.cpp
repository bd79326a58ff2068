/*
 * Stores a sky position as RA and Dec in degrees and quantises both on every set. Sexagesimal
 * parts and display strings are derived from whole tenths, which keeps a carry from ever showing
 * as 60. It also provides unit vectors and angular and RA distances. Both classes archive to named
 * field maps, and their field types are registered once at load.
 */
#include "fenwarde/browser/core/sky_coord.h"

#include <algorithm>
#include <cmath>

namespace fw {
namespace {

// One degree of RA is 240 seconds of time, so 2400 tenths; one degree of Dec is 36000 tenths of an
// arcsecond.
constexpr double kRaQuanta = 2400;   // per degree: 0.1 second of time
constexpr double kDecQuanta = 36000;  // per degree: 0.1 arcsecond
constexpr double kDegreesToRadians = 0.0174532925199;  // the browser's own constant
const QString kDegreeSign = QString(QChar(0x00B0));

// Parts come from whole tenths, never from floating remainders: those turn 1' 00" into 0' 60".
long long raTenths(double ra) { return std::llround(ra * kRaQuanta); }
// Only the magnitude is used here; decShortString adds the sign.
long long decTenths(double dec) { return std::llround(std::fabs(dec) * kDecQuanta); }
// Rounds the quotient toward negative infinity, so a negative RA gets a negative hour with
// positive minutes. RA −10° is −24000 tenths, which gives hour −1 and minutes (−24000 + 36000)/600
// = 20.
long long floorDiv(long long a, long long b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

const bool kArchiveClassesRegistered = [] {
  const QMap<QString, int> base{{"ra", QMetaType::Double}, {"dec", QMetaType::Double}};
  registerArchiveClass("NGCCoord", base);
  QMap<QString, int> embellished = base;
  for (const char* key : {"name", "otherName", "commonName", "type", "constellation", "galaxyClassification"})
    embellished.insert(key, QMetaType::QString);
  for (const char* key : {"magnitude", "majorDia", "minorDia"}) embellished.insert(key, QMetaType::Double);
  registerArchiveClass("NGCEmbellishedCoord", embellished);
  return true;
}();

}  // namespace

NGCCoord::NGCCoord(double ra, double dec) {
  setRa(ra);
  setDec(dec);
}

NGCCoord NGCCoord::coordWithRaHour(int raHour, int raMin, double raSec, int decSign, int decDeg, int decMin,
                                   double decSec) {
  // Hours × 15 give degrees, and decSign scales the whole Dec: 0h 42m 44.3s gives 10.68458°.
  return NGCCoord((raHour + raMin / 60.0 + raSec / 3600) * 15, (decDeg + (decMin / 60.0 + decSec / 3600)) * decSign);
}

// The sign of Dec comes only from decSign, because the degrees' own sign is dropped.
void NGCCoord::setRaHour(int raHour, int raMin, double raSec, int decSign, int decDeg, int decMin, double decSec) {
  *this = coordWithRaHour(raHour, raMin, raSec, decSign, std::abs(decDeg), decMin, decSec);
}

NGCCoord NGCCoord::add(const NGCCoord& a, const NGCCoord& b) { return NGCCoord(a.ra_ + b.ra_, a.dec_ + b.dec_); }

void NGCCoord::add(const NGCCoord& other) { *this = add(*this, other); }

// fmod keeps the sign: 370 gives 10 and −30 stays −30.
void NGCCoord::setRa(double ra) { ra_ = std::round(std::fmod(ra, 360) * kRaQuanta) / kRaQuanta; }

void NGCCoord::setDec(double dec) {
  // Beyond ±90, Dec wraps modulo 180 into [−90, 90): 100 gives −80, −100 gives 80, and exactly ±90
  // stays as it is.
  if (std::fabs(dec) > 90) {
    dec = std::fmod(dec + 90, 180);
    dec = (dec < 0 ? dec + 180 : dec) - 90;
  }
  dec_ = std::round(dec * kDecQuanta) / kDecQuanta;
}

// RA 10.68458° is 25643 tenths, which gives 0 h, 25643/600 = 42 min and 443 tenths = 44.3 s.
int NGCCoord::raHour() const { return int(floorDiv(raTenths(ra_), 36000)); }
int NGCCoord::raMin() const { return int((raTenths(ra_) - 36000LL * raHour()) / 600); }
double NGCCoord::raSec() const { return double((raTenths(ra_) - 36000LL * raHour()) % 600) / 10; }
int NGCCoord::decDeg() const { return int(decTenths(dec_) / 36000); }
int NGCCoord::decMin() const { return int(decTenths(dec_) % 36000 / 600); }
double NGCCoord::decSec() const { return double(decTenths(dec_) % 600) / 10; }

QString NGCCoord::raShortString() const {
  return QString::asprintf("%02dh %02d' %04.1f\"", raHour(), raMin(), raSec());
}

QString NGCCoord::raString() const { return "RA: " + raShortString(); }

QString NGCCoord::decShortString() const {
  // 8° 59' 59.5" is 323995 tenths, which becomes 32400 seconds and shows as 09° 00' 00".
  const long long seconds = (decTenths(dec_) + 5) / 10;  // whole seconds, halves away from zero, carried
  return decSignString() + QString::asprintf("%02lld", seconds / 3600) + kDegreeSign +
         QString::asprintf(" %02lld' %02lld\"", seconds % 3600 / 60, seconds % 60);
}

QString NGCCoord::decString() const { return "Dec: " + decShortString(); }
QString NGCCoord::string() const { return raString() + " \r" + decString(); }
QString NGCCoord::description() const { return raString() + " " + decString(); }

// x points to RA 90°, y to RA 0° and z to the north pole.
NGCCoord::UnitVector NGCCoord::unitVector() const {
  const double a = ra_ * kDegreesToRadians, d = dec_ * kDegreesToRadians;
  return {std::sin(a) * std::cos(d), std::cos(a) * std::cos(d), std::sin(d)};
}

double NGCCoord::cosAngle(const UnitVector& a, const UnitVector& b) {
  // The clamp keeps rounding error beyond ±1 out of the domain of acos.
  return std::clamp(b.z * a.z + (a.x * b.x + a.y * b.y), -1.0, 1.0);
}

double NGCCoord::distanceBetween(const NGCCoord& a, const NGCCoord& b) {
  return std::acos(cosAngle(a.unitVector(), b.unitVector()));
}

// Short-way degrees that are not scaled by Dec: RA 350 and RA 10 give 20.
double NGCCoord::raChordLength(const NGCCoord& a, const NGCCoord& b) {
  const double d = std::fabs(a.ra_ - b.ra_);
  return std::min(d, std::fabs(d - 360));
}

double NGCCoord::decChordLength(const NGCCoord& a, const NGCCoord& b) { return std::fabs(a.dec_ - b.dec_); }

ArchivedObject NGCCoord::archived() const { return {"NGCCoord", {{"ra", ra_}, {"dec", dec_}}}; }

// Fields are set directly rather than through setRa or setDec, so values come back exactly as
// archived. Missing keys read as 0, and only this exact class name is accepted.
std::optional<NGCCoord> NGCCoord::fromArchived(const ArchivedObject& object) {
  if (object.className != "NGCCoord") return std::nullopt;
  NGCCoord c;
  c.ra_ = object.fields.value("ra").toDouble();
  c.dec_ = object.fields.value("dec").toDouble();
  return c;
}

QString NGCEmbellishedCoord::description() const { return name + ": " + raString() + " " + decString(); }

ArchivedObject NGCEmbellishedCoord::archived() const {
  ArchivedObject a = NGCCoord::archived();
  a.className = "NGCEmbellishedCoord";
  a.fields.insert(QVariantMap{{"name", name},
                   {"otherName", otherName},
                   {"commonName", commonName},
                   {"type", type},
                   {"constellation", constellation},
                   {"galaxyClassification", galaxyClassification},
                   {"magnitude", magnitude},
                   {"majorDia", majorDia},
                   {"minorDia", minorDia}});
  return a;
}

std::optional<NGCEmbellishedCoord> NGCEmbellishedCoord::fromArchived(const ArchivedObject& object) {
  if (object.className != "NGCEmbellishedCoord") return std::nullopt;
  const QVariantMap& f = object.fields;
  NGCEmbellishedCoord c;
  c.ra_ = f.value("ra").toDouble();
  c.dec_ = f.value("dec").toDouble();
  c.name = f.value("name").toString();
  c.otherName = f.value("otherName").toString();
  c.commonName = f.value("commonName").toString();
  c.type = f.value("type").toString();
  c.constellation = f.value("constellation").toString();
  c.galaxyClassification = f.value("galaxyClassification").toString();
  c.magnitude = f.value("magnitude").toDouble();
  c.majorDia = f.value("majorDia").toDouble();
  c.minorDia = f.value("minorDia").toDouble();
  return c;
}

}  // namespace fw
