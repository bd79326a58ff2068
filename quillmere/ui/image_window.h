#pragma once
// The image window: one slot of the image table at a zoom factor, the markings of its object
// list, the cursor read-out in the status bar and distance measuring by dragging with Shift.
// Lives in an MDI child; closing it gives the slot back (image_table.h).
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "quillmere/ui/image_view.h"

namespace qm {

class TCCD;
class TObjList;

class ImageWindow : public QWidget {
  Q_OBJECT
 public:
  explicit ImageWindow(QWidget* parent = nullptr);
  ~ImageWindow() override;

  // The zoom an image starts at on a screen: 1, halved while its zoomed size exceeds the
  // screen in either direction, down to 0.125.
  static float StartZoom(int width, int height, QSize screen);

  // Binds image slot `slot`; an ordinary slot gets its object list and counts as loaded.
  void SetImage(int slot, QSize screen);
  TCCD* Image() const { return image_; }
  TObjList* ObjectList() const { return list_; }
  bool Ordinary() const { return ordinary_; }
  float Zoom() const { return zoom_; }
  ImageView* View() const { return view_; }

  void SetZoomLevel(float zoom);
  // The operations a blink window (blink_window.h) does its own way.
  // Shows the image's display picture again; without `keep_size` the window is fitted anew.
  virtual void Redraw(bool keep_size);
  // Sizes the window to `width` x `height` image pixels at the zoom; with `fit`, no larger than
  // the main window's client area allows.
  void SetFormSize(int width, int height, bool fit);
  virtual void DrawMarkings(bool redraw_first);
  virtual void UpdateCaption();
  virtual void Flip(bool horizontal, bool vertical);
  virtual void Invert(bool invert);
  // Mouse events of the view [zoomed pixel]; a blink window passes its releases on to the
  // window of the image it shows.
  virtual void OnPress(QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
  virtual void OnMove(QPoint at);
  virtual void OnRelease(QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
  // The known-object overlay: the list's kind-5 entries placed anew from the orbit list.
  void DrawObjects();
  // The alignment's star pattern moved by (offset_x, offset_y) image pixels; ClearCatalogOverlay
  // takes it away.
  void DrawCatalogOverlay(const TObjList& stars, int offset_x, int offset_y, int capture_radius,
                          float mag_limit);
  void ClearCatalogOverlay();
  // The read-out for image pixel (x, y): the drag text while dragging.
  std::string CursorInfo(int x, int y) const;

  // Asked before closing: true refuses (the image is a blink frame, and the main window has told
  // the user so); set by the main window.
  std::function<bool(const TCCD*)> used_for_blinking;

 signals:
  void Readout(const QString& text);
  // The image pixel under the cursor, for the magnifier.
  void CursorAt(QPoint pixel);
  void Released();
  // A left-button release that ends no drag, at an image pixel: the manual measurement.
  void Clicked(QPoint pixel, Qt::KeyboardModifiers modifiers);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  QPoint ToImage(QPoint zoomed) const;

  ImageView* view_;
  TCCD* image_ = nullptr;
  TObjList* list_ = nullptr;
  bool ordinary_ = false;
  float zoom_ = 1.0f;
  std::optional<QPoint> drag_start_;  // zoomed pixels
  QPoint drag_start_image_;

 private:
  void ReleaseImage();
};

}  // namespace qm
