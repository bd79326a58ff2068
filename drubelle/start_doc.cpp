/*
 * Resolves the name in the current folder and hands its absolute path to a detached xdg-open. A
 * missing file or a failed start both throw error 53.
 */
#include "drubelle/start_doc.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include "drubelle/viewer_error.h"

namespace drubelle {

void StartDoc(const QString& doc_name) {
  QFileInfo doc(QDir::current(), doc_name);
  if (!doc.isFile()) throw FileNotFound();
  if (!QProcess::startDetached(QStringLiteral("xdg-open"), {doc.absoluteFilePath()}))
    throw FileNotFound();
}

}  // namespace drubelle
