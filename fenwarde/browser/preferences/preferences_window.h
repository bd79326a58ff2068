#pragma once
// The preferences window: a page for each toolbar button ("Cache Folder", "Miscellaneous",
// "Color Skin"). A click shows the page and gives the window the height that suits it, always
// from the height the window had when it was made, its top edge staying where it is.
#include <QMainWindow>
#include <QRect>

class QTabWidget;
class QActionGroup;

namespace fw {

class PreferencesWindow : public QMainWindow {
 public:
  enum Page { kCacheFolderPage = 0, kMiscellaneousPage = 1, kColorSkinPage = 2 };

  // The pages' contents belong to their owners (cache settings, parameter controls, colour
  // skins); `naturalSize` is the window's size with its toolbar.
  PreferencesWindow(QWidget* cachePage, QWidget* miscellaneousPage, QWidget* colorSkinPage,
                    QWidget* parent = nullptr);

  // Shows the page of `tag` and sets the height natural - 10, - 75, - 70 (natural for another tag).
  void toolbarItemClicked(int tag, bool animate = true);
  // Once the application has launched: the "Cache Folder" page and its button.
  void applicationDidFinishLaunching();
  QRect naturalFrame() const { return naturalFrame_; }
  int currentPage() const;
  QString selectedItemIdentifier() const;

 protected:
  void moveEvent(QMoveEvent* event) override;

 private:
  QTabWidget* tabs_;
  QActionGroup* items_;
  QRect naturalFrame_;
};

// The colour-skin open panel's filter: folders, and files whose document type is a colour skin.
bool colorSkinPanelShouldShow(const QString& path);

}  // namespace fw
