#pragma once
// Picture archives: the user's picture (its location, perhaps its data) and its placement in a
// document; and fetching a picture's location off the UI thread.
#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <optional>

#include "fenwarde/browser/picture/picture_geometry.h"

namespace fw {

inline const QString kPictureUrlKey = "Picture urlString";
inline const QString kPictureDataKey = "Picture imageData";
inline const QString kUnknownSource = "Unknown";

// The archive of a placement and a location; `data` is stored when not null.
QVariantMap pictureArchive(const PicturePlacement& placement, const QString& urlString, const QByteArray& data = {});

struct ArchivedPicture {
  PicturePlacement placement;
  QString urlString;
  QByteArray data;  // empty: fetch urlString
};
// The archive's contents; nothing for another document type.
std::optional<ArchivedPicture> readPictureArchive(const QVariantMap& archive);

// The URL of typed location text: as it stands for "http://", "https://" and "file://", else a
// file path.
QString locationUrl(const QString& typed);

struct FetchLimits {
  long connectTimeoutS = 30;
  long stallTimeoutS = 60;
  qint64 maxBytes = qint64(256) << 20;
};
// The bytes at an http, https or file URL; blocks, so a window calls it on a worker. Throws
// std::runtime_error with the reason (another scheme, a refused or stalled connection, an HTTP
// error, more than maxBytes).
QByteArray fetchLocation(const QString& url, const FetchLimits& limits = {});

}  // namespace fw
