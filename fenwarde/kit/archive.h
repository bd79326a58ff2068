#pragma once
// Keyed archives of objects stored in parameter dictionaries and user defaults: a binary
// property list {"class": name, "version": 1, one key a field}. Only registered classes decode;
// anything else (an unknown class, a missing or wrongly typed field, damaged or over-large data,
// the platform's own archives) reads as nil.
#include <QByteArray>
#include <QByteArrayView>
#include <QMap>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace fw {

struct ArchivedObject {
  QString className;
  QVariantMap fields;
  bool operator==(const ArchivedObject&) const = default;
};

constexpr qsizetype kMaxArchiveBytes = 1 << 20;  // larger archives read as nil

// Declares a class that archives may hold: each field's QMetaType id (QMetaType::Double, ...).
// Safe from any thread; registering a name again replaces its fields.
void registerArchiveClass(const QString& className, const QMap<QString, int>& fieldTypes);

QByteArray archiveObject(const ArchivedObject& object);
std::optional<ArchivedObject> unarchiveObject(QByteArrayView data);

// A colour: components 0..1.
struct Colour {
  double red = 0, green = 0, blue = 0, alpha = 1;
  bool operator==(const Colour&) const = default;
  ArchivedObject archived() const;
  static std::optional<Colour> fromArchived(const ArchivedObject& object);
};

}  // namespace fw
