// The image window: start zooms, captions, flips, read-outs, zoom buttons and the markings as
// painted.
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMdiSubWindow>

#include <cmath>

#include "quillmere/core/text_format.h"
#include "quillmere/reduction/manual_measure.h"
#include "quillmere/ui/cursor_readout.h"
#include "quillmere/ui/image_table.h"
#include "quillmere/ui/image_window.h"
#include "quillmere/ui/main_window.h"
#include "quillmere/ui/mdi_host.h"
#include "quillmere/ui/tests/ui_fixture.h"

namespace qm::testing {
namespace {

// Windows are owned by the fixture and kept from deleting themselves on close, so the unique_ptrs
// stay their only owners; TearDown frees them before the base fixture's own teardown.
class ImageWindowTest : public DesktopTest {
 protected:
  // Loads `path` into `slot` and binds a window to it.
  ImageWindow& Open(const std::string& path, int slot = 0) {
    windows.push_back(std::make_unique<ImageWindow>());
    ImageWindow* window = windows.back().get();
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    // The callback receives the slot that was filled, and the window binds to it with the same
    // 1280 x 1024 screen size StartZoomTest uses.
    LoadImageFiles(ui, {path}, slot, [&](int s) { window->SetImage(s, QSize(1280, 1024)); });
    return *window;
  }
  void TearDown() override {
    windows.clear();
    DesktopTest::TearDown();
  }
  std::vector<std::unique_ptr<ImageWindow>> windows;
};

TEST(StartZoomTest, HalvedWhileLargerThanTheScreen) {
  struct Case {
    int width, height;
    float zoom;
  };
  // The zoom halves from 1 while the image exceeds 1280 x 1024, with 0.125 as its floor: 4096
  // needs two halvings, 1281 wide one, and 100 x 2049 two, since 2049 / 2 = 1024.5 is still too
  // tall; 8000 and 30000 both stop at 0.125.
  const Case cases[] = {{4096, 4096, 0.25f}, {1024, 1024, 1.0f}, {1280, 1024, 1.0f},
                        {1281, 100, 0.5f},   {8000, 8000, 0.125f}, {30000, 30000, 0.125f},
                        {100, 2049, 0.25f}};
  for (const Case& c : cases)
    EXPECT_EQ(ImageWindow::StartZoom(c.width, c.height, QSize(1280, 1024)), c.zoom)
        << c.width << "x" << c.height;
}

TEST_F(ImageWindowTest, Captions) {
  ImageWindow& window = Open(MakeFits("m1.fits"));
  EXPECT_EQ(window.windowTitle(), "Image - m1.fits");
  window.SetZoomLevel(0.5f);
  EXPECT_EQ(window.windowTitle(), "Image - m1.fits [50%]");
  // CombinedCount 5 makes the caption read Stacked Image with + 4, the frames beyond the first.
  window.Image()->CombinedCount = 5;
  window.UpdateCaption();
  EXPECT_EQ(window.windowTitle(), "Stacked Image - m1.fits + 4 [50%]");
  ImageWindow& dark = Open(MakeFits("d.fits"), kDarkSlot);
  EXPECT_EQ(dark.windowTitle(), "Dark Frame - d.fits");
  EXPECT_FALSE(dark.Ordinary());
  ImageWindow& flat = Open(MakeFits("f.fits"), kFlatSlot);
  flat.SetZoomLevel(2.0f);
  EXPECT_EQ(flat.windowTitle(), "Flat Field - f.fits [200%]");
  // The dark and flat slots get their own captions, are not Ordinary and do not raise
  // LoadedImageCount above 1.
  EXPECT_EQ(LoadedImageCount, 1);
}

TEST_F(ImageWindowTest, FlipsMirrorTheObjects) {
  ImageWindow& window = Open(MakeFits("m.fits", 100, 50));
  auto obj = std::make_unique<TObj>();
  obj->X = 10;
  obj->Y = 20;
  window.ObjectList()->Add(std::move(obj));
  const uint16_t corner = window.Image()->GetPixel(0, 0);
  window.Flip(true, false);
  // Object coordinates mirror as width - x (100 - 10 = 90, then 50 - 20 = 30), while pixels mirror
  // as width - 1 - x, moving the corner pixel to (99, 0) and then (99, 49).
  EXPECT_EQ((*window.ObjectList())[0].X, 90);
  EXPECT_EQ(window.Image()->GetPixel(99, 0), corner);
  window.Flip(false, true);
  EXPECT_EQ((*window.ObjectList())[0].Y, 30);
  EXPECT_EQ(window.Image()->GetPixel(99, 49), corner);
}

TEST_F(ImageWindowTest, EnterIsAReleaseAtTheCursor) {
  ImageWindow& window = Open(MakeFits("m.fits", 100, 80));
  // Zoom 2 in a 120 x 100 window leaves room to scroll, so the scrolled part counts toward the
  // clicked pixel.
  window.SetZoomLevel(2.0f);
  window.resize(120, 100);
  window.show();
  std::vector<std::pair<QPoint, Qt::KeyboardModifiers>> clicks;
  QObject::connect(&window, &ImageWindow::Clicked,
                   [&](QPoint pixel, Qt::KeyboardModifiers mods) { clicks.emplace_back(pixel, mods); });
  auto press = [&](int key, Qt::KeyboardModifiers mods) {
    QKeyEvent event(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(&window, &event);
  };
  QWidget* viewport = window.View()->viewport();
  window.View()->ScrollBy(20, 10);
  const QPoint scroll = window.View()->ScrollPosition();
  QCursor::setPos(viewport->mapToGlobal(QPoint(31, 14)));
  // Return keeps Ctrl+Shift on the click, while keypad Enter reports NoModifier, the
  // KeypadModifier flag being dropped.
  press(Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
  press(Qt::Key_Enter, Qt::KeypadModifier);
  ASSERT_EQ(clicks.size(), 2u);
  // Zoom 2: the image pixel of the zoomed point, scrolled part included, as a click there.
  const QPoint pixel(int(std::lround((31 + scroll.x()) / 2.0)), int(std::lround((14 + scroll.y()) / 2.0)));
  EXPECT_EQ(clicks[0].first, pixel);
  EXPECT_EQ(clicks[0].second, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(clicks[1].second, Qt::NoModifier);
  // With the cursor off the image, Enter measures nothing.
  QCursor::setPos(viewport->mapToGlobal(QPoint(-5, 14)));
  press(Qt::Key_Return, Qt::NoModifier);
  EXPECT_EQ(clicks.size(), 2u);
}

TEST_F(ImageWindowTest, ReadOuts) {
  // 1 arcsecond pixels, RA 10 h and Dec +20 deg at pixel (10, 5).
  const std::vector<std::string> wcs = {
      "CTYPE1  = 'RA---TAN'", "CTYPE2  = 'DEC--TAN'", "CRVAL1  =                150.0",
      "CRVAL2  =                 20.0", "CRPIX1  =                 11.0",
      "CRPIX2  =                  6.0", "CDELT1  =        -2.7777778E-4",
      "CDELT2  =         2.7777778E-4"};
  // CRVAL1 150 degrees is 10 h of RA; CRPIX 11 and 6 are 1-based, so the reference falls on pixel
  // (10, 5); CDELT 2.7777778E-4 degrees is one arcsecond, negative in RA.
  ImageWindow& plain = Open(MakeFits("p.fits"));
  ImageWindow& sky = Open(MakeFits("w.fits", 32, 24, wcs), 1);
  ASSERT_TRUE(sky.Image()->HasWCS());
  struct Case {
    const ImageWindow* window;
    int x, y;
    const char* text;
  };
  const Case cases[] = {
      {&plain, 12, 3, "X = 0012   Y = 0003   I = 01123"},
      {&plain, 32, 3, ""},
      {&plain, -1, 3, ""},
      {&sky, 10, 5, "X = 0010   Y = 0005   I = 01105    RA = 10 00 00.00   De = +20 00 00.0"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.window->CursorInfo(c.x, c.y), c.text) << c.x;
  // A drag from (10, 10) to (20, 5) gives dX = +10 and dY = -5, with no sky part on an image
  // without WCS.
  EXPECT_EQ(DragInfoText(*plain.Image(), 10, 10, 20, 5), "dX = 0010   dY = -0005");
  const std::string drag = DragInfoText(*sky.Image(), 10, 5, 20, 5);
  // With WCS at one arcsecond per pixel, 10 pixels along x read as Dist = 10.0", followed by a
  // position angle.
  EXPECT_EQ(drag.rfind("dX = 0010   dY = 0000    dRA = ", 0), 0u) << drag;
  EXPECT_NE(drag.find("Dist = 10.0\""), std::string::npos) << drag;
  EXPECT_NE(drag.find("PA = "), std::string::npos) << drag;
  // The same point twice: no sky part.
  EXPECT_EQ(DragInfoText(*sky.Image(), 10, 5, 10, 5), "dX = 0000   dY = 0000");
}

TEST_F(ImageWindowTest, ReadoutWithAPlateAndAZeroPoint) {
  // World coordinates elsewhere on the sky: the plate solution takes precedence.
  const std::vector<std::string> wcs = {
      "CTYPE1  = 'RA---TAN'", "CTYPE2  = 'DEC--TAN'", "CRVAL1  =                 50.0",
      "CRVAL2  =                 20.0", "CRPIX1  =                 11.0",
      "CRPIX2  =                  6.0", "CDELT1  =        -2.7777778E-4",
      "CDELT2  =         2.7777778E-4"};
  const std::string path = TempFile("star.fits");
  WriteBytes(path, Fits16(64, 48, [](int x, int y) {
    // A Gaussian star 3000 above a 1000 background, centred at (40, 20).
    return int(1000 + 3000 * std::exp(-((x - 40) * (x - 40) + (y - 20) * (y - 20)) / 4.5));
  }, wcs));
  ImageWindow& window = Open(path);
  TCCD& image = *window.Image();
  // 206264.806 arcseconds make one radian, so scale is one arcsecond in radians.
  const double scale = 1.0 / 206264.806;  // 1"/pixel, north up, east left
  image.PlateX[0] = image.PlateY[0] = 1e-12;
  image.PlateX[1] = -scale;
  image.PlateY[2] = -scale;
  image.CenterRA = 10;
  image.CenterDec = 20;
  // The plate's reference pixel is the image centre.
  EXPECT_EQ(window.CursorInfo(32, 24), "X = 0032   Y = 0024   I = 01000    RA = 10 00 00.00   De = +20 00 00.0");
  // Ten rows up from the centre (y from 24 to 14) reads 10" north, because PlateY[2] is -scale.
  EXPECT_NE(window.CursorInfo(32, 14).find("De = +20 00 10.0"), std::string::npos) << window.CursorInfo(32, 14);
  // With a zero point the aperture at the cursor gives a magnitude when it stands out of the noise.
  image.ZeroPoint = 20;
  const CursorFlux star = FluxAt(image, 40, 20);
  const std::string text = window.CursorInfo(40, 20);
  // The expected magnitude is ZeroPoint - 2.5 log10(flux) from the aperture flux FluxAt measures
  // at the cursor.
  EXPECT_NE(text.find("    V = " + FloatToStrFix(3, 1, false, 20 - 2.5 * std::log10(star.flux)) + "mag"),
            std::string::npos) << text;
  EXPECT_EQ(window.CursorInfo(10, 40).find("mag"), std::string::npos);  // blank sky
}

TEST_F(ImageWindowTest, ZoomButtonsBeepAtTheirLimits) {
  MainWindow main(ui, {});
  main.Startup();
  main.DropFiles({MakeFits("z.fits")});
  ImageWindow* window = main.ImageWindows().at(0);
  main.Host()->setActiveSubWindow(main.Host()->subWindowList().at(0));
  struct Case {
    Cmd cmd;
    float from, to;
    int beeps;
  };
  // Zoom in stops at 4 and zoom out at 0.125, and each refused step adds a beep; beeps keeps
  // counting across cases, so the numbers are running totals, and ZoomOut4x from 1 to 0.25 adds
  // none.
  const Case cases[] = {{Cmd::ZoomIn, 2.0f, 4.0f, 0},   {Cmd::ZoomIn, 4.0f, 4.0f, 1},
                        {Cmd::ZoomOut, 0.25f, 0.125f, 1}, {Cmd::ZoomOut, 0.125f, 0.125f, 2},
                        {Cmd::ZoomOut4x, 1.0f, 0.25f, 2}};
  for (const Case& c : cases) {
    window->SetZoomLevel(c.from);
    main.Run(c.cmd, true);
    EXPECT_EQ(window->Zoom(), c.to) << EntryOf(c.cmd).caption << " from " << c.from;
    EXPECT_EQ(beeps, c.beeps) << EntryOf(c.cmd).caption << " from " << c.from;
  }
  // Without an image window the tool button beeps, the menu item does nothing.
  main.Host()->setActiveSubWindow(nullptr);
  main.Run(Cmd::ZoomIn2x, false);
  EXPECT_EQ(beeps, 2);
  main.Run(Cmd::ZoomIn, true);
  EXPECT_EQ(beeps, 3);
}

TEST_F(ImageWindowTest, MarkingsInTheirColoursAndBoxes) {
  ImageWindow& window = Open(MakeFits("mk.fits", 120, 80));
  // Every marking kind is switched on, so each case must be painted.
  Settings.MarkShown = {true, true, true, true, true, true};
  struct Case {
    ObjKind kind;
    bool no_phot;
    float x, y;
    int color;  // the colour setting
  };
  // Each kind takes its own colour setting, and NoPhot reference objects a different one from the
  // other reference objects.
  const Case cases[] = {{ObjKind::New, false, 10, 40, 1},       {ObjKind::Stationary, false, 30, 40, 2},
                        {ObjKind::Reference, false, 50, 40, 3}, {ObjKind::Reference, true, 70, 40, 4},
                        {ObjKind::Moving, false, 90, 40, 5},    {ObjKind::ByHand, false, 110, 40, 6},
                        {ObjKind::Known, false, 60, 15, 0}};
  for (const Case& c : cases) {
    auto obj = std::make_unique<TObj>();
    obj->Kind = c.kind;
    obj->NoPhot = c.no_phot;
    obj->X = c.x;
    obj->Y = c.y;
    obj->Aperture = 3;
    window.ObjectList()->Add(std::move(obj));
  }
  for (float zoom : {1.0f, 2.0f}) {
    window.SetZoomLevel(zoom);
    const QSize size = window.View()->ZoomedSize();
    QImage picture(size, QImage::Format_RGB32);
    window.View()->Render(picture, 0, size.height());
    for (const Case& c : cases) {
      // The centre of pixel x at zoom z is x * z + z / 2, rounded to even: x = 10 gives 10.5 and
      // so 10 at zoom 1, and 21 at zoom 2.
      const int cx = int(std::nearbyint(c.x * zoom + zoom / 2));
      const int cy = int(std::nearbyint(c.y * zoom + zoom / 2));
      // The symbol's half-size is aperture * zoom + 1: 4 at zoom 1, 7 at zoom 2.
      const int s = int(std::nearbyint(3 * zoom)) + 1;
      const QRgb expected = SettingColor(uint32_t(Settings.Colors[size_t(c.color)])).rgb();
      // The symbol reaches its box's edges and no further.
      EXPECT_EQ(picture.pixel(cx + s, cy), expected) << int(c.kind) << " zoom " << zoom;
      EXPECT_EQ(picture.pixel(cx, cy - s), expected) << int(c.kind) << " zoom " << zoom;
      EXPECT_NE(picture.pixel(cx + s + 1, cy), expected) << int(c.kind) << " zoom " << zoom;
      // Known objects are drawn as squares, which reach their box corner; the other kinds are
      // circles, which do not.
      if (c.kind == ObjKind::Known)
        EXPECT_EQ(picture.pixel(cx - s, cy - s), expected) << "square corner, zoom " << zoom;
      else
        EXPECT_NE(picture.pixel(cx - s, cy - s), expected) << "circle corner, zoom " << zoom;
    }
  }
}

TEST(MarkingLabelTest, PlacedAsTheWindowShowsThem) {
  // Settings is shared across tests, so it is reset to defaults before the flags are set.
  Settings = TSettings{};
  Settings.MarkShown = {true, true, true, true, true, true};
  TCCD image;
  TObjList list;
  struct Case {
    ObjKind kind;
    float x, y;
    int label_x, label_y;
  };
  // Labels 20 x 10 pixels, aperture 3 (symbol half-size 4) on a 200 x 100 picture; centres
  // x + 0.5 rounded to even.
  const Case cases[] = {
      {ObjKind::Stationary, 100, 50, 90, 36},  // above, centred
      {ObjKind::Stationary, 100, 5, 90, 10},   // near the top edge: below
      {ObjKind::Stationary, 2, 50, 1, 36},     // clamped to start at 1
      {ObjKind::Stationary, 195, 50, 179, 36}, // clamped to end 1 pixel before the right edge
      {ObjKind::Known, 100, 50, 90, 54},       // known objects: below
      {ObjKind::Known, 100, 85, 90, 72},       // near the bottom: above
  };
  for (const Case& c : cases) {
    auto obj = std::make_unique<TObj>();
    obj->Kind = c.kind;
    obj->X = c.x;
    obj->Y = c.y;
    obj->Aperture = 3;
    obj->Designation = "label";
    list.Add(std::move(obj));
  }
  const std::vector<Marking> marks =
      PlaceMarkings(list, image, 1.0f, 200, 100, [](const std::string&) { return TextSize{20, 10}; });
  ASSERT_EQ(marks.size(), std::size(cases));
  // Markings come kind by kind: the stationary ones first, in list order.
  for (size_t i = 0; i < marks.size(); ++i) {
    EXPECT_EQ(marks[i].label_x, cases[i].label_x) << i;
    EXPECT_EQ(marks[i].label_y, cases[i].label_y) << i;
  }
}

}  // namespace
}  // namespace qm::testing
