// Time and coordinate subcommands: jd, date, sidereal, distance.
#include <cmath>

#include "command.h"
#include "quillmere/core/text_format.h"
#include "quillmere/core/time_coords.h"

namespace {

using qmtool::Args;
using qmtool::ParseDouble;
using qmtool::Print;

// Year and month are integers and the day may carry a fraction; the JD is printed with 9 decimals.
int RunJd(Args& args) {
  auto p = args.Positional(3, 3);
  Print("jd", qm::CalendarToJD(int(qmtool::ParseInt(p[0], "year")),
                               int(qmtool::ParseInt(p[1], "month")), ParseDouble(p[2], "day")),
        9);
  return 0;
}

int RunDate(Args& args) {
  auto p = args.Positional(1, 1);
  qm::CalendarDate d = qm::JDToDate(ParseDouble(p[0], "JD"));
  // The month is zero-padded to two digits, and the day is written in 11 characters with 8
  // decimals and no plus sign.
  Print("date", std::to_string(d.year) + " " + qm::ZeroPad(std::to_string(d.month), 2) + " " +
                    qm::FloatToStrFix(11, 8, false, d.day));
  return 0;
}

int RunSidereal(Args& args) {
  auto p = args.Positional(2, 2);
  // The longitude is narrowed to float; the sidereal time comes back in radians and is printed in
  // degrees.
  double lst = qm::LocalSiderealTime(ParseDouble(p[0], "JD"), float(ParseDouble(p[1], "longitude")));
  Print("lst_deg", lst * 180 / M_PI, 12);
  return 0;
}

int RunDistance(Args& args) {
  auto p = args.Positional(4, 4);
  double v[4];
  // The four numbers are RA1, Dec1, RA2 and Dec2, in the order the usage gives.
  for (int i = 0; i < 4; ++i) v[i] = ParseDouble(p[size_t(i)], "coordinate");
  Print("distance_deg", qm::AngularDistance(v[0], v[1], v[2], v[3]), 12);
  Print("pa_deg", qm::AngularDistancePA(v[0], v[1], v[2], v[3]).pa_deg, 12);
  return 0;
}

qmtool::Register jd{{"jd", "YEAR MONTH DAY", RunJd}};
qmtool::Register date{{"date", "JD", RunDate}};
qmtool::Register sidereal{{"sidereal", "JD LONGITUDE_WEST_DEG", RunSidereal}};
qmtool::Register distance{{"distance", "RA1_H DEC1_DEG RA2_H DEC2_DEG", RunDistance}};

}  // namespace
