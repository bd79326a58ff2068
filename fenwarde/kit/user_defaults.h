#pragma once
// The user defaults: one XML property list whose root dictionary holds each key by its name
// (integers as integers, floats as reals), kept through QSettings. Readers with a default store
// that default the first time, so a later reader sees it even without a default of its own.
#include <QSettings>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "fenwarde/kit/archive.h"

namespace fw {

class UserDefaults {
 public:
  // The user's file: $XDG_CONFIG_HOME/Fenwarde/Fenwarde.plist (~/.config without).
  static UserDefaults& standardUserDefaults();
  static QString standardPath();
  explicit UserDefaults(const QString& filePath);

  QVariant objectForKey(const QString& key) const;  // invalid when absent
  void setObject(const QVariant& value, const QString& key);
  void removeObjectForKey(const QString& key);

  qint64 integerForKey(const QString& key) const;
  double floatForKey(const QString& key) const;
  QString stringForKey(const QString& key) const;
  bool boolForKey(const QString& key) const;
  void setInteger(qint64 value, const QString& key) { setObject(value, key); }
  void setFloat(double value, const QString& key) { setObject(value, key); }
  void setString(const QString& value, const QString& key) { setObject(value, key); }
  void setBool(bool value, const QString& key) { setObject(value, key); }

  qint64 integerForKey(const QString& key, qint64 fallback);
  double floatForKey(const QString& key, double fallback);
  QString stringForKey(const QString& key, const QString& fallback);
  QVariant objectForKey(const QString& key, const QVariant& fallback);
  QVariantMap dictionaryForKey(const QString& key, const QVariantMap& fallback);
  void setDictionary(const QVariantMap& dictionary, const QString& key) { setObject(dictionary, key); }

  void setParameters(const ArchivedObject& object, const QString& key);
  std::optional<ArchivedObject> parametersForKey(const QString& key, const ArchivedObject& fallback);

  // Writes pending changes to the file; false when it could not be written or read.
  bool synchronize();

 private:
  std::unique_ptr<QSettings> settings_;
};

}  // namespace fw
