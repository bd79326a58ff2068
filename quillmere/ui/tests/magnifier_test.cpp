// The magnifying glass: steps and their ends, the area shown around the cursor with its
// cross-hair, black outside the image, and a picture forgotten once its window has gone.
#include <QMenu>
#include <set>

#include "quillmere/ui/image_table.h"
#include "quillmere/ui/image_view.h"
#include "quillmere/ui/image_window.h"
#include "quillmere/ui/magnifier.h"
#include "quillmere/ui/main_window.h"
#include "quillmere/ui/mdi_host.h"
#include "quillmere/ui/tests/ui_fixture.h"

namespace qm::testing {
namespace {

class MagnifierTest : public DesktopTest {};

// The steps run 1, 2, 4, 6, 8, 10, with no step past either end. Worked: 3 is not a step, so down
// from it goes to 1 and up goes to 4.
TEST_F(MagnifierTest, StepsAndTheirEnds) {
  struct Case { int m; bool up; std::optional<int> next; };
  for (Case c : {Case{1, true, 2}, Case{2, true, 4}, Case{4, true, 6}, Case{8, true, 10},
                 Case{10, true, std::nullopt}, Case{10, false, 8}, Case{4, false, 2},
                 Case{2, false, 1}, Case{1, false, std::nullopt}, Case{3, false, 1},
                 Case{3, true, 4}})
    EXPECT_EQ(MagnificationStep(c.m, c.up), c.next) << c.m << (c.up ? " up" : " down");
  // Anything outside 1 to 10 falls back to 4, and an in-range value is kept.
  for (int bad : {0, 11, -3}) EXPECT_EQ(ValidMagnification(bad), 4);
  EXPECT_EQ(ValidMagnification(6), 6);
}

TEST_F(MagnifierTest, ShowsFiftyPixelsAcrossAtFourTimes) {
  const std::string path = TempFile("m.fits");
  // Each pixel's value differs by x and y, so a shifted or mirrored area would fail the
  // comparison.
  WriteBytes(path, Fits16(120, 90, [](int x, int y) { return 1000 + 97 * x + 13 * y; }));
  auto window = std::make_unique<ImageWindow>();
  // The load callback gives the loaded slot to the window, and the window then owns the bitmap
  // shown.
  LoadImageFiles(ui, {path}, 0, [&](int s) { window->SetImage(s, QSize(1280, 1024)); });
  const TDisplayBitmap& bitmap = window->Image()->Bitmap();
  Magnifier magnifier;
  EXPECT_EQ(magnifier.Caption(), "Magnifyer - 4x");
  magnifier.ShowArea(60, 10, &bitmap, window.get());
  const QImage& area = magnifier.Area();
  const QRgb cross = SettingColor(uint32_t(Settings.Colors[0])).rgb();
  std::set<int> columns;
  for (int ty = 0; ty < Magnifier::kAreaSize; ++ty)
    for (int tx = 0; tx < Magnifier::kAreaSize; ++tx) {
      // At 4x each source pixel covers 4x4 target pixels, and the area starts 25 pixels left of
      // and above the cursor at (60, 10). Worked: tx = 0 maps to sx = 35, and tx = 199 maps to 84.
      const int sx = 60 - 25 + tx / 4, sy = 10 - 25 + ty / 4;
      // The cross-hair is 20 pixels on row 101 and 20 pixels on column 101, spanning 91 to 110.
      const bool on_cross = (ty == 101 && tx >= 91 && tx <= 110) || (tx == 101 && ty >= 91 && ty <= 110);
      QRgb want = qRgb(0, 0, 0);
      if (on_cross) {
        want = cross;
      } else if (sy >= 0) {
        // Rows with sy < 0 stay black. Worked: ty = 59 gives sy = -15 + 14 = -1, which is black,
        // and ty = 60 gives 0. The columns 35 to 84 all lie inside the 120-wide image.
        const uint32_t bgr = bitmap.ColorAt(sx, sy);
        // `ColorAt` returns red in the low byte, then green, then blue, which is unpacked here
        // into `qRgb`.
        want = qRgb(int(bgr & 0xFF), int(bgr >> 8 & 0xFF), int(bgr >> 16 & 0xFF));
        columns.insert(sx);
      }
      ASSERT_EQ(area.pixel(tx, ty), want) << tx << "," << ty;
    }
  // 50 distinct source columns means 50 image pixels across at 4x.
  EXPECT_EQ(columns.size(), 50u);

  // Changing the step stores it in the settings at once and updates the caption.
  magnifier.SetMagnification(2);
  EXPECT_EQ(Settings.ZoomWinZoom, 2);
  EXPECT_EQ(magnifier.accessibleName(), "Magnifyer - 2x");
  window.reset();  // the window closes: its picture is not shown again
  magnifier.SetMagnification(4);
  // (100, 60) lies off the cross-hair and inside the image, so black there shows the old bitmap is
  // no longer read.
  EXPECT_EQ(magnifier.Area().pixel(100, 60), qRgb(0, 0, 0));
}

// The glass starts hidden, with the step commands disabled. Showing it places its right edge 2
// pixels inside the host and enables them, and closing it restores the menu text.
TEST_F(MagnifierTest, MainWindowShowsItTopRightAndStepsWithBeeps) {
  MainWindow main(ui, {});
  main.resize(900, 700);
  main.show();
  Magnifier& magnifier = *main.MagnifyingGlass();
  EXPECT_FALSE(magnifier.isVisible());
  EXPECT_FALSE(main.Action(Cmd::IncreaseMagnification)->isEnabled());
  main.Run(Cmd::Magnifier);
  ASSERT_TRUE(magnifier.isVisible());
  EXPECT_EQ(magnifier.geometry().right(), main.Host()->width() - 2);
  EXPECT_TRUE(main.Action(Cmd::IncreaseMagnification)->isEnabled());
  EXPECT_EQ(main.Action(Cmd::Magnifier)->text(), "Hide &Magnifying Glass");
  // Worked: 4 → 6 → 8 → 10. The fourth step finds no next step and beeps.
  for (int i = 0; i < 4; ++i) main.Run(Cmd::IncreaseMagnification);
  EXPECT_EQ(magnifier.Magnification(), 10);
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(magnifier.PopupMenu()->actions().size(), 2);
  magnifier.close();
  EXPECT_FALSE(magnifier.isVisible());
  EXPECT_EQ(main.Action(Cmd::Magnifier)->text(), "Show &Magnifying Glass");
}

}  // namespace
}  // namespace qm::testing
