/*
 * Stores a placed picture's location, placement and optional bytes in a property map and reads
 * them back. It also fetches a picture's bytes from a file or over HTTP within size and time
 * limits. The identifier key marks a map as a picture archive, and reading refuses any other map.
 * locationUrl turns typed text into the URL that fetchLocation reads.
 */
#include "fenwarde/browser/picture/picture_archive.h"

#include <QFile>
#include <QUrl>
#include <stdexcept>

#include "common/transfer.h"
#include "fenwarde/browser/core/documents.h"
#include "fenwarde/kit/param_dict.h"

namespace fw {
namespace {

// readPictureArchive reads the placement under these same keys, so both sides must change
// together.
const QString kHorzKey = "Picture delHorzNumber";
const QString kVertKey = "Picture delVertNumber";
const QString kScaleKey = "Picture scaleNumber";
const QString kRotateKey = "Picture rotateNumber";
const QString kOpacityKey = "Picture opacityNumber";

}  // namespace

QVariantMap pictureArchive(const PicturePlacement& p, const QString& urlString, const QByteArray& data) {
  // Each placement value is rounded through float before storage, so 0.1 is stored and read back
  // as 0.100000001490116.
  QVariantMap archive{{kFenwardeIdentifierKey, kPictureArchiveFileType},
                      {"Date Stamp", dateStampNow()},
                      {kPictureUrlKey, urlString},
                      {kHorzKey, double(float(p.dx))},
                      {kVertKey, double(float(p.dy))},
                      {kScaleKey, double(float(p.scale))},
                      {kRotateKey, double(float(p.angle))},
                      {kOpacityKey, double(float(p.opacity))}};
  // Only a null array leaves the data key out; an empty, non-null one is stored.
  if (!data.isNull()) archive.insert(kPictureDataKey, data);
  return archive;
}

std::optional<ArchivedPicture> readPictureArchive(const QVariantMap& archive) {
  if (archive.value(kFenwardeIdentifierKey).toString() != kPictureArchiveFileType) return std::nullopt;
  const ParamDict d(archive);
  ArchivedPicture picture;
  picture.placement = {d.doubleForKey(kHorzKey), d.doubleForKey(kVertKey), d.doubleForKey(kScaleKey),
                       d.doubleForKey(kRotateKey), d.doubleForKey(kOpacityKey)};
  picture.urlString = archive.value(kPictureUrlKey).toString();
  // Data stored as any other type is ignored.
  if (archive.value(kPictureDataKey).typeId() == QMetaType::QByteArray) picture.data = archive.value(kPictureDataKey).toByteArray();
  return picture;
}

QString locationUrl(const QString& typed) {
  for (const char* scheme : {"http://", "https://", "file://"})
    if (typed.startsWith(scheme)) return typed;
  return QUrl::fromLocalFile(typed).toString();
}

QByteArray fetchLocation(const QString& urlText, const FetchLimits& limits) {
  const QUrl url(urlText);
  if (url.scheme() == "file") {
    QFile file(url.toLocalFile());
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + url.toLocalFile().toStdString());
    // The limit is checked against the file's size before anything is read.
    if (file.size() > limits.maxBytes) throw std::runtime_error("the file is too large");
    return file.readAll();
  }
  if (url.scheme() != "http" && url.scheme() != "https")
    throw std::runtime_error("only http, https and file locations are read");
  QByteArray data;
  long status = 0;
  sky::HttpStreamOptions options;
  options.connect_timeout_s = limits.connectTimeoutS;
  options.stall_timeout_s = limits.stallTimeoutS;
  // Returning false from either callback stops the transfer. The head is refused for a status of
  // 400 or more or a declared length over the limit. A piece that would push the total past the
  // limit is refused.
  options.head = [&](const sky::HttpHead& head) {
    status = head.status;
    return head.status < 400 && head.length <= limits.maxBytes;
  };
  options.data = [&](std::string_view piece) {
    if (data.size() + qint64(piece.size()) > limits.maxBytes) return false;
    data.append(piece.data(), qsizetype(piece.size()));
    return true;
  };
  try {
    // Any incomplete end is reported as the HTTP status when it was 400 or more, and otherwise as
    // too large. Transfer errors are rethrown as runtime_error, so callers catch a single type.
    if (sky::StreamHttp(url.toString().toStdString(), options) != sky::StreamEnd::kComplete)
      throw std::runtime_error(status >= 400 ? "HTTP status " + std::to_string(status) : "the answer is too large");
  } catch (const sky::TransferError& e) {
    throw std::runtime_error(e.what());
  }
  return data;
}

}  // namespace fw
