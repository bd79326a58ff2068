#pragma once
// The plate-solution overlays: the RA/Dec grid, the catalogue objects and the Tycho-2 stars.
// Each rebuilds its lists on TavrelImageLoadedNotification and draws on the render notification
// the browser gives it (grid: secondary; stars, then objects: plain), into the current graphics
// context, in view units (image pixels x zoom, y up).
#include <QImage>
#include <QPainterPath>
#include <QTransform>
#include <atomic>
#include <vector>

#include "fenwarde/browser/overlays/overlay_context.h"
#include "fenwarde/browser/overlays/overlay_lists.h"
#include "fenwarde/kit/notification_center.h"

namespace fw {

class NGCFITSerGrid {
 public:
  explicit NGCFITSerGrid(OverlayContext& context);
  void generateGrid();
  void renderGrid(const Notification& note);
  const BezierPath& fineGridBezier() const { return paths_.fine; }
  const BezierPath& coarseGridBezier() const { return paths_.coarse; }

 private:
  OverlayContext& context_;
  GridPaths paths_;
  // Each path's polylines apart [image pixels]: stroked one by one, a line outside the drawn
  // area costs nothing, and no polyline crosses another inside one fill.
  std::vector<QPainterPath> fineLines_, coarseLines_;
  // The translucent grid's layer [device pixels], kept with what it was drawn for, so that the
  // next paint reuses the part they share; and a second buffer to draw the next one into.
  struct Layer {
    QImage pixels, spare;
    QTransform toLayer;  // view units to the layer's pixels
    QRgb colour = 0;
    double lineWidth = 0, zoom = 0;
    bool drawn = false;
  } layer_;
  std::vector<Subscription> subscriptions_;
};

class NGCFITSerDSOs {
 public:
  // Selects from `catalogue` (the built-in catalogue when null), which must outlive this.
  explicit NGCFITSerDSOs(OverlayContext& context, const std::vector<NGCEmbellishedCoord>* catalogue = nullptr);
  void generateDSOs();
  void renderDSOs(const Notification& note);
  const CatalogueLists& lists() const { return lists_; }

 private:
  OverlayContext& context_;
  const std::vector<NGCEmbellishedCoord>& catalogue_;
  CatalogueLists lists_;
  LabelCache labels_[3];  // ICs, NGCs, Messiers: the order they draw in
  KeptLayer layer_;
  std::vector<Subscription> subscriptions_;
};

class NGCFITSerStars {
 public:
  // The Tycho-2 catalogue files' page.
  static inline const QString kTychoCatalogPage = QStringLiteral("https://cdsarc.cds.unistra.fr/ftp/I/259/");

  explicit NGCFITSerStars(OverlayContext& context);
  ~NGCFITSerStars();
  void generateStars();
  void renderStars(const Notification& note);
  const std::vector<NGCEmbellishedCoord>& stars() const { return stars_; }
  // The folder stars are read from: the user's when it holds a star file, else the bundle's.
  QString starFolder() const;

  // Asks for the Tycho-2 file and converts it on a worker into the user's folder; the messages
  // and the end come back on the UI thread. `finished` (tests) runs after the last message.
  void processTychoCatalog(std::function<void()> finished = {});
  void findTychoCatalog() { context_.openURL(QUrl(kTychoCatalogPage)); }
  bool converting() const { return converting_; }

 private:
  OverlayContext& context_;
  std::vector<NGCEmbellishedCoord> stars_;
  LabelCache labels_;
  KeptLayer layer_;
  std::vector<Subscription> subscriptions_;
  std::shared_ptr<QObject> caller_;  // the workers' caller, on the UI thread
  std::atomic<bool> converting_ = false;
};

}  // namespace fw
