/*
 * Stores the list as strings under "Recent Documents" in the user defaults; noting a file reads
 * the list, moves the file's absolute path to the front and cuts the list to the stored limit.
 */
#include "fenwarde/browser/desktop/recent_documents.h"

#include <QFileInfo>
#include <QVariantList>

#include "fenwarde/kit/user_defaults.h"

namespace fw {
namespace {
const QString kListKey = QStringLiteral("Recent Documents");
const QString kLimitKey = QStringLiteral("NSRecentDocumentsLimit");
constexpr qint64 kDefaultLimit = 10;
}  // namespace

QStringList RecentDocuments::recentDocuments() const {
  QStringList paths;
  for (const QVariant& item : defaults_.objectForKey(kListKey).toList())
    if (item.typeId() == QMetaType::QString) paths << item.toString();
  return paths;
}

void RecentDocuments::noteNewRecentDocument(const QString& path) {
  const QString absolute = QFileInfo(path).absoluteFilePath();
  QStringList paths = recentDocuments();
  // Removing before prepending keeps each path once, so noting a listed file moves it to the
  // front.
  paths.removeAll(absolute);
  paths.prepend(absolute);
  // An unset limit gives 10; a negative one counts as 0, which stores an empty list.
  const qint64 limit = std::max<qint64>(0, defaults_.integerForKey(kLimitKey, kDefaultLimit));
  QVariantList kept;
  for (const QString& each : paths.mid(0, qsizetype(limit))) kept << each;
  defaults_.setObject(kept, kListKey);
}

void RecentDocuments::clearRecentDocuments() { defaults_.removeObjectForKey(kListKey); }

}  // namespace fw
