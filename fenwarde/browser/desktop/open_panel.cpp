/*
 * Runs a modal Qt file panel for picking one existing .xml document. A proxy model between the
 * file system and the views hides the files the caller's predicate rejects but keeps every folder,
 * so the user can still move through folders. The chosen path is tested once more before return; a
 * cancel or a rejected choice gives a null string.
 */
#include "fenwarde/browser/desktop/open_panel.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QSortFilterProxyModel>

namespace fw {
namespace {

class DocumentFilter : public QSortFilterProxyModel {
 public:
  explicit DocumentFilter(std::function<bool(const QString&)> shouldShow) : shouldShow_(std::move(shouldShow)) {}

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    // Any model other than the file system model lets every row through.
    if (!files) return true;
    const QModelIndex index = files->index(row, 0, parent);
    // Folders always pass so they stay open to navigation.
    return files->isDir(index) || shouldShow_(files->filePath(index));
  }

 private:
  std::function<bool(const QString&)> shouldShow_;
};

}  // namespace

QString runDocumentOpenPanel(QWidget* parent, const std::function<bool(const QString&)>& shouldShow) {
  QFileDialog panel(parent);
  panel.setFileMode(QFileDialog::ExistingFile);
  panel.setOption(QFileDialog::DontUseNativeDialog);  // the filter needs Qt's own panel
  panel.setNameFilter("*.xml");
  panel.setProxyModel(new DocumentFilter(shouldShow));
  if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) return {};
  const QString chosen = panel.selectedFiles().first();
  // Tested again, so a rejected name typed into the panel still gives a null string.
  return shouldShow(chosen) ? chosen : QString();
}

}  // namespace fw
