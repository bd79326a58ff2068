#pragma once
// Property lists (XML or binary "bplist00") as QVariant trees, over libplist.
// Types: QVariantMap (dictionary), QVariantList (array), QString, qint64 and the narrower
// integers (integer), double and float (real), bool, QByteArray (data), QDateTime (date, UTC).
#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>
#include <QVariant>

namespace fw {

enum class PropertyListFormat { Xml, Binary };

// Reads XML or binary. Damaged input gives an invalid QVariant and, when `error` is given,
// the reason.
QVariant parsePropertyList(QByteArrayView bytes, QString* error = nullptr);

// Whether `bytes` start as a binary property list.
bool isBinaryPropertyList(QByteArrayView bytes);

// Writes `root`; a dictionary root puts `leadingKeys` (those it holds) first, every other key
// of every dictionary in ascending order. Throws std::invalid_argument on a type outside the
// list above.
QByteArray serializePropertyList(const QVariant& root, PropertyListFormat format,
                                 const QStringList& leadingKeys = {});

}  // namespace fw
