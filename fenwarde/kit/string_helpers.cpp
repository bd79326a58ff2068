/*
 * Thin wrappers over QString, QFile and QFileInfo for string tests, the application data path, a
 * creator code kept in an extended attribute, and moving files to the trash.
 */
#include "fenwarde/kit/string_helpers.h"

#include <sys/xattr.h>

#include <QFile>
#include <QFileInfo>

#include "common/folders.h"

namespace fw {

bool isEmptyString(const QString& s) { return s.isEmpty(); }
bool containsString(const QString& s, const QString& other) { return s.contains(other); }
bool startsWithString(const QString& s, const QString& prefix) {
  // A match anywhere other than position 0 gives false.
  return !prefix.isEmpty() && s.indexOf(prefix) == 0;
}

QString compressSpaces(const QString& text) {
  QString out = text;
  while (out.contains("  ")) out.replace("  ", " ");
  return out;
}

QString appSupportPath() {
  return QString::fromStdString((sky::UserDataFolder() / "Fenwarde").string());
}

bool asFilePathExists(const QString& path) { return QFileInfo::exists(path); }
bool isDirectoryPath(const QString& path) { return QFileInfo(path).isDir(); }

bool setCreator(const QString& path, const QString& code) {
  const QByteArray value = code.toLatin1();
  // The Latin-1 form must be exactly four bytes; "ABC" or "ABCDE" returns false without touching
  // the file.
  if (value.size() != 4) return false;
  // setxattr returns 0 on success; flag 0 creates the attribute or replaces an existing one.
  return setxattr(QFile::encodeName(path).constData(), "user.fenwarde.creator", value.constData(),
                  size_t(value.size()), 0) == 0;
}

bool moveFileToTrash(const QString& path) { return QFile::moveToTrash(path); }

}  // namespace fw
