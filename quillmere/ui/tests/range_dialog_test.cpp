// The background-and-range dialog: the histogram picture, edits and steps with their rules,
// the sliders, and Cancel restoring the picture after Preview or Auto.
#include <QCheckBox>
#include <QLineEdit>
#include <QSlider>

#include "quillmere/ui/image_table.h"
#include "quillmere/ui/image_window.h"
#include "quillmere/ui/range_dialog.h"
#include "quillmere/ui/tests/ui_fixture.h"

namespace qm::testing {
namespace {

// Fixture owning the image windows it opens. Each window gets a 64x48 image in the given slot.
class RangeDialogTest : public DesktopTest {
 protected:
  ImageWindow& Open(const std::string& name, int slot) {
    windows.push_back(std::make_unique<ImageWindow>());
    ImageWindow* window = windows.back().get();
    // With delete-on-close off, the `unique_ptr` stays the only owner, and a close never frees the
    // window under it.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    const std::string path = TempFile(name);
    // The pixel values depend on the slot, so slot 1's image is slot 0's plus 50 everywhere.
    // `OkAppliesToAllImagesByRank` relies on that.
    WriteBytes(path, Fits16(64, 48, [slot](int x, int y) { return 1000 + 7 * x + 3 * y + 50 * slot; }));
    LoadImageFiles(ui, {path}, slot, [&](int s) { window->SetImage(s, QSize(1280, 1024)); });
    return *window;
  }
  // Flattens the display bitmap row by row, so the whole picture can be compared in one step.
  static std::vector<uint32_t> Pixels(const TCCD& image) {
    std::vector<uint32_t> out;
    for (int y = 0; y < image.Bitmap().Height(); ++y)
      for (int x = 0; x < image.Bitmap().Width(); ++x) out.push_back(image.Bitmap().ColorAt(x, y));
    return out;
  }
  // The windows are destroyed before the base fixture tears down.
  void TearDown() override {
    windows.clear();
    DesktopTest::TearDown();
  }
  std::vector<std::unique_ptr<ImageWindow>> windows;
};

// The histogram picture marks the background and the range end in Color0 on row 2. The background
// slider sits on the column of the background value.
TEST_F(RangeDialogTest, HistogramPictureMarksTheRange) {
  ImageWindow& window = Open("a.fits", 0);
  RangeDialog dialog(window, {});
  const QImage& picture = dialog.HistogramPicture();
  EXPECT_EQ(picture.pixel(0, 0), qRgb(69, 160, 240));
  const QColor color0 = SettingColor(uint32_t(Settings.Colors[0]));
  for (int value : {dialog.Bk(), dialog.Bk() + dialog.Rng()})
    EXPECT_EQ(QColor(picture.pixel(dialog.Span().Column(value), 2)), color0) << value;
  EXPECT_EQ(dialog.BackgroundSlider()->value(), dialog.Span().Column(dialog.Bk()));
  EXPECT_EQ(dialog.windowTitle(), "Background and Range - a.fits");
}

TEST_F(RangeDialogTest, EditsAndStepsKeepTheRules) {
  ImageWindow& window = Open("a.fits", 0);
  RangeDialog dialog(window, {});
  dialog.RangeEdit()->setText("100");
  emit dialog.RangeEdit()->editingFinished();
  // The refused value is replaced by the current background, with a beep.
  dialog.BackgroundEdit()->setText("65500");  // 65500 + 100 reaches past 65535
  emit dialog.BackgroundEdit()->editingFinished();
  EXPECT_EQ(dialog.BackgroundEdit()->text(), QString::number(dialog.Bk()));
  EXPECT_EQ(beeps, 1);
  const int bk = dialog.Bk();
  // Worked: Bk rises by 10 and Rng goes from 100 to 90.
  dialog.StepBackground(10);
  dialog.StepRange(-10);
  EXPECT_EQ(dialog.Bk(), bk + 10);
  EXPECT_EQ(dialog.Rng(), 90);
  dialog.RangeEdit()->setText("5");
  emit dialog.RangeEdit()->editingFinished();
  // 5 - 10 falls below 1, so the range stays 5 and a second beep sounds.
  dialog.StepRange(-10);  // would be below 1
  EXPECT_EQ(dialog.Rng(), 5);
  EXPECT_EQ(beeps, 2);
}

// The background slider is held one column left of the range-end slider. The background follows
// that column, while background plus range stays fixed, so the range grows by the same amount.
TEST_F(RangeDialogTest, BackgroundSliderStopsShortOfTheRangeSlider) {
  ImageWindow& window = Open("a.fits", 0);
  RangeDialog dialog(window, {});
  const int end = dialog.RangeEndSlider()->value();
  const int top = dialog.Bk() + dialog.Rng();
  dialog.BackgroundSlider()->setValue(end + 5);
  EXPECT_EQ(dialog.BackgroundSlider()->value(), end - 1);
  EXPECT_EQ(dialog.Bk(), dialog.Span().Value(end - 1));
  EXPECT_EQ(dialog.Bk() + dialog.Rng(), top);
}

TEST_F(RangeDialogTest, CancelRestoresThePicture) {
  ImageWindow& window = Open("a.fits", 0);
  TCCD& image = *window.Image();
  const std::vector<uint32_t> original = Pixels(image);
  const uint16_t low = image.DisplayLow, high = image.DisplayHigh;
  // Both Preview and Auto redraw the picture. Cancel then restores the pixels, both display
  // limits, and the linear display.
  for (bool automatic : {false, true}) {
    RangeDialog dialog(window, {});
    dialog.LogarithmicCheck()->setChecked(true);
    dialog.StepRange(-10);
    if (automatic)
      dialog.Auto();
    else
      dialog.Preview();
    EXPECT_NE(Pixels(image), original);
    dialog.Cancel();
    EXPECT_EQ(Pixels(image), original) << automatic;
    EXPECT_EQ(image.DisplayLow, low);
    EXPECT_EQ(image.DisplayHigh, high);
    EXPECT_FALSE(image.LogDisplay);
  }
  // With no Preview, Cancel leaves the stored limits as they were.
  RangeDialog untouched(window, {});
  untouched.StepBackground(10);
  untouched.Cancel();
  EXPECT_EQ(image.DisplayLow, low);
}

// With the apply-to-all box set, OK gives every listed image the limits found at the same ranks of
// its own values.
TEST_F(RangeDialogTest, OkAppliesToAllImagesByRank) {
  ImageWindow& first = Open("a.fits", 0);
  ImageWindow& second = Open("b.fits", 1);
  RangeDialog dialog(first, {&first, &second});
  dialog.BackgroundEdit()->setText("1100");
  emit dialog.BackgroundEdit()->editingFinished();
  dialog.RangeEdit()->setText("200");
  emit dialog.RangeEdit()->editingFinished();
  dialog.ApplyToAllCheck()->setChecked(true);
  dialog.Ok();
  EXPECT_EQ(first.Image()->DisplayLow, 1100);
  // The second image is the first one 50 higher: the same ranks lie 50 higher.
  EXPECT_EQ(second.Image()->DisplayLow, first.Image()->DisplayLow + 50);
  EXPECT_EQ(second.Image()->DisplayHigh, first.Image()->DisplayHigh + 50);
}

}  // namespace
}  // namespace qm::testing
