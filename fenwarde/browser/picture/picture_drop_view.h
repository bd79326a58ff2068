#pragma once
// The well onto which the user drops their picture. Besides showing it, the view keeps where it
// came from (`urlString`, "Unknown" for a bare image) and its encoded data, so that an archive
// can store either. Local files are read at once; http(s) locations are fetched on a worker.
#include <QByteArray>
#include <QImage>
#include <QString>
#include <QWidget>
#include <functional>

#include "fenwarde/browser/desktop/desktop_hooks.h"
#include "fenwarde/browser/picture/picture_archive.h"
#include "fenwarde/kit/image.h"

class QMimeData;

namespace fw {

class PictureDropView : public QWidget {
 public:
  explicit PictureDropView(DesktopHooks hooks, QWidget* parent = nullptr);

  const QString& urlString() const { return urlString_; }
  const QByteArray& imageData() const { return imageData_; }
  const Image& image() const { return image_; }
  bool hasPicture() const { return !image_.isNull(); }
  // Shows the picture of `data` from `urlString`; false (nothing changed) when it is no picture.
  bool setPicture(const QByteArray& data, const QString& urlString);
  void clear();

  // Takes a drop's file names, URL or bare image; false when refused ("notImageData").
  // An http(s) URL is fetched on a worker; the picture then arrives through onPictureChanged.
  bool takeDrop(const QMimeData& mime);
  std::function<void()> onPictureChanged = [] {};  // the view's action
  FetchLimits fetchLimits;

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // The last step of a drop: data from `url`, else the bare image, else refused.
  bool finishDrop(const QByteArray& data, const QString& url, const QImage& bare);

  DesktopHooks hooks_;
  QString urlString_;
  QByteArray imageData_;
  Image image_;
  QImage shown_;
};

// The 8-bit rendering of a picture as a QImage, for the screen.
QImage screenImage(const Image& image);
// A QImage as a picture (8-bit RGB or RGBA).
Image pictureFromQImage(const QImage& image);

}  // namespace fw
