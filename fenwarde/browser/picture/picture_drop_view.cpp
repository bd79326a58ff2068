/*
 * Runs the well that takes the user's picture. Given or dropped bytes are decoded into an Image,
 * and the bytes, the source URL and a screen QImage are kept with it. A drop runs takeDrop, then a
 * local read or a worker fetch, then finishDrop. finishDrop tries the data first, then the bare
 * image re-encoded as JPEG under "Unknown". It plays "drop" and calls onPictureChanged only on
 * success.
 */
#include "fenwarde/browser/picture/picture_drop_view.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

#include "fenwarde/kit/worker_thread.h"

namespace fw {
namespace {

// Empty data gives nothing without trying to decode it; decode errors are caught and also give
// nothing.
std::optional<Image> decoded(const QByteArray& data) {
  if (data.isEmpty()) return std::nullopt;
  try {
    return Image::fromData(data);
  } catch (const ImageError&) {
    return std::nullopt;
  }
}

}  // namespace

// Expands the 8-bit rendering by samples per pixel (n): n 1 is grey, n 2 is grey and alpha, n 3 is
// RGB, n 4 is RGBA, and alpha is 255 when absent. For example, n 2 with samples (g, a) becomes (g,
// g, g, a).
QImage screenImage(const Image& image) {
  if (image.isNull()) return {};
  const auto rep = image.render8();
  const int w = rep->pixelsWide(), h = rep->pixelsHigh(), n = rep->samplesPerPixel();
  QImage out(w, h, QImage::Format_RGBA8888);
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = rep->rowData(0, y);
    uint8_t* dst = out.scanLine(y);
    for (int x = 0; x < w; ++x, src += n, dst += 4) {
      const bool grey = n <= 2;
      dst[0] = src[0];
      dst[1] = grey ? src[0] : src[1];
      dst[2] = grey ? src[0] : src[2];
      dst[3] = n == 2 ? src[1] : n == 4 ? src[3] : 255;
    }
  }
  return out;
}

Image pictureFromQImage(const QImage& image) {
  const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
  auto rep = std::make_shared<BitmapRep>(BitmapLayout{rgba.width(), rgba.height(), 8, 4, true, false, false});
  // The copy goes row by row, so each side's own row stride is respected.
  for (int y = 0; y < rgba.height(); ++y) memcpy(rep->rowData(0, y), rgba.constScanLine(y), size_t(rgba.width()) * 4);
  return Image(rep);
}

PictureDropView::PictureDropView(DesktopHooks hooks, QWidget* parent)
    : QWidget(parent), hooks_(DesktopHooks::withDefaults(std::move(hooks))) {
  setAcceptDrops(true);
  setAccessibleName("Picture");
  setMinimumSize(60, 60);
}

bool PictureDropView::setPicture(const QByteArray& data, const QString& urlString) {
  const auto picture = decoded(data);
  // On a refusal every member is left as it was.
  if (!picture) return false;
  image_ = *picture;
  shown_ = screenImage(image_);
  imageData_ = data;
  urlString_ = urlString;
  update();
  return true;
}

void PictureDropView::clear() {
  image_ = Image();
  shown_ = QImage();
  imageData_.clear();
  update();
}

bool PictureDropView::takeDrop(const QMimeData& mime) {
  // The bare image is taken first so that it can stand in when the URL gives no picture.
  const QImage bare = mime.hasImage() ? qvariant_cast<QImage>(mime.imageData()) : QImage();
  if (mime.hasUrls() && !mime.urls().isEmpty()) {
    const QUrl url = mime.urls().first();
    if (url.isLocalFile()) {
      QByteArray data;
      QFile file(url.toLocalFile());
      // A file that cannot be opened, or is larger than maxBytes, leaves data empty; the drop then
      // falls back to the bare image or is refused.
      if (file.open(QIODevice::ReadOnly) && file.size() <= fetchLimits.maxBytes) data = file.readAll();
      return finishDrop(data, url.toString(), bare);
    }
    if (url.scheme() == "http" || url.scheme() == "https") {
      const FetchLimits limits = fetchLimits;
      spawnThread(this, {}, [this, url, bare, limits](WorkerArguments& args) {
        QByteArray data;
        try {
          data = fetchLocation(url.toString(), limits);
        } catch (const std::exception&) {
          // the bare image, if any, stands in
        }
        args.callerProxy().call([&] { finishDrop(data, url.toString(), bare); });
      });
      // True only means that the fetch started; its outcome arrives later through finishDrop.
      return true;
    }
  }
  // A drop with no usable URL, or with a URL of another scheme, can only succeed through its bare
  // image.
  return finishDrop({}, {}, bare);
}

bool PictureDropView::finishDrop(const QByteArray& data, const QString& url, const QImage& bare) {
  bool taken = setPicture(data, url);
  if (!taken && !bare.isNull()) taken = setPicture(pictureFromQImage(bare).JPEGRepresentationWithCompression(0.8), kUnknownSource);
  if (!taken) {
    hooks_.playSound("notImageData");
    return false;
  }
  hooks_.playSound("drop");
  onPictureChanged();
  return true;
}

void PictureDropView::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls() || event->mimeData()->hasImage()) event->acceptProposedAction();
}

void PictureDropView::dropEvent(QDropEvent* event) {
  if (takeDrop(*event->mimeData())) event->acceptProposedAction();
  else event->ignore();
}

void PictureDropView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRectF bounds = rect();
  // A half-transparent white fill marks the well; the picture is fitted inside it with its aspect
  // ratio kept and centred.
  painter.fillRect(bounds, QColor(255, 255, 255, 128));
  if (!shown_.isNull()) {
    QSizeF size = shown_.size();
    size.scale(bounds.size(), Qt::KeepAspectRatio);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(bounds.center() - QPointF(size.width() / 2, size.height() / 2), size), shown_);
  }
  painter.setPen(QColor(0, 0, 0, 128));
  // The half-point inset keeps the 1-pixel border inside the widget.
  painter.drawRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5));
}

}  // namespace fw
