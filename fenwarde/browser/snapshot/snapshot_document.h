#pragma once
// Snapshots: the whole state of the browser for one survey image, kept in a document, and what
// of a snapshot or cache entry is applied when it is opened.
#include <QString>
#include <QVariantMap>

#include "fenwarde/browser/cache/cache_settings.h"

namespace fw {

inline const QString kCameraInfoKey = "Camera Info";

// The snapshot of `params`: the preference keys and "Camera Info" removed, the identifier, the
// date stamp and "NSBitmapImageRep Data" (the image of "Image Data" in the cache's format) added.
// Throws std::runtime_error when the image cannot be encoded.
QVariantMap snapshotDocument(const QVariantMap& params, const CacheSettings& cacheSettings);

// The entries of an opened snapshot or cache entry to apply: without a full open the colour-skin
// and preference keys stay as they are.
QVariantMap entriesToApply(QVariantMap document, bool fullOpen);

// Reads a snapshot or cache entry; empty when it is not one of `expectedType` (the type its first
// bytes gave), cannot be read, or is not a dictionary.
QVariantMap readDocumentOfType(const QString& path, const QString& expectedType);

}  // namespace fw
