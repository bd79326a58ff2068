/*
 * Carries out the main window's snapshot actions through BrowserHost: saving, opening by file
 * type, adding the shown image to the cache, and extracting the image's original bytes. Saving and
 * opening take what they need on the main thread, do the file work in a spawned worker, and return
 * through the worker's caller proxy to touch the host. The host stays busy from the request to
 * that return. askAddAgain and chooseSavePath are public function members that get message-box and
 * file-dialog defaults here, so callers such as tests can replace them. Write failures reach the
 * user through the desktop hooks' informUser.
 */
#include "fenwarde/browser/snapshot/snapshot_controller.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include "common/atomic_file.h"
#include "fenwarde/browser/desktop/open_panel.h"
#include "fenwarde/browser/core/catalogue.h"
#include "fenwarde/browser/core/documents.h"
#include "fenwarde/browser/snapshot/snapshot_document.h"
#include "fenwarde/kit/image.h"
#include "fenwarde/kit/notification_center.h"
#include "fenwarde/kit/param_dict.h"
#include "fenwarde/kit/string_helpers.h"
#include "fenwarde/kit/worker_thread.h"

namespace fw {

SnapshotController::SnapshotController(BrowserHost& host, ImageCache& cache, DesktopHooks hooks, QObject* parent)
    : QObject(parent), host_(host), cache_(cache), hooks_(DesktopHooks::withDefaults(std::move(hooks))) {
  askAddAgain = [this](const QString& match) {
    QMessageBox box(QMessageBox::Warning, "Fenwarde",
                    QString("There is an existing cache file:\r\"%1\"\r which matches this data (see notes below).")
                        .arg(QFileInfo(match).fileName()),
                    QMessageBox::NoButton, host_.mainWindow());
    box.setInformativeText(
        QString("The file found in the cache matches this data according to the criteria set in the preferences "
                "which means the DSS image has the same center within the prescribed tolerance but with optional "
                "checks on the image size and survey type.\r\rBoth 'Add Anyway' and 'Replace' save the \"%1\" "
                "data to the cache under a unique name.  In addition, 'Replace' moves the existing cache file to "
                "the trash.")
            .arg(prettify(host_.params().value("Name").toString())));
    QPushButton* dontAdd = box.addButton("Don't Add", QMessageBox::RejectRole);
    QPushButton* replace = box.addButton("Replace", QMessageBox::DestructiveRole);
    box.addButton("Add Anyway", QMessageBox::AcceptRole);
    // "Don't Add" is the default, so pressing Return keeps the cache unchanged.
    box.setDefaultButton(dontAdd);
    box.exec();
    return box.clickedButton() == dontAdd ? AddAgain::DontAdd
           : box.clickedButton() == replace ? AddAgain::Replace
                                            : AddAgain::AddAnyway;
  };
  // The suggested name joins the default name and the extension, so "M031" and "xml" give
  // "M031.xml" with the filter "*.xml". An empty result means Cancel.
  chooseSavePath = [this](const QString& defaultName, const QString& extension) {
    return QFileDialog::getSaveFileName(host_.mainWindow(), {}, defaultName + "." + extension,
                                        QString("*.%1").arg(extension));
  };
}

bool SnapshotController::panelShouldShow(const QString& path) {
  // Folders pass so the panel can browse. Colour skins and picture archives are left out here even
  // though openPath accepts them.
  if (isDirectoryPath(path)) return true;
  const QString type = fileTypeAtPath(path);
  return type == kSnapshotFileType || type == kCacheFileType;
}

void SnapshotController::reportFailedWrite(const QString& path, const QString& why) {
  // Only the file name is shown, for example "x.gif" could not be saved (reason).
  hooks_.informUser(QString("\"%1\" could not be saved (%2)").arg(QFileInfo(path).fileName(), why));
}

void SnapshotController::saveSnapshot() {
  // Without a shown image there is nothing to save, so no panel opens.
  if (!host_.imageLoaded()) return;
  const QString path = chooseSavePath(host_.params().value("Name").toString(), "xml");
  if (!path.isEmpty()) saveSnapshotToPath(path);
}

void SnapshotController::saveSnapshotToPath(const QString& path) {
  // The copy of the parameters is taken here, on the main thread; the worker encodes and writes.
  host_.synchParamsToInterface();
  const QVariantMap params = host_.params();
  const CacheSettings settings = cache_.settings();
  host_.setBusy(true);
  // The lambda holds its own copies of params and settings, so later edits on the main thread
  // don't reach the worker. snapshotDocument throws when the image cannot be encoded, and that
  // message becomes the reported error.
  spawnThread(this, {}, [this, path, params, settings](WorkerArguments& args) {
    QString error;
    try {
      writeDocument(path, snapshotDocument(params, settings));
    } catch (const std::exception& e) {
      error = QString::fromLocal8Bit(e.what());
    }
    args.callerProxy().call([&] {
      host_.setBusy(false);
      // Busy is cleared whether or not the write failed; only a failure produces a message.
      if (!error.isEmpty()) reportFailedWrite(path, error);
    });
  });
}

void SnapshotController::openSnapshot() {
  const QString path = runDocumentOpenPanel(host_.mainWindow(), panelShouldShow);
  if (!path.isEmpty()) openPath(path);
}

void SnapshotController::openPath(const QString& path) {
  // The type comes from the file's contents. Skins and picture archives go straight to their
  // owners with no worker and no busy state.
  const QString type = fileTypeAtPath(path);
  if (type == kPictureArchiveFileType) return host_.openPictureArchivePath(path);
  if (type == kColorFileType) return host_.openColorSkinPath(path);
  // Any other type, including unreadable files, is ignored silently and leaves the full-open
  // switch untouched.
  if (type != kSnapshotFileType && type != kCacheFileType) return;
  // The switch is read and cleared here: a full open applies once, to this file.
  const bool fullOpen = host_.fullOpen();
  host_.setFullOpen(false);
  // Busy from the request to the worker's end, whether the file was applied or not.
  host_.setBusy(true);
  spawnThread(this, {}, [this, path, type, fullOpen](WorkerArguments& args) {
    // Empty when the file cannot be read, is not a dictionary, or its identifier differs from the
    // type found at line start.
    const QVariantMap document = readDocumentOfType(path, type);
    args.callerProxy().call([&] {
      // An empty document applies nothing, but busy is still cleared.
      if (!document.isEmpty()) applyDocument(path, document, fullOpen);
      host_.setBusy(false);
    });
  });
}

void SnapshotController::applyDocument(const QString& path, const QVariantMap& document, bool fullOpen) {
  // Syncing first means the merge starts from the controls' current values. Keys absent from the
  // document keep those values.
  host_.synchParamsToInterface();
  QVariantMap& params = host_.params();
  // Without a full open the colour-skin and preference keys are dropped, so the window's current
  // colours and preferences survive.
  const QVariantMap entries = entriesToApply(document, fullOpen);
  for (auto it = entries.begin(); it != entries.end(); ++it) params.insert(it.key(), it.value());
  ParamDict view(params);
  // When the document has a decodable DSS coordinate, Name becomes the catalogue's name at that
  // point; the test's M31 coordinate gives "M031". Otherwise the document's Name stays.
  if (const auto archived = view.parameterForKey(kDssCoordKey))
    if (const auto centre = NGCCoord::fromArchived(*archived))
      params.insert("Name", NGCCatalog::shared().findObjectNameAtCoord(*centre));
  // The plate solution is replaced from the merged params; its return value is not checked.
  host_.loadWorldCoorData(params.value(kDssWorldCoorKey).toByteArray());
  // Pushes the merged params back into the controls and saves the settings.
  host_.synchInterfaceToParams();
  // A snapshot keeps the survey's own bytes: shown again, they give the same picture and stay
  // exact through later saves; the re-encoded copy (all a cache entry has) serves otherwise.
  const QByteArray original = document.value("Image Data").toByteArray();
  // The re-encoded bitmap is used when there are no original bytes or the host rejects them.
  if (original.isEmpty() || !host_.loadBitmapImageRepData(original))
    host_.loadBitmapImageRepData(document.value(kBitmapDataKey).toByteArray());
  NotificationCenter::defaultCenter().postNotificationName(kPathOpenedNotification, this, QVariantMap{{"Path", path}});
}

void SnapshotController::addToCache() {
  if (!host_.imageLoaded()) return;
  const QVariantMap request = host_.params();
  // An empty path means no entry matches, and the image is stored without asking.
  const QString match = cache_.scanCacheForMatch(request);
  const AddAgain answer = match.isEmpty() ? AddAgain::AddAnyway : askAddAgain(match);
  if (answer == AddAgain::DontAdd) return;
  // The old entry goes only once the new one is safely stored.
  if (!cache_.store(request).path.isEmpty() && answer == AddAgain::Replace) cache_.trashEntry(match);
}

void SnapshotController::extractImage() {
  if (!host_.imageLoaded()) return;
  const QByteArray data = host_.params().value("Image Data").toByteArray();
  // The format is read from the bytes themselves; a GIF gives the extension "gif", and an
  // unrecognised format falls back to "jpeg".
  const auto format = formatOfData(data);
  const QString path = chooseSavePath(host_.params().value("Name").toString(),
                                      format ? fileExtensionForFormat(*format) : "jpeg");
  if (!path.isEmpty()) extractImageToPath(path);
}

bool SnapshotController::extractImageToPath(const QString& path) {
  const QByteArray data = host_.params().value("Image Data").toByteArray();
  try {
    // Writes the survey's bytes unchanged. Any exception, such as a missing folder, is reported
    // and gives false.
    sky::WriteFileAtomically(path.toStdString(), std::string_view(data.constData(), size_t(data.size())));
    return true;
  } catch (const std::exception& e) {
    reportFailedWrite(path, QString::fromLocal8Bit(e.what()));
    return false;
  }
}

}  // namespace fw
