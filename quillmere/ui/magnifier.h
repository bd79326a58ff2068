#pragma once
// The magnifying glass: a panel pinned at the top right of the main window's client area that
// shows the display picture under the cursor, enlarged nearest pixel, with a cross-hair on the
// pixel. Closing only hides it; it forgets a picture whose window has gone.
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;
class QMenu;

namespace qm {

class TDisplayBitmap;

// The magnification after one step up or down (1, 2, 4, 6, 8, 10); none at either end. A value
// off the steps (an old ini's 3) steps up to the next and down to 1.
std::optional<int> MagnificationStep(int magnification, bool up);
// `ZoomWinZoom` as read: outside 1..10 it takes 4.
int ValidMagnification(int setting);

class Magnifier : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kAreaSize = 200;

  explicit Magnifier(QWidget* parent = nullptr);

  // Stores `m` in the settings, shows it in the caption and shows the last area again.
  void SetMagnification(int m);
  int Magnification() const { return magnification_; }
  QString Caption() const;
  // Shows `picture` around pixel (x, y); `owner` is the window the picture belongs to: once it
  // has gone the picture is forgotten.
  void ShowArea(int x, int y, const TDisplayBitmap* picture, QObject* owner);
  const QImage& Area() const { return area_; }
  // Left of the host's right edge, below its top.
  void PlaceTopRight();
  // The pop-up menu's entries (the main window's magnification commands).
  QMenu* PopupMenu() const { return popup_; }

 signals:
  void VisibilityChanged();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void Render();

  int magnification_;
  int x_ = 0, y_ = 0;
  const TDisplayBitmap* picture_ = nullptr;
  QPointer<QObject> owner_;
  QImage area_;
  QLabel* caption_;
  QLabel* view_;
  QMenu* popup_;
};

}  // namespace qm
