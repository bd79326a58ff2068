/*
 * Builds the preferences window: three pages sit in a tab widget with its tab bar hidden, and a
 * toolbar of checkable actions in one action group switches between them, each action holding its
 * page index as data. Every click goes through toolbarItemClicked, which selects the page and sets
 * the window height by subtracting that page's depthLoss from the frame height captured once at
 * construction. applicationDidFinishLaunching selects the cache page and checks its button.
 * colorSkinPanelShouldShow is a separate open-panel filter.
 */
#include "fenwarde/browser/preferences/preferences_window.h"

#include <QAction>
#include <QActionGroup>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>

#include "fenwarde/browser/core/documents.h"
#include "fenwarde/kit/string_helpers.h"
#include "fenwarde/kit/widgets/window_frames.h"

namespace fw {
namespace {

// One toolbar button; depthLoss is subtracted from the natural frame height, so a natural height
// of 400 gives 390 for the cache page, 325 for miscellaneous and 330 for the colour skin.
struct PageButton {
  const char* identifier;
  const char* label;
  const char* toolTip;
  int depthLoss;  // [pt] below the natural height
};
// By page index (the tag); the toolbar shows them in the order cache, colours, miscellaneous.
const PageButton kButtons[] = {
    {"cache identifier", "Cache Folder", "Cache Folder Preferences", 10},
    {"appearance identifier", "Miscellaneous", "Miscellaneous Preferences", 75},
    {"colors identifier", "Color Skin", "Color Skin Preferences", 70},
};
// Maps toolbar position to tag: the second button shows page 2 (Color Skin) and the third shows
// page 1 (Miscellaneous).
const int kToolbarOrder[] = {0, 2, 1};

}  // namespace

PreferencesWindow::PreferencesWindow(QWidget* cachePage, QWidget* miscellaneousPage, QWidget* colorSkinPage,
                                     QWidget* parent)
    : QMainWindow(parent), tabs_(new QTabWidget), items_(new QActionGroup(this)) {
  setWindowTitle("Preferences");
  tabs_->tabBar()->hide();
  QWidget* pages[] = {cachePage, miscellaneousPage, colorSkinPage};
  // A null page is replaced by an empty widget so that tab indexes keep matching the tags 0 to 2.
  for (int i = 0; i < 3; ++i) tabs_->addTab(pages[i] ? pages[i] : new QWidget, kButtons[i].label);
  setCentralWidget(tabs_);
  // An explicit minimum takes precedence over the tab widget's size hint, which would follow its
  // largest page and block the smaller heights.
  tabs_->setMinimumSize(1, 1);  // the shorter pages crop the window's natural layout

  QToolBar* toolbar = addToolBar("Preferences Window Toolbar");
  toolbar->setObjectName("Preferences Window Toolbar");
  toolbar->setMovable(false);
  toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  for (int tag : kToolbarOrder) {
    // Each action captures its tag, and a click calls toolbarItemClicked with animation on.
    QAction* item = toolbar->addAction(kButtons[tag].label, this, [this, tag] { toolbarItemClicked(tag); });
    item->setObjectName(kButtons[tag].identifier);
    item->setToolTip(kButtons[tag].toolTip);
    // The stored tag is how applicationDidFinishLaunching finds the cache button among the group's
    // actions.
    item->setData(tag);
    item->setCheckable(true);
    items_->addAction(item);
  }
  resize(sizeHint());
  // Captured once, after sizing to the hint. Every later height is computed from it, so clicks
  // never compound: clicking the colour skin twice leaves natural - 70 both times.
  naturalFrame_ = frameGeometry();
}

void PreferencesWindow::toolbarItemClicked(int tag, bool animate) {
  // A tag outside 0 to 2 leaves the current page as it is and restores the full natural height.
  const bool known = tag >= 0 && tag < 3;
  if (known) tabs_->setCurrentIndex(tag);
  changeWindowDepth(this, naturalFrame_.height() - (known ? kButtons[tag].depthLoss : 0), animate);
}

void PreferencesWindow::applicationDidFinishLaunching() {
  toolbarItemClicked(kCacheFolderPage);
  // Checking the action here does not emit triggered, so the click handler does not run a second
  // time; the group unchecks any other button.
  for (QAction* item : items_->actions())
    if (item->data().toInt() == kCacheFolderPage) item->setChecked(true);
}

int PreferencesWindow::currentPage() const { return tabs_->currentIndex(); }

QString PreferencesWindow::selectedItemIdentifier() const {
  // Empty while no button is checked, as before applicationDidFinishLaunching or the first click.
  return items_->checkedAction() ? items_->checkedAction()->objectName() : QString();
}

void PreferencesWindow::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  if (isVisible()) snapToScreenWithTolerance(this, 8);
}

bool colorSkinPanelShouldShow(const QString& path) {
  // Folders pass so the user can browse into them. Of the document types only colour skins pass;
  // the test rejects snapshots, cache entries, picture archives and a plain file.
  return isDirectoryPath(path) || fileTypeAtPath(path) == kColorFileType;
}

}  // namespace fw
