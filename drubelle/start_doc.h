#pragma once
// Opening a document with the desktop's handler, as the shell's "open" verb would.
#include <QString>

namespace drubelle {

// Opens `doc_name` of the current folder through xdg-open, started without a shell. Throws
// ViewerError 53 "File not found" when the file is missing or xdg-open cannot be started.
void StartDoc(const QString& doc_name);

}  // namespace drubelle
