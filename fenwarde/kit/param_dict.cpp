/*
 * Reads and writes typed parameters in a QVariantMap subclass, converting whatever QVariant is
 * stored into the requested type. The bool and int readers go through integerValue, and the float
 * and double readers go through realValue, which also parses numeric strings. Rectangles and
 * points round-trip through a fixed brace text. The writers print shortest round-trip numbers with
 * number, and the readers match that text with parseShape, falling back to a zero rectangle or
 * point.
 */
#include "fenwarde/kit/param_dict.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace fw {
namespace {

// Shortest text that reads back to the same double, "." whatever the locale.
QString number(double v) {
  // E.g. 3.0 prints as "3" and 0.25 as "0.25".
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  return QString::fromLatin1(buffer, end - buffer);
}

// The numbers of a text of exactly `shape` (braces, commas and numbers marked '#'), or none.
std::optional<std::vector<double>> parseShape(const QString& text, std::string_view shape) {
  const std::string s = text.toStdString();
  std::vector<double> values;
  size_t i = 0;
  auto skipBlanks = [&] {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  };
  // Each shape character is matched in turn, with blanks allowed before it; e.g. "{ 1.5 ,2}"
  // against "{#,#}" yields {1.5, 2}.
  for (char want : shape) {
    skipBlanks();
    if (want == '#') {
      double v = 0;
      // from_chars accepts a leading '-' but not '+', so "{+1,2}" fails.
      auto [end, ec] = std::from_chars(s.data() + i, s.data() + s.size(), v);
      if (ec != std::errc()) return std::nullopt;
      values.push_back(v);
      i = size_t(end - s.data());
    } else {
      if (i >= s.size() || s[i] != want) return std::nullopt;
      ++i;
    }
  }
  skipBlanks();
  // Anything after the final brace other than blanks rejects the whole text, e.g. "{1,2}x".
  if (i != s.size()) return std::nullopt;
  return values;
}

}  // namespace

qint64 integerValue(const QVariant& value) {
  // Stored integers are returned directly; a qint64 such as 2^53 + 1 would lose its last bit if it
  // went through a double.
  if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int)
    return value.toLongLong();  // exact, beyond a double's 53 bits
  const double v = realValue(value);
  // NaN and infinities read as 0.
  if (!std::isfinite(v)) return 0;
  // Just below 2^63 (about 9.22e18), so the cast stays in range: 1e19 reads as
  // 9200000000000000000, and 3.7 or -3.7 truncate to 3 or -3.
  constexpr double kLimit = 9.2e18;
  return qint64(std::trunc(std::clamp(v, -kLimit, kLimit)));
}

double realValue(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double:
      return value.toDouble();
    case QMetaType::QString: {
      bool ok = false;
      // "  2.5 " reads 2.5; "2.5px" or an empty string fails the conversion and reads 0.
      const double v = value.toString().trimmed().toDouble(&ok);  // QString::toDouble is C-locale
      return ok ? v : 0.0;
    }
    default:
      return 0.0;
  }
}

bool ParamDict::boolForKey(const QString& key) const { return integerValue(value(key)) != 0; }
int ParamDict::intForKey(const QString& key) const {
  // Values outside int saturate; e.g. 5e9 becomes 2147483647.
  return int(std::clamp<qint64>(integerValue(value(key)), std::numeric_limits<int>::min(),
                                std::numeric_limits<int>::max()));
}
float ParamDict::floatForKey(const QString& key) const { return float(realValue(value(key))); }
double ParamDict::doubleForKey(const QString& key) const { return realValue(value(key)); }

std::optional<ArchivedObject> ParamDict::parameterForKey(const QString& key) const {
  const QVariant v = value(key);
  // Only a stored byte array is unarchived; any other type, including a missing key, gives
  // nullopt.
  if (v.typeId() != QMetaType::QByteArray) return std::nullopt;
  return unarchiveObject(v.toByteArray());
}

// A missing key gives an empty string, which parseShape rejects, so the result is QRectF().
QRectF ParamDict::rectForKey(const QString& key) const { return rectFromString(value(key).toString()); }
QPointF ParamDict::pointForKey(const QString& key) const {
  return pointFromString(value(key).toString());
}

void ParamDict::setParameter(const ArchivedObject& object, const QString& key) {
  insert(key, archiveObject(object));
}
void ParamDict::setRect(const QRectF& rect, const QString& key) { insert(key, stringFromRect(rect)); }
void ParamDict::setPoint(const QPointF& point, const QString& key) {
  insert(key, stringFromPoint(point));
}

void ParamDict::addEntriesFromDictionary(const QVariantMap& source, const QStringList& keys) {
  for (const QString& key : keys) {
    auto it = source.constFind(key);
    if (it != source.constEnd()) insert(key, *it);
  }
}

QString stringFromRect(const QRectF& r) {
  // E.g. QRectF(1, 2, 3.5, 4) gives "{{1, 2}, {3.5, 4}}", which rectFromString reads back exactly.
  return "{{" + number(r.x()) + ", " + number(r.y()) + "}, {" + number(r.width()) + ", " +
         number(r.height()) + "}}";
}

QString stringFromPoint(const QPointF& p) { return "{" + number(p.x()) + ", " + number(p.y()) + "}"; }

QRectF rectFromString(const QString& text) {
  auto v = parseShape(text, "{{#,#},{#,#}}");
  // Numbers go into x, y, width and height in text order; malformed text yields the null QRectF().
  return v ? QRectF((*v)[0], (*v)[1], (*v)[2], (*v)[3]) : QRectF();
}

QPointF pointFromString(const QString& text) {
  auto v = parseShape(text, "{#,#}");
  return v ? QPointF((*v)[0], (*v)[1]) : QPointF();
}

}  // namespace fw
