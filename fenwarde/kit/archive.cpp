/*
 * Turns an ArchivedObject into a binary property list and back, checking decoded data against a
 * process-wide registry of class names and field types. Encoding adds the "class" and "version"
 * keys to the fields. Decoding takes them out again, looks up the class and copies only its
 * registered fields. Colour is registered from the start and converts itself to and from
 * ArchivedObject.
 */
#include "fenwarde/kit/archive.h"

#include <mutex>

#include "fenwarde/kit/property_list.h"

namespace fw {
namespace {

constexpr qint64 kArchiveVersion = 1;

struct Registry {
  std::mutex mutex;
  QMap<QString, QMap<QString, int>> classes;
  Registry() {
    classes.insert("Colour", {{"red", QMetaType::Double},
                              {"green", QMetaType::Double},
                              {"blue", QMetaType::Double},
                              {"alpha", QMetaType::Double}});
  }
};
// Created on the first call; a function-local static is initialised once even when threads race,
// and the mutex guards later registrations.
Registry& registry() {
  static Registry r;
  return r;
}

// Returns a copy made under the lock, so the caller can walk the fields while another thread
// registers.
std::optional<QMap<QString, int>> fieldsOf(const QString& className) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.classes.constFind(className);
  if (it == r.classes.constEnd()) return std::nullopt;
  return *it;
}

}  // namespace

void registerArchiveClass(const QString& className, const QMap<QString, int>& fieldTypes) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.classes.insert(className, fieldTypes);
}

QByteArray archiveObject(const ArchivedObject& object) {
  // "class" and "version" are inserted after the fields, so a field with either name is
  // overwritten.
  QVariantMap root = object.fields;
  root.insert("class", object.className);
  root.insert("version", kArchiveVersion);
  return serializePropertyList(root, PropertyListFormat::Binary, {"class", "version"});
}

std::optional<ArchivedObject> unarchiveObject(QByteArrayView data) {
  if (data.size() > kMaxArchiveBytes || !isBinaryPropertyList(data)) return std::nullopt;
  const QVariant root = parsePropertyList(data);
  if (root.typeId() != QMetaType::QVariantMap) return std::nullopt;
  QVariantMap map = root.toMap();
  const QVariant name = map.take("class"), version = map.take("version");
  // The version must decode as a 64-bit integer equal to 1; the class name then selects the
  // expected fields.
  if (name.typeId() != QMetaType::QString || version.typeId() != QMetaType::LongLong ||
      version.toLongLong() != kArchiveVersion)
    return std::nullopt;
  const auto fields = fieldsOf(name.toString());
  if (!fields) return std::nullopt;
  ArchivedObject object{name.toString(), {}};
  for (auto it = fields->constBegin(); it != fields->constEnd(); ++it) {
    // A missing key gives an invalid QVariant whose type id matches no registered type, so the
    // whole object reads as nil; keys that are not registered are dropped.
    const QVariant value = map.value(it.key());
    if (value.typeId() != it.value()) return std::nullopt;
    object.fields.insert(it.key(), value);
  }
  return object;
}

ArchivedObject Colour::archived() const {
  return {"Colour", {{"red", red}, {"green", green}, {"blue", blue}, {"alpha", alpha}}};
}

std::optional<Colour> Colour::fromArchived(const ArchivedObject& object) {
  if (object.className != "Colour") return std::nullopt;
  const QVariantMap& f = object.fields;
  // Missing keys would read as 0 here; objects from unarchiveObject already hold all four as
  // doubles.
  return Colour{f.value("red").toDouble(), f.value("green").toDouble(), f.value("blue").toDouble(),
                f.value("alpha").toDouble()};
}

}  // namespace fw
