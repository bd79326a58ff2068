/*
 * Hosts the MDI children and keeps pinned panels above them. New children cascade diagonally from
 * the top left, and minimised ones can be packed into rows along the bottom. Each pinned panel is
 * placed again by its own callback on every resize, and the panels are raised after each add, pin,
 * resize and child activation.
 */
#include "quillmere/ui/mdi_host.h"

#include <QMdiSubWindow>
#include <algorithm>

namespace qm {

MdiHost::MdiHost(QWidget* parent) : QMdiArea(parent) {
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Activating a child brings it to the front, so the panels are raised again.
  connect(this, &QMdiArea::subWindowActivated, this, &MdiHost::RaisePanels);
}

QMdiSubWindow* MdiHost::AddChild(QWidget* content) {
  // New children cascade from the top left, as the platform's MDI frame places them.
  const int step = 24, index = int(subWindowList().size());
  QMdiSubWindow* sub = addSubWindow(content);
  sub->setAttribute(Qt::WA_DeleteOnClose);
  // With a 500-pixel viewport, rows is 16, so the 17th child goes back to 0,0; the minimum of one
  // keeps the modulo defined.
  const int rows = std::max(1, (viewport()->height() - 100) / step);
  sub->move((index % rows) * step, (index % rows) * step);
  sub->showNormal();
  RaisePanels();
  return sub;
}

void MdiHost::Pin(QWidget* panel, std::function<void()> place) {
  panel->setParent(this);
  pinned_.push_back({panel, std::move(place)});
  pinned_.back().place();
  RaisePanels();
}

void MdiHost::ArrangeIcons() {
  const int width = viewport()->width();
  int x = 0, bottom = viewport()->height(), row_height = 0;
  for (QMdiSubWindow* sub : subWindowList(QMdiArea::CreationOrder)) {
    if (!sub->isMinimized()) continue;
    const QSize icon = sub->size();
    // A row wraps only once it already holds an icon, so an icon wider than the area still gets a
    // row to itself.
    if (x > 0 && x + icon.width() > width) {
      x = 0;
      bottom -= row_height;
      row_height = 0;
    }
    sub->move(x, bottom - icon.height());
    x += icon.width();
    row_height = std::max(row_height, icon.height());
  }
}

void MdiHost::resizeEvent(QResizeEvent* event) {
  QMdiArea::resizeEvent(event);
  for (const Pinned& p : pinned_) p.place();
  RaisePanels();
}

void MdiHost::RaisePanels() {
  for (const Pinned& p : pinned_) p.panel->raise();
}

}  // namespace qm
