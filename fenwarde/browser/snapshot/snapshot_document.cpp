/*
 * Builds, filters and reads the property-list dictionaries behind snapshots and cache entries. The
 * controller calls snapshotDocument on a worker when saving, readDocumentOfType on a worker when
 * opening, and entriesToApply on the main thread before the entries are merged into the window's
 * parameters.
 */
#include "fenwarde/browser/snapshot/snapshot_document.h"

#include <QFile>
#include <stdexcept>

#include "fenwarde/browser/core/catalogue.h"
#include "fenwarde/browser/core/documents.h"
#include "fenwarde/kit/image.h"
#include "fenwarde/kit/property_list.h"

namespace fw {
namespace {

// A document holds one encoded survey image and its settings.
constexpr qint64 kMaxDocumentBytes = qint64(256) << 20;

}  // namespace

QVariantMap snapshotDocument(const QVariantMap& params, const CacheSettings& cacheSettings) {
  QVariantMap document = params;
  document.insert(kFenwardeIdentifierKey, kSnapshotFileType);
  document.insert("Date Stamp", dateStampNow());
  // Preference keys are stripped, so the snapshot keeps colour-skin keys but never preferences.
  for (const QString& key : NGCCatalog::preferenceKeys()) document.remove(key);
  document.remove(kCameraInfoKey);
  QString error;
  QByteArray data;
  try {
    data = cacheImageData(Image::fromData(params.value("Image Data").toByteArray()), cacheSettings, &error);
  } catch (const std::exception& e) {
    error = e.what();
  }
  // Both a reported error and an exception end here as one runtime_error. An empty result without
  // a message gets a generic one.
  if (data.isEmpty()) throw std::runtime_error(error.isEmpty() ? "the image could not be encoded" : error.toStdString());
  document.insert(kBitmapDataKey, data);
  return document;
}

QVariantMap entriesToApply(QVariantMap document, bool fullOpen) {
  // A full open keeps every key. The document is taken by value, so removals never touch the
  // caller's map.
  if (!fullOpen)
    for (const QStringList* keys : {&NGCCatalog::colorSkinKeys(), &NGCCatalog::preferenceKeys()})
      for (const QString& key : *keys) document.remove(key);
  return document;
}

QVariantMap readDocumentOfType(const QString& path, const QString& expectedType) {
  QFile file(path);
  // A file over 256 MiB (268435456 bytes) is rejected before it is read.
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxDocumentBytes) return {};
  const QVariant root = parsePropertyList(file.readAll());
  if (root.typeId() != QMetaType::QVariantMap) return {};
  QVariantMap document = root.toMap();
  // A dictionary whose identifier differs from the type its bytes suggested is rejected, as the
  // odd2.xml test shows.
  if (document.value(kFenwardeIdentifierKey).toString() != expectedType) return {};
  return document;
}

}  // namespace fw
