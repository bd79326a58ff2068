#pragma once
// String tests and file-path operations: the application-support folder, creator codes, the
// desktop's trash.
#include <QString>

namespace fw {

bool isEmptyString(const QString& s);  // true only for ""
bool containsString(const QString& s, const QString& other);
bool startsWithString(const QString& s, const QString& prefix);  // an empty prefix gives false
QString compressSpaces(const QString& text);  // every run of blanks becomes one blank

// UserDataFolder()/Fenwarde; not created here.
QString appSupportPath();
bool asFilePathExists(const QString& path);
bool isDirectoryPath(const QString& path);
// The four-character creator code in the extended attribute "user.fenwarde.creator"; false
// where the file system refuses it.
bool setCreator(const QString& path, const QString& code);
// Moves the file or folder to the desktop's trash; true when it went there.
bool moveFileToTrash(const QString& path);

}  // namespace fw
