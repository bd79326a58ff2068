#pragma once
// The survey archive's query: the five surveys of the pop-up, the size clamp and the query
// strings of the header and the image, built from the position controls' texts as they stand.
#include <QString>
#include <QStringList>

namespace fw {

// The public survey archive; the user-defaults key "DSS Server" (host or host:port) replaces it.
inline const QString kDefaultDssServer = QStringLiteral("archive.stsci.edu");
inline const QString kDssServerKey = QStringLiteral("DSS Server");

// The pop-up's survey titles in their order; the item of title i carries the tag i + 2.
const QStringList& surveyTitles();
inline constexpr int kFirstSurveyTag = 2;
// The title of a tag; a tag outside the pop-up's gives the first survey's.
QString surveyTitleForTag(int tag);

// A size field's value [arcmin]: 60 when 60 or more or not a number, 4 when 4 or less.
double clampSurveySize(double arcmin);

// The text forms of a text field's number as the browser reads them: leading blanks, a sign
// and digits; anything else ends the number, and no number reads 0.
int leadingInt(const QString& text);
double leadingDouble(const QString& text);  // also "." and decimals, never the locale's

// The position controls' texts as they stand, and the sign button's state.
struct SurveyPosition {
  QString raHours, raMinutes, raSeconds;
  bool decPlus = true;  // the sign button shows "plusbutton"
  QString decDegrees, decMinutes, decSeconds;
};

// "?v=...&r=hh:mm:ss.s&d=+dd:mm:ss.s&e=J2000" for the survey of `title`.
QString commonQuery(const QString& surveyTitle, const SurveyPosition& position);
QString headerQuery(const QString& common);  // a 5 x 5 arcminute FITS header
QString imageQuery(const QString& common, double heightArcmin, double widthArcmin);  // GIF, clamped
// "http://HOST:PORT/cgi-bin/dss_search" + query; SERVER is host or host:port (80 without).
QString surveyUrl(const QString& server, const QString& query);

}  // namespace fw
