/*
 * Builds the survey archive's request URLs from the position fields' texts. A leading number is
 * read from each text without the locale and zero-padded to the archive's fixed widths. The
 * results are joined into a common query, which the header and image queries extend and surveyUrl
 * prefixes with the server's address.
 */
#include "fenwarde/browser/app/survey_query.h"

#include <charconv>
#include <cmath>
#include <string>

#include "common/transfer.h"
#include "fenwarde/browser/core/catalogue.h"

namespace fw {
namespace {

// printf's "%0W.Df" and "%0Wd" without the locale: zeros between the sign and the digits.
QString zeroPadded(double value, int width, int decimals) {
  // Examples: (7, 2, 0) gives "07", (3.0, 4, 1) gives "03.0", (-3.5, 4, 1) gives "-3.5" with no
  // pad, and width 0 never pads.
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::fixed, decimals);
  std::string digits(buffer, end);
  // -0.0 has its sign bit set but is written without a minus.
  const bool negative = std::signbit(value) && value != 0;
  const int pad = width - int(digits.size()) - (negative ? 1 : 0);
  if (pad > 0) digits.insert(0, size_t(pad), '0');
  return QString::fromStdString((negative ? "-" : "") + digits);
}

// The leading number of `text`: blanks, then what from_chars reads; `allowed` are its characters.
template <class T>
T leadingNumber(const QString& text, const char* allowed) {
  const std::string s = text.toStdString();
  size_t start = s.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return T(0);
  // from_chars does not accept a leading '+', so it is skipped here.
  if (s[start] == '+') ++start;
  // The scan stops at the first character outside `allowed`, so "12h" reads 12.
  size_t end = s.find_first_not_of(allowed, start);
  if (end == std::string::npos) end = s.size();
  T value = 0;
  auto [ptr, ec] = std::from_chars(s.data() + start, s.data() + end, value);
  // A number too large for T reads 0, the same as text with no number.
  if (ec == std::errc::result_out_of_range) return T(0);
  return ec == std::errc() ? value : T(0);
}

}  // namespace

const QStringList& surveyTitles() {
  static const QStringList titles = {"POSS2/UKSTU Red", "POSS2/UKSTU Blue", "POSS2/UKSTU IR", "DSS1",
                                     "HST Phase 2 (GSC 1)"};
  return titles;
}

QString surveyTitleForTag(int tag) {
  // Example: tag 3 gives index 1, "POSS2/UKSTU Blue"; tag 9 is out of range and gives index 0.
  const int index = tag - kFirstSurveyTag;
  return surveyTitles().value(index >= 0 && index < surveyTitles().size() ? index : 0);
}

double clampSurveySize(double arcmin) {
  // NaN fails every comparison, so it is tested explicitly and given the largest size.
  if (std::isnan(arcmin) || arcmin >= 60.0) return 60.0;
  if (arcmin <= 4.0) return 4.0;
  return arcmin;
}

int leadingInt(const QString& text) { return leadingNumber<int>(text, "-0123456789"); }

double leadingDouble(const QString& text) { return leadingNumber<double>(text, "-0123456789.eE"); }

QString commonQuery(const QString& surveyTitle, const SurveyPosition& p) {
  const QString survey = NGCCatalog::celestialAbbreviationTable().value(surveyTitle);
  // Example: RA "5", "35", "17.3" with dec "+", "22", "1", "3" gives r=05:35:17.3&d=+22:01:03.0.
  // The dec sign comes from decPlus, not from the degrees text.
  return QStringLiteral("?v=%1&r=%2:%3:%4&d=%5%6:%7:%8&e=J2000")
      .arg(survey, zeroPadded(leadingInt(p.raHours), 2, 0), zeroPadded(leadingInt(p.raMinutes), 2, 0),
           zeroPadded(leadingDouble(p.raSeconds), 4, 1), QString(p.decPlus ? "+" : "-"),
           zeroPadded(leadingInt(p.decDegrees), 2, 0), zeroPadded(leadingInt(p.decMinutes), 2, 0),
           zeroPadded(leadingDouble(p.decSeconds), 4, 1));
}

QString headerQuery(const QString& common) { return common + "&h=5&w=5&f=FITS&c=none"; }

QString imageQuery(const QString& common, double heightArcmin, double widthArcmin) {
  // Sizes are written with two decimals and no padding. 12.5 becomes "12.50", and a request of 90
  // is clamped to "60.00".
  return common + QStringLiteral("&h=%1&w=%2&f=GIF&c=none")
                      .arg(zeroPadded(clampSurveySize(heightArcmin), 0, 2),
                           zeroPadded(clampSurveySize(widthArcmin), 0, 2));
}

QString surveyUrl(const QString& server, const QString& query) {
  const sky::HostPort where = sky::SplitHostPort(server.trimmed().toStdString(), 80);
  QString host = QString::fromStdString(where.host);
  if (host.contains(':') && !host.startsWith('[')) host = "[" + host + "]";
  return "http://" + host + ":" + QString::number(where.port) + "/cgi-bin/dss_search" + query;
}

}  // namespace fw
