#pragma once
// The kit's small views: a pull-down button that shows an image instead of its title, the text
// view every Fenwarde text view is (a pointing hand over links), and a text view whose text
// carries a faint shadow.
#include <QImage>
#include <QTextEdit>
#include <QToolButton>
#include <functional>
#include <optional>

namespace fw {

// The image is the application resource named by the button's title (":/TITLE" or
// ":/TITLE.png"), taken at the first paint, which also clears the title.
class ActionPopUpButton : public QToolButton {
 public:
  explicit ActionPopUpButton(QWidget* parent = nullptr);
  const QImage& image() const { return image_; }
  // Where the image stands [px from the top left]: 10 from the left, t = (height - image
  // height) / 2 - 1 truncated from the top.
  QPoint imageOrigin() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage image_;
  bool loaded_ = false;
};

class TextView : public QTextEdit {
 public:
  explicit TextView(QWidget* parent = nullptr);
  // The delegate's cursor for a link; without one, or when it gives none, the pointing hand.
  std::function<std::optional<QCursor>(const QString& link, int index)> cursorForLinkDelegate;
  QCursor cursorForLink(const QString& link, int index) const;
  static QCursor fingerCursor();

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
};

class FlashTextView : public TextView {
 public:
  using TextView::TextView;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace fw
