/*
 * A window that shows the image cache folder's listing as monospaced text with clickable entries.
 * Its toolbar can choose, reveal, refresh and print. cacheListing supplies plain text plus
 * character ranges for links, and cacheFolderDisplayContents inserts the text before marking each
 * range as an anchor whose href is the percent-encoded link value. A click decodes that value and
 * then reveals the folder or file, or posts kLinkClickedNotification with the file's path. The
 * view refreshes on kCacheFolderChangedNotification, which this window itself posts each time it
 * becomes active.
 */
#include "fenwarde/browser/cache/cache_browser_window.h"

#include <QAction>
#include <QEvent>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextBrowser>
#include <QTextCursor>
#include <QToolBar>

#include "fenwarde/browser/cache/cache_listing.h"
#include "fenwarde/kit/app_helpers.h"
#include "fenwarde/kit/user_defaults.h"

namespace fw {
namespace {

// "Courier" 11, or the system's fixed font at that size: the columns must line up.
QFont courier() {
  QFont font("Courier", 11);
  font.setStyleHint(QFont::Monospace);
  // QFontInfo reports the font actually matched; if "Courier" resolves to a proportional face, the
  // system's fixed font is used instead.
  if (QFontInfo(font).fixedPitch()) return font;
  font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSize(11);
  return font;
}

}  // namespace

CacheBrowserWindow::CacheBrowserWindow(ImageCache& cache, DesktopHooks hooks, QWidget* parent)
    : QMainWindow(parent), cache_(cache), hooks_(DesktopHooks::withDefaults(std::move(hooks))), text_(new QTextBrowser) {
  setWindowTitle("Cache Folder Browser");
  // Clicks go to linkClicked instead of the browser navigating to the href.
  text_->setOpenLinks(false);
  text_->setAccessibleName("Cache Folder Contents");
  text_->document()->setDocumentMargin(1);
  setCentralWidget(text_);
  connect(text_, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
    // Decoding the fully encoded form undoes the percent-encoding applied when the anchor was set,
    // giving the original link value back.
    linkClicked(QUrl::fromPercentEncoding(url.toString(QUrl::FullyEncoded).toUtf8()), optionKey());
  });

  QToolBar* toolbar = addToolBar("Cache Folder Browser Window Toolbar");
  toolbar->setObjectName("Cache Folder Browser Window Toolbar");
  toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  const auto item = [&](const QString& label, const QString& tip, auto slot) {
    QAction* action = toolbar->addAction(label, this, slot);
    action->setToolTip(tip);
    return action;
  };
  item("New", "Select/Create New Cache Folder", [this] { cacheFolderChoose(); });
  item("Reveal", "Reveal Cache Folder in Finder", [this] { cacheFolderReveal(); });
  // The expanding spacer pushes Refresh and Print to the far end of the toolbar.
  QWidget* flexible = new QWidget;
  flexible->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  toolbar->addWidget(flexible);
  item("Refresh", "Refresh Cache Folder Browser Display", [this] { cacheFolderDisplayContents(); });
  item("Print", "Print", [this] {
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted) text_->print(&printer);
  });

  // The token is kept in folderChanged_. Qt::AutoConnection calls directly on this window's thread
  // and queues the call from any other thread.
  folderChanged_ = NotificationCenter::defaultCenter().subscribe(
      kCacheFolderChangedNotification, nullptr, [this](const Notification&) {
        // Posted on the main thread only; the text belongs to it.
        QMetaObject::invokeMethod(this, [this] { cacheFolderDisplayContents(); }, Qt::AutoConnection);
      });
  cacheFolderDisplayContents();
}

void CacheBrowserWindow::cacheFolderDisplayContents() {
  const QString folder = cache_.cacheFolderPath();
  const CacheListing listing = cacheListing(folder, cache_.index());
  QTextDocument* document = text_->document();
  // Clearing first makes each refresh replace the whole listing.
  document->clear();
  QTextCharFormat plain;
  plain.setFont(courier());
  plain.setForeground(Qt::black);
  QTextCursor cursor(document);
  QString text = listing.text;
  // Link offsets count characters of listing.text, so a replacement that changed the length would
  // shift every later link.
  text.replace('\r', QChar::ParagraphSeparator);  // one character each: link offsets stay
  cursor.insertText(text, plain);
  for (const CacheListing::Link& link : listing.links) {
    QTextCharFormat linked = plain;
    linked.setAnchor(true);
    // Percent-encoding keeps names containing spaces or '#' intact inside the href.
    linked.setAnchorHref(QString::fromUtf8(QUrl::toPercentEncoding(link.value)));
    linked.setFontUnderline(true);
    // Selecting from start to start + length and then setting the format marks exactly that range
    // as a link.
    cursor.setPosition(int(link.start));
    cursor.setPosition(int(link.start + link.length), QTextCursor::KeepAnchor);
    cursor.setCharFormat(linked);
  }
}

void CacheBrowserWindow::linkClicked(const QString& link, bool option) {
  // The folder link reveals the cache folder itself; every other link is a path relative to that
  // folder.
  if (link == kCacheFolderLink) return cacheFolderReveal();
  const QString path = QDir(cache_.cacheFolderPath()).filePath(link);
  // With the option flag set, the file is revealed on the desktop and no notification is posted.
  if (option) return hooks_.revealPath(path);
  NotificationCenter::defaultCenter().postNotificationName(kLinkClickedNotification, &cache_, QVariantMap{{"Path", path}});
}

void CacheBrowserWindow::cacheFolderReveal() { hooks_.revealPath(cache_.cacheFolderPath()); }

void CacheBrowserWindow::cacheFolderChoose() {
  const QString folder = QFileDialog::getExistingDirectory(this, "Choose", cache_.cacheFolderPath());
  if (!folder.isEmpty()) setCacheFolder(folder);
}

void CacheBrowserWindow::setCacheFolder(const QString& folder) {
  cache_.changeFolder(folder);
  // The new folder is written to the standard user defaults at once.
  cache_.settings().save(UserDefaults::standardUserDefaults());
}

void CacheBrowserWindow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange) {
    const bool key = isActiveWindow();
    // Becoming active posts the folder-changed notification, and this window's own subscription
    // then refreshes the listing.
    if (key) NotificationCenter::defaultCenter().postNotificationName(kCacheFolderChangedNotification, &cache_);
    // When active, the text also allows mouse selection and keyboard link access; when inactive,
    // it only takes mouse clicks on links.
    text_->setTextInteractionFlags(key ? Qt::TextBrowserInteraction : Qt::LinksAccessibleByMouse);
  }
  QMainWindow::changeEvent(event);
}

}  // namespace fw
