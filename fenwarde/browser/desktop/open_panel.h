#pragma once
// The open panel for the browser's documents: "xml" files that a filter accepts, and folders.
#include <QString>
#include <functional>

class QWidget;

namespace fw {

// Runs the panel modally; the chosen file, or an empty string for Cancel. `shouldShow` decides
// for each file and folder shown.
QString runDocumentOpenPanel(QWidget* parent, const std::function<bool(const QString& path)>& shouldShow);

}  // namespace fw
