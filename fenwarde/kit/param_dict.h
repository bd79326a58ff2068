#pragma once
// The parameter dictionary: typed values in a QVariantMap. Numbers are stored as numbers,
// objects as keyed archives (archive.h), rectangles as "{{x, y}, {w, h}}" and points as
// "{x, y}". A missing key reads as false, 0 or nil; a stored value of another type converts
// (numbers truncate toward zero for the integer readers); what does not convert reads 0.
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

#include "fenwarde/kit/archive.h"

namespace fw {

class ParamDict : public QVariantMap {
 public:
  using QVariantMap::QVariantMap;
  ParamDict(const QVariantMap& map) : QVariantMap(map) {}

  bool boolForKey(const QString& key) const;
  int intForKey(const QString& key) const;
  float floatForKey(const QString& key) const;
  double doubleForKey(const QString& key) const;
  std::optional<ArchivedObject> parameterForKey(const QString& key) const;
  QRectF rectForKey(const QString& key) const;
  QPointF pointForKey(const QString& key) const;

  void setBool(bool value, const QString& key) { insert(key, value); }
  void setInt(int value, const QString& key) { insert(key, qint64(value)); }
  void setFloat(float value, const QString& key) { insert(key, double(value)); }
  void setDouble(double value, const QString& key) { insert(key, value); }
  void setParameter(const ArchivedObject& object, const QString& key);
  void setRect(const QRectF& rect, const QString& key);
  void setPoint(const QPointF& point, const QString& key);

  // Copies, in the list's order, the keys of `keys` that `source` holds; others stay as they are.
  void addEntriesFromDictionary(const QVariantMap& source, const QStringList& keys);
};

// Integer value of a stored number (truncated toward zero); 0 when it is none.
qint64 integerValue(const QVariant& value);
// Real value of a stored number; 0 when it is none.
double realValue(const QVariant& value);

// The text forms; malformed text reads as zero.
QString stringFromRect(const QRectF& rect);
QString stringFromPoint(const QPointF& point);
QRectF rectFromString(const QString& text);
QPointF pointFromString(const QString& text);

}  // namespace fw
