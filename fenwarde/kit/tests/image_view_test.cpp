// The image view's pieces that outside checks cannot reach: the one mapping between the y-up
// document and Qt's viewport and scroll bars, the clip view's origin rule, the save panel's
// first use and stored choices, the text view's link cursor, the pull-down button's image and
// the flash text view's shadow.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QTextBlock>
#include <algorithm>
#include <cmath>

#include "fenwarde/kit/view/image_view.h"
#include "fenwarde/kit/view/save_image_controller.h"
#include "fenwarde/kit/tests/picture_difference.h"
#include "fenwarde/kit/view/small_views.h"
#include "fenwarde/kit/user_defaults.h"
#include "view/demo_overlay.h"

namespace fw {
namespace {

// Widgets need a QApplication. Every widget test calls this first, and the static pointer means
// the application is built on the first call only.
QApplication& app() {
  static int argc = 1;
  static char name[] = "image_view_test";
  static char* argv[] = {name, nullptr};
  static QApplication* instance = new QApplication(argc, argv);  // outlives every widget, never torn down
  return *instance;
}

TEST(DocumentMapping, ViewportAndScrollBarsMeetTheYUpDocument) {
  // A 1000 x 800 document seen through 400 x 300 from (250, 130): its top edge is 370 above.
  const DocumentMapping m{QPointF(250, 130), QSizeF(1000, 800), QSizeF(400, 300)};
  struct Case {
    QPointF viewport, document;
  };
  // The viewport's y runs down. Its bottom-left (0, 300) is the document origin (250, 130), its
  // top edge is document y 430, and (10.5, 20) maps to (260.5, 430 − 20 = 410).
  const Case cases[] = {{{0, 300}, {250, 130}}, {{0, 0}, {250, 430}}, {{400, 0}, {650, 430}}, {{10.5, 20}, {260.5, 410}}};
  for (const Case& c : cases) {
    EXPECT_EQ(m.toDocument(c.viewport), c.document) << c.viewport.x() << "," << c.viewport.y();
    EXPECT_EQ(m.toViewport(c.document), c.viewport);
  }
  // The horizontal bar equals origin x. The vertical bar is the document height above the visible
  // top, 800 − 430.
  EXPECT_EQ(m.scrollBarValues(), QPoint(250, 370));  // the vertical bar counts from the top
  EXPECT_EQ(m.originYForVerticalBar(370), 130);
  // With the bar at 0, the origin y is 800 − 300 = 500.
  EXPECT_EQ(m.originYForVerticalBar(0), 500);  // bar at the top: the top of the document shows
}

TEST(CenteringClip, SmallerDocumentsCentreOnWholePointsLargerOnesStayInside) {
  struct Case {
    double proposed, document, visible, want;
  };
  // A document narrower than the view is centred: (100 − 400) / 2 = −150 and (80 − 300) / 2 =
  // −110. A wider document is kept within [0, document − visible], so −20 becomes 0, 700 becomes
  // 600, and 123.5 rounds to 124. Equal sizes give 0.
  const Case cases[] = {
      {0, 100, 400, -150}, {37, 80, 300, -110}, {0, 101, 400, -150} /* -149.5 rounds away from zero */,
      {-20, 1000, 400, 0}, {700, 1000, 400, 600}, {123.5, 1000, 400, 124}, {5, 400, 400, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(constrainScrollCoordinate(c.proposed, c.document, c.visible), c.want)
        << c.proposed << " " << c.document << " " << c.visible;
}

TEST(TavrelImageView, MenuItemsFollowTheToolAndTheZoom) {
  app();
  TavrelImageView view;
  QAction hand("Hand Tool"), marquee("Marquee Tool"), actual("Actual Size"), other("Other");
  EXPECT_FALSE(view.validateMenuItem(&hand)) << "the placeholder disables every item";
  BitmapLayout layout;
  layout.pixelsWide = layout.pixelsHigh = 40;
  // A default layout made 40 × 40 is enough to count as an image.
  view.setImageUsingBitmapImageRep(std::make_shared<BitmapRep>(layout));
  ASSERT_TRUE(view.hasImage());
  view.toolChange(2);
  view.toolChange(7);  // not a tool: ignored
  for (QAction* item : {&hand, &marquee, &actual, &other}) EXPECT_TRUE(view.validateMenuItem(item));
  EXPECT_FALSE(hand.isChecked());
  EXPECT_TRUE(marquee.isChecked());
  // Actual Size is checked at the starting zoom and unchecked once the zoom moves to 150.
  EXPECT_TRUE(actual.isChecked());
  EXPECT_FALSE(other.isChecked());
  view.setZoomPercent(150);
  view.validateMenuItem(&actual);
  EXPECT_FALSE(actual.isChecked());
}

// Scrolling by whole points copies what stays in view and paints only the uncovered strip; what
// the window then holds must be what a full paint at that place draws, overlays and shadows
// included.
TEST(TavrelImageView, ScrollingShowsWhatAFullPaintShows) {
  app();
  QImage noise(900, 700, QImage::Format_Grayscale8);
  uint32_t seed = 99;
  // Each pixel takes the top byte of a linear congruential step, so any misplaced copy after a
  // scroll shows up as a difference.
  for (int y = 0; y < noise.height(); ++y)
    for (int x = 0; x < noise.width(); ++x) noise.scanLine(y)[x] = uchar((seed = seed * 1664525u + 1013904223u) >> 24);
  // The noise is encoded to PNG in memory so that it loads through Image::fromData.
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  noise.save(&buffer, "PNG");
  TavrelImageView view;
  view.setFrameShape(QFrame::NoFrame);
  view.resize(400, 300);
  const fwtool::DemoOverlay overlay(view);
  view.setImage(Image::fromData(png));
  view.setZoomPercent(150);
  view.show();
  QApplication::processEvents();
  std::vector<QRect> painted;
  // The filter records each paint rectangle on the viewport and returns false, so painting still
  // goes ahead.
  struct Recorder : QObject {
    std::vector<QRect>* into;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) into->push_back(static_cast<QPaintEvent*>(e)->rect());
      return false;
    }
  } recorder;
  recorder.into = &painted;
  view.viewport()->installEventFilter(&recorder);
  QScrollBar& across = *view.horizontalScrollBar();
  QScrollBar& down = *view.verticalScrollBar();
  struct Move {
    QScrollBar* bar;
    int by;
  };
  for (const Move& m : {Move{&down, 8}, Move{&down, 8}, Move{&across, -5}, Move{&down, -3}, Move{&across, 24},
                        Move{&down, 400}}) {
    painted.clear();
    m.bar->setValue(m.bar->value() + m.by);
    QApplication::processEvents();
    const std::vector<QRect> scrollPaints = painted;
    // shown is what the window holds on screen after the scroll. full is the viewport painted
    // afresh by grab().
    const QPoint at = view.viewport()->mapTo(view.window(), QPoint(0, 0));
    const QSize size = view.viewport()->size();
    const QImage shown = view.screen()
                             ->grabWindow(view.window()->winId(), at.x(), at.y(), size.width(), size.height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    const QImage full = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), full.size());
    // A kept overlay layer rounds once more.
    EXPECT_LE(largestDifference(shown, full), 1) << "scrolled by " << m.by;
    ASSERT_FALSE(scrollPaints.empty()) << "scrolled by " << m.by;
    // A 400 move is larger than the 300-high viewport, so nothing can be copied and no strip size
    // is checked.
    const int strip = std::abs(m.by) < size.height() ? std::abs(m.by) : -1;
    if (strip > 0) {  // only the uncovered strip is painted
      // The last paint must span exactly the scrolled distance: its height for the vertical bar,
      // its width for the horizontal one.
      EXPECT_EQ(m.bar == &down ? scrollPaints.back().height() : scrollPaints.back().width(), strip)
          << "scrolled by " << m.by;
    }
  }
}

TEST(SaveImageController, FirstUseAndStoredChoices) {
  app();
  QTemporaryDir dir;
  const QString file = dir.filePath("defaults.plist");
  {
    // These defaults go out of scope before the second UserDefaults opens the same file, so the
    // second panel starts from the choices made here.
    UserDefaults defaults(file);
    SaveImageController panel(defaults);
    // On first use the panel shows JPEG at quality 70 with compression 0, and only the JPEG
    // controls are enabled.
    EXPECT_EQ(panel.formatPopup()->currentText(), "JPEG");
    EXPECT_EQ(panel.jpegQualityText()->text(), "70");
    EXPECT_EQ(panel.tiffCompressionPopup()->currentData().toInt(), 0);
    EXPECT_TRUE(panel.jpegQualitySlider()->isEnabled());
    EXPECT_TRUE(panel.jpegQualityText()->isEnabled());
    EXPECT_FALSE(panel.tiffCompressionPopup()->isEnabled());
    EXPECT_EQ(panel.requiredExtension(), "jpeg");
    // Per the checks after reloading, tag 6 is TIFF and tag 2 is PackBits. refreshSettings then
    // swaps which controls are enabled.
    panel.selectFormatTag(6);
    panel.selectTiffTag(2);
    panel.refreshSettings();
    EXPECT_FALSE(panel.jpegQualitySlider()->isEnabled());
    EXPECT_TRUE(panel.tiffCompressionPopup()->isEnabled());
  }
  UserDefaults again(file);
  SaveImageController panel(again);
  EXPECT_EQ(panel.formatPopup()->currentText(), "TIFF");
  EXPECT_EQ(panel.tiffCompressionPopup()->currentText(), "PackBits");
  EXPECT_EQ(panel.requiredExtension(), "tiff");
}

TEST(TextView, PointingHandOverLinksTextCursorElsewhere) {
  app();
  TextView text;
  text.setHtml("<p>plain words then <a href=\"fenwarde:x\">a link</a></p>");
  text.resize(400, 100);
  text.show();
  QApplication::processEvents();
  // The mouse moves to 3 points right of the caret's centre at a character position, and the
  // viewport's cursor is read back. Position 21 lies inside "a link".
  const auto cursorAt = [&](int position) {
    QTextCursor c(text.document());
    c.setPosition(position);
    const QPoint p = text.cursorRect(c).center() + QPoint(3, 0);
    QMouseEvent move(QEvent::MouseMove, p, text.viewport()->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(text.viewport(), &move);
    return text.viewport()->cursor().shape();
  };
  EXPECT_EQ(cursorAt(2), Qt::IBeamCursor);
  EXPECT_EQ(cursorAt(21), Qt::PointingHandCursor);
  // A delegate that returns no cursor falls back to the pointing hand; one that returns a cursor
  // overrides it.
  text.cursorForLinkDelegate = [](const QString&, int) { return std::optional<QCursor>(); };  // gives none
  EXPECT_EQ(cursorAt(21), Qt::PointingHandCursor);
  text.cursorForLinkDelegate = [](const QString&, int) { return std::optional(QCursor(Qt::WaitCursor)); };
  EXPECT_EQ(cursorAt(21), Qt::WaitCursor);
}

TEST(ActionPopUpButton, ShowsTheImageItsTitleNamesAndKeepsItsMenu) {
  app();
  QMenu menu;
  menu.addAction(QStringLiteral("One"));
  ActionPopUpButton button;
  button.setText(QStringLiteral("actionTest"));  // the resource is actionTest.png: the second name tried
  button.setMenu(&menu);
  button.resize(60, 22);
  const QImage shot = button.grab().toImage();
  ASSERT_EQ(button.image().size(), QSize(16, 16));
  // The image centre, at origin + 8, must carry the resource's red, and a point left of the origin
  // must not.
  EXPECT_EQ(button.imageOrigin(), QPoint(10, 2)) << "a 16-point image in a 22-point button";
  EXPECT_EQ(shot.pixelColor(10 + 8, 2 + 8), QColor(220, 30, 30)) << "drawn where it stands";
  EXPECT_NE(shot.pixelColor(8, 2 + 8), QColor(220, 30, 30)) << "and nowhere left of it";
  EXPECT_TRUE(button.text().isEmpty()) << "the title gives way to the image";
  EXPECT_EQ(button.accessibleName(), "actionTest") << "the caption stays reachable";
  EXPECT_EQ(button.menu(), &menu);
  EXPECT_EQ(button.popupMode(), QToolButton::InstantPopup);

  // When no resource matches the title, the image stays null but the title is still kept as the
  // accessible name.
  ActionPopUpButton missing;
  missing.setText(QStringLiteral("noSuchImage"));
  missing.resize(60, 22);
  missing.grab();
  EXPECT_TRUE(missing.image().isNull());
  EXPECT_EQ(missing.accessibleName(), "noSuchImage");
}

TEST(FlashTextView, TextCarriesAFaintShadowBelowAndRight) {
  app();
  // Both views get the same frame, font, text and size, so any pixel difference between them comes
  // from the shadow.
  const auto shot = [](TextView& view) {
    view.setFrameShape(QFrame::NoFrame);
    QFont font = view.font();
    font.setPixelSize(28);
    view.setFont(font);
    view.setPlainText(QStringLiteral("Flash"));
    view.resize(200, 60);
    return view.grab().toImage().convertToFormat(QImage::Format_RGB32);
  };
  TextView plain;
  FlashTextView flash;
  const QImage a = shot(plain), b = shot(flash);
  ASSERT_EQ(a.size(), b.size());
  // Where the shadow darkens the page, how deeply, and where the glyphs are.
  int darkened = 0, deepest = 0, lightened = 0;
  QPointF shadowSum, glyphSum;
  int glyphs = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      // d is positive where the flash view is darker than the plain one.
      const int d = qGray(a.pixel(x, y)) - qGray(b.pixel(x, y));
      if (d < 0) ++lightened;
      if (d > 0) {
        ++darkened;
        deepest = std::max(deepest, d);
        shadowSum += QPointF(x, y);
      }
      // Pixels darker than mid-grey in the plain view are counted as glyph pixels.
      if (qGray(a.pixel(x, y)) < 128) {
        ++glyphs;
        glyphSum += QPointF(x, y);
      }
    }
  ASSERT_GT(glyphs, 0);
  EXPECT_GT(darkened, 20);
  EXPECT_LE(deepest, 30) << "black at alpha 0.1 is faint";
  EXPECT_EQ(lightened, 0);
  // This is the centroid of the darkened pixels minus the centroid of the glyph pixels. Image y
  // runs down, so positive components mean the shadow lies right of and below the text.
  const QPointF shift = shadowSum / darkened - glyphSum / glyphs;
  EXPECT_GT(shift.x(), 0.3) << "the shadow falls right of the text";
  EXPECT_GT(shift.y(), 0.3) << "and below it";
}

}  // namespace
}  // namespace fw
