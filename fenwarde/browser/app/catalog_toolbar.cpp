// The main toolbar: its items, validation and customisation (saved under "Main Window
// Toolbar"), the drawer and toolbar toggles, and printing.
#include <QColorDialog>
#include <QDialog>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPrintDialog>
#include <QPrinter>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "fenwarde/browser/app/catalog_window.h"
#include "fenwarde/kit/user_defaults.h"

namespace fw {
namespace {

// Identifiers without a QAction in toolbarItems_; rebuildToolbar builds each of these as a
// separator, spacer or fresh action every time.
const QString kFlexibleSpace = "NSToolbarFlexibleSpaceItem", kSpace = "NSToolbarSpaceItem",
              kSeparator = "NSToolbarSeparatorItem", kPrint = "NSToolbarPrintItem",
              kShowColors = "NSToolbarShowColorsItem", kCustomize = "NSToolbarCustomizeToolbarItem";
// Keys inside the map saved under kToolbarKey: the ordered identifier list and whether the toolbar
// is visible.
const QString kIdentifiersKey = "TB Item Identifiers", kShownKey = "TB Is Shown";

// Labels for the fixed identifiers in the customize list; any unmatched identifier falls through
// to "Customize".
QString platformLabel(const QString& identifier) {
  if (identifier == kFlexibleSpace) return "Flexible Space";
  if (identifier == kSpace) return "Space";
  if (identifier == kSeparator) return "Separator";
  if (identifier == kPrint) return "Print";
  if (identifier == kShowColors) return "Colors";
  return "Customize";
}

// The toolbar's images by their names, from the desktop theme or the style's own set.
QIcon toolbarIcon(const QString& image, const QStyle* style) {
  struct Artwork {
    const char* image;
    const char* theme;
    QStyle::StandardPixmap fallback;
  };
  static const Artwork artwork[] = {
      {"zoomInToolbar", "zoom-in", QStyle::SP_ArrowUp},
      {"zoomOutToolbar", "zoom-out", QStyle::SP_ArrowDown},
      {"actualSizeToolbar", "zoom-original", QStyle::SP_ComputerIcon},
      {"zoomToFitToolbar", "zoom-fit-best", QStyle::SP_TitleBarMaxButton},
      {"hidedrawer", "view-right-close", QStyle::SP_TitleBarShadeButton},
      {"revealCache", "folder-open", QStyle::SP_DirOpenIcon},
      {"pref_general", "preferences-system", QStyle::SP_FileDialogDetailedView},
      {"terminal", "folder-pictures", QStyle::SP_DirIcon},
      {"imageCapture", "document-save-as", QStyle::SP_DialogSaveButton},
      {"Add", "list-add", QStyle::SP_FileDialogNewFolder},
      {"StatusIcon", "dialog-information", QStyle::SP_MessageBoxInformation},
  };
  for (const Artwork& a : artwork)
    if (image == a.image) return QIcon::fromTheme(a.theme, style->standardIcon(a.fallback));
  return {};
}

}  // namespace

// The layout used when nothing is saved, and by the customize dialog's "Default Set" button.
const QStringList& NGCCatalogWindow::toolbarDefaultItemIdentifiers() {
  static const QStringList items = {"tool identifier", "radec identifier", "toggleInfo identifier",
                                    "checkboxView identifier", "addToCache identifier", "zoom identifier",
                                    "zoomIn identifier", "zoomOut identifier", "zoomToFit identifier",
                                    "zoomActualSize identifier", "drawer identifier", "saveView identifier",
                                    "preferences identifier", kPrint, kCustomize};
  return items;
}

// Saved or chosen identifiers are filtered against this list. It also sets the order in which
// unchecked entries follow the shown ones in the customize dialog.
const QStringList& NGCCatalogWindow::toolbarAllowedItemIdentifiers() {
  static const QStringList items = {"zoom identifier", "tool identifier", "radec identifier",
                                    "checkboxView identifier", "zoomIn identifier", "zoomOut identifier",
                                    "zoomActualSize identifier", "zoomToFit identifier", "drawer identifier",
                                    "reveal cache identifier", "preferences identifier", "cacheBrowser identifier",
                                    "saveView identifier", "addToCache identifier", "toggleInfo identifier",
                                    kFlexibleSpace, kSpace, kSeparator, kPrint, kShowColors, kCustomize};
  return items;
}

void NGCCatalogWindow::addToolbarItem(const QString& identifier, const QString& label, const QString& toolTip,
                                      const QString& image, std::function<void()> action) {
  auto* item = new QAction(toolbarIcon(image, style()), label, this);
  // The identifier is kept as the object name as well as the map key.
  item->setObjectName(identifier);
  item->setToolTip(toolTip);
  // An empty action is left unconnected, since triggering an empty std::function would throw.
  if (action) connect(item, &QAction::triggered, this, [action] { action(); });
  toolbarItems_[identifier] = item;
}

void NGCCatalogWindow::addCustomToolbarItem(const QString& identifier, const QString& label, const QString& toolTip,
                                            QWidget* view) {
  // A widget action hosts an existing view, so the toolbar shows that view itself instead of a
  // button.
  auto* item = new QWidgetAction(this);
  item->setObjectName(identifier);
  item->setText(label);
  item->setToolTip(toolTip);
  view->setToolTip(toolTip);
  view->setAccessibleName(label);
  item->setDefaultWidget(view);
  toolbarItems_[identifier] = item;
}

void NGCCatalogWindow::setupToolbar() {
  addCustomToolbarItem("zoom identifier", "Image Zoom", "Image Zoom Percentage", zoomView);
  addCustomToolbarItem("tool identifier", "Tool Mode", "Tool Mode Selection", toolView);
  addCustomToolbarItem("radec identifier", "RA Dec Coordinates", "RA Dec Coordinates", radecView);
  addCustomToolbarItem("checkboxView identifier", "Image Overlays/Options", "Overlays/Options for the DSS Image",
                       checkboxView);
  addToolbarItem("zoomIn identifier", "Zoom In", "Zoom In Image", "zoomInToolbar", [this] { imageView_->zoomUsingCode(-1); });
  addToolbarItem("zoomOut identifier", "Zoom Out", "Zoom Out Image", "zoomOutToolbar",
                 [this] { imageView_->zoomUsingCode(-2); });
  addToolbarItem("zoomActualSize identifier", "Actual Size", "Zoom to Actual Size", "actualSizeToolbar",
                 [this] { imageView_->zoomUsingCode(-3); });
  addToolbarItem("zoomToFit identifier", "Zoom To Fit", "Zoom To Fit View", "zoomToFitToolbar",
                 [this] { imageView_->zoomUsingCode(-4); });
  addToolbarItem("drawer identifier", "Drawer", "Open/close Drawer", "hidedrawer", [this] { showHideDrawer(); });
  // These three items are given an empty action, so addToolbarItem connects nothing to them.
  addToolbarItem("reveal cache identifier", "Reveal", "Reveal Cache Folder in Finder", "revealCache", {});
  addToolbarItem("preferences identifier", "Preferences", "Show Preferences Window", "pref_general", {});
  addToolbarItem("cacheBrowser identifier", "Cache", "Show Cache Browser Window", "terminal", {});
  addToolbarItem("saveView identifier", "Save View", "Save View as an Image File", "imageCapture",
                 [this] { imageView_->saveViewAs(); });
  addToolbarItem("addToCache identifier", "Add", "Add Current Download to Cache Folder", "Add",
                 [this] { snapshots_->addToCache(); });
  addToolbarItem("toggleInfo identifier", "Show", "Show/Hide Info on Current DSS Image", "StatusIcon",
                 [this] { getInfoShowHide(); });

  toolbar_ = new QToolBar("Main Window Toolbar", this);
  // The same key names the toolbar and the user-defaults entry that stores its layout.
  toolbar_->setObjectName(kToolbarKey);
  toolbar_->setAccessibleName("Toolbar");
  toolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  toolbar_->setMovable(false);
  addToolBar(Qt::TopToolBarArea, toolbar_);

  // Saved identifiers that are no longer allowed are dropped.
  const QVariantMap saved = defaults_.objectForKey(kToolbarKey).toMap();
  QStringList identifiers;
  for (const QVariant& v : saved.value(kIdentifiersKey).toList())
    if (toolbarAllowedItemIdentifiers().contains(v.toString())) identifiers << v.toString();
  // A saved list is used even when filtering leaves it empty, which gives an empty toolbar; only a
  // missing key brings back the defaults.
  toolbarIdentifiers_ = saved.contains(kIdentifiersKey) ? identifiers : toolbarDefaultItemIdentifiers();
  rebuildToolbar();
  // The toolbar is visible unless a saved map says otherwise.
  toolbar_->setVisible(saved.value(kShownKey, true).toBool());
  validateToolbarItems();
}

// Returns nullptr for the fixed identifiers, which rebuildToolbar then handles by name.
QAction* NGCCatalogWindow::toolbarItem(const QString& identifier) const {
  auto found = toolbarItems_.find(identifier);
  return found == toolbarItems_.end() ? nullptr : found->second;
}

// Re-adds items in toolbarIdentifiers_ order after clearing; an identifier that is neither a
// stored item nor a fixed one is skipped.
void NGCCatalogWindow::rebuildToolbar() {
  toolbar_->clear();
  for (const QString& identifier : toolbarIdentifiers_) {
    if (QAction* item = toolbarItem(identifier)) {
      toolbar_->addAction(item);
    } else if (identifier == kSeparator) {
      toolbar_->addSeparator();
    } else if (identifier == kFlexibleSpace || identifier == kSpace) {
      auto* space = new QWidget;
      // A plain Space is a fixed 16-pixel gap, while a Flexible Space expands to take the spare
      // width.
      space->setSizePolicy(identifier == kSpace ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Preferred);
      space->setFixedWidth(identifier == kSpace ? 16 : QWIDGETSIZE_MAX);
      toolbar_->addWidget(space);
    } else if (identifier == kPrint) {
      // Print, Colors and Customize are created here and never stored in toolbarItems_, so
      // validateToolbarItems leaves them enabled.
      toolbar_->addAction(style()->standardIcon(QStyle::SP_FileIcon), "Print", this, [this] { printDocument(); });
    } else if (identifier == kShowColors) {
      toolbar_->addAction(style()->standardIcon(QStyle::SP_DesktopIcon), "Colors", this,
                          [this] { QColorDialog::getColor(Qt::white, this, "Colors", QColorDialog::ShowAlphaChannel); });
    } else if (identifier == kCustomize) {
      toolbar_->addAction(style()->standardIcon(QStyle::SP_FileDialogDetailedView), "Customize", this,
                          [this] { customizeToolbar(); });
    }
  }
}

// Filters, rebuilds and validates, then saves the list with the current visibility.
// isVisibleTo(this) reports the toolbar's own state even while the window is hidden.
void NGCCatalogWindow::setToolbarItemIdentifiers(const QStringList& identifiers) {
  toolbarIdentifiers_.clear();
  for (const QString& identifier : identifiers)
    if (toolbarAllowedItemIdentifiers().contains(identifier)) toolbarIdentifiers_ << identifier;
  rebuildToolbar();
  validateToolbarItems();
  defaults_.setObject(QVariantMap{{kIdentifiersKey, toolbarIdentifiers_}, {kShownKey, toolbar_->isVisibleTo(this)}},
                      kToolbarKey);
  defaults_.synchronize();
}

// Items are matched by identifier prefix: saveView, toggleInfo and addToCache depend on a loaded
// image, and every other stored item is enabled.
void NGCCatalogWindow::validateToolbarItems() {
  for (auto& [identifier, item] : toolbarItems_) {
    if (identifier.startsWith("save")) {
      item->setEnabled(imageLoaded_);
    } else if (identifier.startsWith("toggleInfo identifier")) {
      item->setText(getInfoPanel->isVisible() ? "Hide" : "Show");
      item->setEnabled(imageLoaded_);
    } else if (identifier.startsWith("add")) {
      // "Again" shows when the cache already holds an image matching the current parameters, so an
      // add would repeat it.
      const bool again = imageLoaded_ && !cache().scanCacheForMatch(params_).isEmpty();
      item->setText(again ? "Again" : "Add");
      item->setEnabled(imageLoaded_);
    } else {
      item->setEnabled(true);
    }
  }
}

// Every allowed identifier is listed, with the current ones first and checked and the rest
// unchecked after them. Rows can be dragged or moved with the buttons, and OK applies the checked
// rows in list order.
void NGCCatalogWindow::customizeToolbar() {
  auto* dialog = new QDialog(this);
  dialog->setWindowTitle("Customize Toolbar");
  dialog->setAccessibleName("Customize Toolbar");
  // Because of this attribute, the dialog deletes itself once closed, whether by OK or Cancel.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(dialog);
  auto* list = new QListWidget;
  list->setAccessibleName("Toolbar Items");
  list->setDragDropMode(QAbstractItemView::InternalMove);
  auto fill = [this, list](const QStringList& shown) {
    list->clear();
    QStringList order = shown;
    for (const QString& identifier : toolbarAllowedItemIdentifiers())
      if (!order.contains(identifier)) order << identifier;
    for (const QString& identifier : order) {
      const QAction* item = toolbarItem(identifier);
      // Stored items show their action text, and the fixed identifiers get platformLabel names.
      auto* entry = new QListWidgetItem(item ? item->text() : platformLabel(identifier));
      entry->setData(Qt::UserRole, identifier);
      entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
      entry->setCheckState(shown.contains(identifier) ? Qt::Checked : Qt::Unchecked);
      list->addItem(entry);
    }
  };
  fill(toolbarIdentifiers_);
  auto move = [list](int delta) {
    const int r = list->currentRow();
    // Moves that would leave the list, such as Up on row 0 or any move with no row selected, do
    // nothing.
    if (r < 0 || r + delta < 0 || r + delta >= list->count()) return;
    QListWidgetItem* entry = list->takeItem(r);
    list->insertItem(r + delta, entry);
    list->setCurrentRow(r + delta);
  };
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  QPushButton* up = buttons->addButton("Move Up", QDialogButtonBox::ActionRole);
  QPushButton* down = buttons->addButton("Move Down", QDialogButtonBox::ActionRole);
  QPushButton* defaults = buttons->addButton("Default Set", QDialogButtonBox::ResetRole);
  connect(up, &QPushButton::clicked, dialog, [move] { move(-1); });
  connect(down, &QPushButton::clicked, dialog, [move] { move(1); });
  // Resets the order and checks to the default set without applying them; OK is still needed.
  connect(defaults, &QPushButton::clicked, dialog, [fill] { fill(toolbarDefaultItemIdentifiers()); });
  connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  connect(buttons, &QDialogButtonBox::accepted, dialog, [this, dialog, list] {
    QStringList chosen;
    for (int r = 0; r < list->count(); ++r)
      if (list->item(r)->checkState() == Qt::Checked) chosen << list->item(r)->data(Qt::UserRole).toString();
    setToolbarItemIdentifiers(chosen);
    dialog->accept();
  });
  layout->addWidget(list);
  layout->addWidget(buttons);
  dialog->resize(360, 520);
  // open() shows the dialog window-modally and returns at once; the result arrives through the
  // button connections.
  dialog->open();
}

void NGCCatalogWindow::showHideToolbar() {
  toolbar_->setVisible(!toolbar_->isVisible());
  // Stores the new visibility together with the current identifiers, so the saved layout is kept.
  defaults_.setObject(QVariantMap{{kIdentifiersKey, toolbarIdentifiers_}, {kShownKey, toolbar_->isVisible()}},
                      kToolbarKey);
}

void NGCCatalogWindow::showHideDrawer() { drawer->setVisible(!drawer->isVisible()); }

void NGCCatalogWindow::showHideDrawerAndMaximize() {
  // The flag is read by drawerVisibilityChanged once the drawer has toggled.
  doMaximize_ = true;
  showHideDrawer();
}

void NGCCatalogWindow::drawerVisibilityChanged() {
  // Maximizes only when the flag was set and the window is not already maximized; the flag is
  // cleared on every call, so a plain drawer toggle never maximizes.
  if (doMaximize_ && !isMaximized()) showMaximized();
  doMaximize_ = false;
}

void NGCCatalogWindow::printDocument() {
  QPrinter printer;
  QPrintDialog dialog(&printer, this);
  // The view is printed only if the print dialog is accepted.
  if (dialog.exec() == QDialog::Accepted) imageView_->printView(printer);
}

}  // namespace fw
