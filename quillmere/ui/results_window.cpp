#include "quillmere/ui/results_window.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

#include "quillmere/ui/qt_user_interface.h"

namespace qm {
namespace {
constexpr int kStartWidths[9] = {160, 60, 60, 60, 60, 60, 60, 60, 60};
}

ResultsWindow::ResultsWindow(QWidget* parent)
    : QWidget(parent), grid_(new QTableWidget(0, 9, this)) {
  setWindowTitle("Data Reduction Results");
  setAccessibleName(windowTitle());
  hide();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(grid_);
  QStringList titles;
  for (const char* title : kResultsTitles) titles << title;
  grid_->setHorizontalHeaderLabels(titles);
  grid_->verticalHeader()->hide();
  // Rows of the window's own height, not the style's least one, so the rows it is sized for fit.
  grid_->verticalHeader()->setMinimumSectionSize(kRowHeight);
  grid_->verticalHeader()->setDefaultSectionSize(kRowHeight);
  grid_->horizontalHeader()->setFixedHeight(kRowHeight);
  grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  for (int c = 0; c < 9; ++c) grid_->setColumnWidth(c, kStartWidths[c]);
  setMaximumHeight(kMaxHeight);
  setMinimumWidth(100);
  grid_->viewport()->installEventFilter(this);
}

void ResultsWindow::ClearRows() {
  grid_->setRowCount(0);
  grid_->update();
}

void ResultsWindow::SetRow(int row, const ResultsRow& values, bool place) {
  if (grid_->rowCount() < row) grid_->setRowCount(row);
  grid_->setHorizontalHeaderItem(1, new QTableWidgetItem(QString::fromLatin1(values.count_title.c_str())));
  const std::array<std::string, 9> cells = ResultsCells(values);
  for (int c = 0; c < 9; ++c) {
    auto* item = new QTableWidgetItem(c == 0 ? " " + FromLatin1(cells[size_t(c)]) : FromLatin1(cells[size_t(c)]));
    item->setTextAlignment(Qt::AlignVCenter | (c == 0 ? Qt::AlignLeft : Qt::AlignHCenter));
    if (ResultsCellOutOfLimit(c, cells[size_t(c)])) item->setForeground(Qt::red);
    grid_->setItem(row - 1, c, item);
  }
  if (place) PlaceBottomRight();
  show();
  raise();
  repaint();
}

void ResultsWindow::PlaceBottomRight() {
  const bool was_visible = isVisible();
  hide();
  // The title row and the data rows, each a row height and a grid line.
  const int rows = grid_->rowCount() + 1;
  const int height = (kRowHeight + 1) * rows + 2;
  // Room for the scroll bar once the rows pass the maximum height.
  const int width = height > kMaxHeight ? 675 : 665;
  resize(width, std::min(height, kMaxHeight));
  if (QWidget* area = parentWidget())
    move(area->width() - this->width() - 1, area->height() - this->height() - 1);
  setVisible(was_visible);
}

bool ResultsWindow::eventFilter(QObject* watched, QEvent* event) {
  // The grid's client area gets its size only when the grid is shown; a window sized while
  // hidden fits its columns then.
  if (watched == grid_->viewport() && event->type() == QEvent::Resize) FitColumns();
  return QWidget::eventFilter(watched, event);
}

void ResultsWindow::FitColumns() {
  // Every column keeps its least width, then all scale by one factor to fill the grid.
  const int available = grid_->viewport()->width();
  double total = 0;
  std::array<int, 9> widths{};
  for (int c = 0; c < 9; ++c) {
    widths[size_t(c)] = std::max(grid_->columnWidth(c), c == 0 ? 7 : 1);
    total += widths[size_t(c)];
  }
  if (total <= 0 || available <= 0) return;
  for (int c = 0; c < 9; ++c)
    grid_->setColumnWidth(c, int(std::lround(widths[size_t(c)] * available / total)));
}

void ResultsWindow::closeEvent(QCloseEvent* event) {
  // Closing only hides it: the reduction fills it again.
  event->ignore();
  hide();
}

void ResultsWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  emit VisibilityChanged();
}

void ResultsWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  emit VisibilityChanged();
}

}  // namespace qm
