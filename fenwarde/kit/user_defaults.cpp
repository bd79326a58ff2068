/*
 * Stores user settings in a property-list file through QSettings with a custom format. readPlist
 * and writePlist turn the file's root dictionary into the QSettings map and back, always writing
 * XML. UserDefaults widens numbers on write and reads typed values from the stored variants.
 * Getters that take a fallback store it when the key is absent, so the first read with a default
 * writes it and later defaults are ignored.
 */
#include "fenwarde/kit/user_defaults.h"

#include <QDir>
#include <QIODevice>
#include <QStandardPaths>

#include "fenwarde/kit/param_dict.h"
#include "fenwarde/kit/property_list.h"

namespace fw {
namespace {

bool readPlist(QIODevice& device, QSettings::SettingsMap& map) {
  const QByteArray bytes = device.readAll();
  // An empty file counts as an empty settings map, so a first run does not report a format error.
  if (bytes.isEmpty()) return true;  // a new file
  const QVariant root = parsePropertyList(bytes);
  // A root that is not a dictionary, including a file that fails to parse, makes QSettings report
  // a format error.
  if (root.typeId() != QMetaType::QVariantMap) return false;
  const QVariantMap dict = root.toMap();
  for (auto it = dict.constBegin(); it != dict.constEnd(); ++it) map.insert(it.key(), it.value());
  return true;
}

bool writePlist(QIODevice& device, const QSettings::SettingsMap& map) {
  try {
    QVariantMap dict;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) dict.insert(it.key(), it.value());
    const QByteArray bytes = serializePropertyList(dict, PropertyListFormat::Xml);
    return device.write(bytes) == bytes.size();
  } catch (const std::exception&) {
    return false;
  }
}

QSettings::Format plistFormat() {
  // The static registers the format once; each call to registerFormat would add another format.
  static const QSettings::Format format =
      QSettings::registerFormat("plist", readPlist, writePlist, Qt::CaseSensitive);
  return format;
}

}  // namespace

QString UserDefaults::standardPath() {
  QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (config.isEmpty()) config = QDir::homePath() + "/.config";
  return config + "/Fenwarde/Fenwarde.plist";
}

UserDefaults& UserDefaults::standardUserDefaults() {
  static UserDefaults defaults(standardPath());
  return defaults;
}

UserDefaults::UserDefaults(const QString& filePath)
    : settings_(std::make_unique<QSettings>(filePath, plistFormat())) {}

QVariant UserDefaults::objectForKey(const QString& key) const { return settings_->value(key); }
void UserDefaults::setObject(const QVariant& value, const QString& key) {
  // Narrower numbers widen to the property list's integer and real.
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
      settings_->setValue(key, value.toLongLong());
      break;
    case QMetaType::Float:
      settings_->setValue(key, value.toDouble());
      break;
    default:
      settings_->setValue(key, value);
  }
}
void UserDefaults::removeObjectForKey(const QString& key) { settings_->remove(key); }

qint64 UserDefaults::integerForKey(const QString& key) const { return integerValue(objectForKey(key)); }
double UserDefaults::floatForKey(const QString& key) const { return realValue(objectForKey(key)); }
QString UserDefaults::stringForKey(const QString& key) const {
  const QVariant v = objectForKey(key);
  // A stored value of any other type gives an empty string, with no conversion.
  return v.typeId() == QMetaType::QString ? v.toString() : QString();
}
bool UserDefaults::boolForKey(const QString& key) const { return integerForKey(key) != 0; }

qint64 UserDefaults::integerForKey(const QString& key, qint64 fallback) {
  // Only a missing key takes the fallback; a stored value of any type is kept and converted by the
  // plain getter.
  if (!settings_->contains(key)) setInteger(fallback, key);
  return integerForKey(key);
}
double UserDefaults::floatForKey(const QString& key, double fallback) {
  if (!settings_->contains(key)) setFloat(fallback, key);
  return floatForKey(key);
}
QString UserDefaults::stringForKey(const QString& key, const QString& fallback) {
  if (!settings_->contains(key)) setString(fallback, key);
  return stringForKey(key);
}
QVariant UserDefaults::objectForKey(const QString& key, const QVariant& fallback) {
  if (!settings_->contains(key)) setObject(fallback, key);
  return objectForKey(key);
}
QVariantMap UserDefaults::dictionaryForKey(const QString& key, const QVariantMap& fallback) {
  // Unlike the getters above, this also replaces a stored value that is not a map, not only a
  // missing one.
  if (objectForKey(key).typeId() != QMetaType::QVariantMap) setDictionary(fallback, key);
  return objectForKey(key).toMap();
}

void UserDefaults::setParameters(const ArchivedObject& object, const QString& key) {
  setObject(archiveObject(object), key);
}
std::optional<ArchivedObject> UserDefaults::parametersForKey(const QString& key,
                                                             const ArchivedObject& fallback) {
  if (!settings_->contains(key)) setParameters(fallback, key);
  const QVariant data = objectForKey(key);
  // A stored value that is not bytes reads as nothing, and bytes that fail to unarchive give
  // unarchiveObject's empty result.
  if (data.typeId() != QMetaType::QByteArray) return std::nullopt;
  return unarchiveObject(data.toByteArray());
}

bool UserDefaults::synchronize() {
  settings_->sync();
  // sync writes pending changes and rereads the file; any access or format error shows in the
  // status.
  return settings_->status() == QSettings::NoError;
}

}  // namespace fw
