/*
 * Implements the magnifying-glass panel and its step table. ShowArea stores a cursor position, a
 * display bitmap and the window that owns the bitmap, then Render copies the surrounding pixels
 * into a fixed 200 by 200 image, scaled up by nearest pixel, and draws a cross-hair over it.
 * SetMagnification writes the value back to Settings and re-renders, so the stored setting always
 * matches what is shown. Show and hide events re-pin the panel and emit VisibilityChanged so the
 * main window can refresh its menu states.
 */
#include "quillmere/ui/magnifier.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <array>

#include "quillmere/core/display_map.h"
#include "quillmere/core/settings.h"
#include "quillmere/ui/image_view.h"

namespace qm {

namespace {

// The allowed magnifications, in ascending order; MagnificationStep relies on that order.
constexpr std::array<int, 6> kSteps{1, 2, 4, 6, 8, 10};
constexpr int kCrossHalf = 10;

}  // namespace

// For example, up from 3 returns 4 and down from 3 returns 1. Down from 6 finds 6 at index 3 and
// returns 4. Up from 10 and down from 1 return nothing.
std::optional<int> MagnificationStep(int magnification, bool up) {
  if (up) {
    for (int step : kSteps)
      if (step > magnification) return step;
    return std::nullopt;
  }
  if (magnification <= kSteps.front()) return std::nullopt;
  // Walks i from the last index down to 1, so kSteps[i - 1] is always in range.
  for (size_t i = kSteps.size(); i-- > 1;)
    if (kSteps[i] == magnification) return kSteps[i - 1];
  return kSteps.front();
}

int ValidMagnification(int setting) { return setting >= 1 && setting <= 10 ? setting : 4; }

Magnifier::Magnifier(QWidget* parent)
    : QWidget(parent), magnification_(ValidMagnification(Settings.ZoomWinZoom)) {
  setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(1);
  auto* title = new QHBoxLayout;
  caption_ = new QLabel;
  auto* close = new QToolButton;
  close->setText("x");
  close->setAccessibleName("Close");
  title->addWidget(caption_, 1);
  title->addWidget(close);
  layout->addLayout(title);
  view_ = new QLabel;
  view_->setFixedSize(kAreaSize, kAreaSize);
  view_->setCursor(Qt::CrossCursor);
  view_->setAccessibleName("Magnified area");
  layout->addWidget(view_);
  popup_ = new QMenu(this);
  view_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(view_, &QWidget::customContextMenuRequested, this,
          [this](QPoint at) { popup_->exec(view_->mapToGlobal(at)); });
  connect(close, &QToolButton::clicked, this, &QWidget::hide);
  // area_ must exist before SetMagnification, because SetMagnification calls Render, which fills
  // it. With no picture yet, the first render is plain black.
  area_ = QImage(kAreaSize, kAreaSize, QImage::Format_RGB32);
  SetMagnification(magnification_);
  adjustSize();
}

QString Magnifier::Caption() const { return QString("Magnifyer - %1x").arg(magnification_); }

void Magnifier::SetMagnification(int m) {
  magnification_ = m;
  Settings.ZoomWinZoom = m;
  caption_->setText(Caption());
  setWindowTitle(Caption());
  setAccessibleName(Caption());
  Render();
}

void Magnifier::ShowArea(int x, int y, const TDisplayBitmap* picture, QObject* owner) {
  x_ = x;
  y_ = y;
  picture_ = picture;
  owner_ = owner;
  Render();
}

void Magnifier::Render() {
  area_.fill(Qt::black);
  // owner_ is a QPointer, so it reads null once the owning window is destroyed. Clearing picture_
  // then stops Render from reading a bitmap that has been freed.
  if (!owner_) picture_ = nullptr;  // its window has closed
  if (picture_) {
    const int m = magnification_;
    // The integer division picks the top-left source pixel of the view. With m = 4 this is x - 25,
    // so 50 source pixels span the 200 target pixels, each drawn as a 4 by 4 block, and pixel (x,
    // y) lands on targets 100..103.
    const int left = x_ - kAreaSize / (2 * m), top = y_ - kAreaSize / (2 * m);
    for (int ty = 0; ty < kAreaSize; ++ty) {
      const int sy = top + ty / m;
      // Source rows and columns outside the bitmap are skipped, so they stay black.
      if (sy < 0 || sy >= picture_->Height()) continue;
      auto* row = reinterpret_cast<QRgb*>(area_.scanLine(ty));
      for (int tx = 0; tx < kAreaSize; ++tx) {
        const int sx = left + tx / m;
        if (sx < 0 || sx >= picture_->Width()) continue;
        const uint32_t bgr = picture_->ColorAt(sx, sy);
        // The low byte of ColorAt goes to red, the next byte to green and the third to blue.
        row[tx] = qRgb(int(bgr & 0xFF), int(bgr >> 8 & 0xFF), int(bgr >> 16 & 0xFF));
      }
    }
    // On the middle of the magnified pixel under the cursor.
    QPainter painter(&area_);
    painter.setPen(SettingColor(uint32_t(Settings.Colors[0])));
    // With m = 4 the centre is 101, inside the block 100..103 that shows the cursor pixel; with m
    // = 1 it is 100.
    const int cx = kAreaSize / 2 + magnification_ / 4, cy = kAreaSize / 2 + magnification_ / 4;
    painter.drawLine(cx - kCrossHalf, cy, cx + kCrossHalf - 1, cy);
    painter.drawLine(cx, cy - kCrossHalf, cx, cy + kCrossHalf - 1);
  }
  view_->setPixmap(QPixmap::fromImage(area_));
}

void Magnifier::PlaceTopRight() {
  // Stays 1 pixel left of the host's right edge and 2 pixels below its top. A panel without a
  // parent widget is not moved.
  if (QWidget* host = parentWidget()) move(host->width() - width() - 1, 2);
}

void Magnifier::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  PlaceTopRight();
  raise();
  // Lets the main window update the Show/Hide caption and the other menu states.
  emit VisibilityChanged();
}

void Magnifier::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  emit VisibilityChanged();
}

}  // namespace qm
