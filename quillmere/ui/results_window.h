#pragma once
// "Data Reduction Results": one row per reduced image, cells out of tolerance in red. A panel
// inside the main window's client area that the main window keeps at its bottom right.
#include <QWidget>

#include "quillmere/reduction/results_grid.h"

class QTableWidget;

namespace qm {

class ResultsWindow : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 16;
  static constexpr int kMaxHeight = 133;

  explicit ResultsWindow(QWidget* parent = nullptr);
  void ClearRows();
  // Row from 1; `place` sizes and places the window first. Shows the window.
  void SetRow(int row, const ResultsRow& values, bool place);
  // Sizes the window to its rows and places it at the bottom right of its parent.
  void PlaceBottomRight();
  QTableWidget* Grid() const { return grid_; }

 signals:
  void VisibilityChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void FitColumns();

  QTableWidget* grid_;
};

}  // namespace qm
