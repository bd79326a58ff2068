/*
 * Saves documents as XML property lists by writing the file atomically and then setting its
 * creator mark. Formats a local-time date stamp with its UTC offset. Tells a document's kind by
 * decoding at most its first 511 bytes and searching them for the known identifier strings.
 */
#include "fenwarde/browser/core/documents.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <cstdlib>
#include <stdexcept>

#include "common/atomic_file.h"
#include "fenwarde/kit/property_list.h"
#include "fenwarde/kit/string_helpers.h"

namespace fw {
namespace {

constexpr qint64 kTypeProbeBytes = 511;

// Cutting a file at byte 511 may split a character: an incomplete last sequence is no fault.
QByteArray withoutCutCharacter(QByteArray bytes) {
  // Steps back at most three bytes to find the lead byte of the last sequence, and drops that
  // sequence if it needs more bytes than remain. Example: a text ending E2 82 has lead byte E2
  // (length 3) two bytes back, so both bytes go; a complete last sequence is kept.
  for (int back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const auto c = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((c & 0xC0) != 0x80) {  // the lead byte of the last sequence
      const int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      if (length > back) bytes.chop(back);
      break;
    }
  }
  return bytes;
}

}  // namespace

void writeDocument(const QString& path, const QVariantMap& document) {
  const QByteArray bytes = serializePropertyList(document, PropertyListFormat::Xml, {kFenwardeIdentifierKey});
  sky::WriteFileAtomically(path.toStdString(), std::string_view(bytes.constData(), size_t(bytes.size())));
  setCreator(path, "Fnwd");  // where the file system keeps it
}

QString dateStampNow() {
  const QDateTime now = QDateTime::currentDateTime();
  const int offset = now.offsetFromUtc() / 60;  // [min]
  return now.toString("yyyy-MM-dd HH:mm:ss ") + (offset < 0 ? '-' : '+') +
         QString("%1%2").arg(std::abs(offset) / 60, 2, 10, QChar('0')).arg(std::abs(offset) % 60, 2, 10, QChar('0'));
}

QString fileTypeAtPath(const QString& path) {
  const QFileInfo info(path);
  if (!info.isFile() || info.suffix() != "xml") return {};
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = withoutCutCharacter(file.read(kTypeProbeBytes));
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(bytes);
  // A stateless decoder reports an incomplete final sequence as an error, so the trim above has to
  // come first.
  if (decoder.hasError()) return {};
  // The first identifier found anywhere in the text, in this order, is returned.
  for (const QString& type : {kSnapshotFileType, kCacheFileType, kColorFileType, kPictureArchiveFileType})
    if (text.contains(type)) return type;
  return {};
}

}  // namespace fw
