#pragma once
// The browser's documents: XML property lists whose top-level dictionary carries the identifier
// of their kind first, so that the kind can be told from the first 511 bytes without parsing.
#include <QString>
#include <QVariantMap>

namespace fw {

inline const QString kFenwardeIdentifierKey = "Fenwarde Identifier";
inline const QString kSnapshotFileType = "Fenwarde Snapshot File";
inline const QString kCacheFileType = "Fenwarde Cache File";
inline const QString kColorFileType = "Fenwarde Color File";
inline const QString kPictureArchiveFileType = "Fenwarde Picture Archive File";

// Writes `document` atomically as an XML property list, the identifier first and the other keys
// ascending, then marks the file with the creator code "Fnwd". Throws std::runtime_error when it
// cannot be written; the file at `path` then stays as it was.
void writeDocument(const QString& path, const QVariantMap& document);

// The "Date Stamp" of a document written now: local time as "2007-05-01 21:30:00 +0200".
QString dateStampNow();

// The identifier value found in the first 511 bytes of an "xml" file; a null string for none
// (no file, another extension, unreadable, not UTF-8, no identifier).
QString fileTypeAtPath(const QString& path);

}  // namespace fw
