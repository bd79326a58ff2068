// The blink window in the main window: frames in time order at their offsets with black margins
// and the blink markings, the five commands and their enabling, the frequency field and the
// timer, flips, the cursor mapped into the frame shown, releases handed to the image's own
// window, and image windows that refuse to close while they are frames.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <algorithm>
#include <cmath>

#include "quillmere/core/display_map.h"
#include "quillmere/ui/blink_window.h"
#include "quillmere/ui/image_view.h"
#include "quillmere/ui/magnifier.h"
#include "quillmere/ui/main_window.h"
#include "quillmere/ui/mdi_host.h"
#include "quillmere/ui/up_down_edit.h"
#include "quillmere/ui/tests/ui_fixture.h"

namespace qm::testing {
namespace {

constexpr int kWidth = 64, kHeight = 48;
// Star field shifts of the three images in slot order, and their times (22:10, 22:00, 22:05).
constexpr QPoint kShifts[] = {{0, 0}, {5, 3}, {2, 1}};
const char* const kTimes[] = {"2024-03-01T22:10:00", "2024-03-01T22:00:00", "2024-03-01T22:05:00"};
// A star at (x, y) of frame i is drawn at (x, y) - shift + (5, 3): the same place in every frame.
constexpr QPoint kOffsets[] = {{5, 3}, {0, 0}, {3, 2}};

// Replaces the edit's text as typing does.
void Type(QLineEdit* edit, const QString& text) {
  edit->selectAll();
  if (text.isEmpty())
    edit->del();
  else
    edit->insert(text);
}

QRgb Rgb(uint32_t bgr) { return qRgb(int(bgr & 0xFF), int(bgr >> 8 & 0xFF), int(bgr >> 16 & 0xFF)); }

class BlinkWindowTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    main = std::make_unique<MainWindow>(ui, std::vector<std::string>{});
    main->resize(1000, 800);
    main->show();
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i)
      files.push_back(MakeFits(std::string(1, char('a' + i)) + ".fits", kWidth, kHeight,
                               {"DATE-OBS= '" + std::string(kTimes[i]) + "'"}));
    main->DropFiles(files);
    for (int slot = 0; slot < 3; ++slot) FillList(slot, kShifts[slot]);
  }
  void TearDown() override {
    main.reset();
    DesktopTest::TearDown();
  }
  // Twelve stars, brightest first, and one moving object, all moved by `shift`.
  static void FillList(int slot, QPoint shift) {
    TObjList& list = *ObjListSlots[size_t(slot)];
    for (int i = 0; i < 13; ++i) {
      auto obj = std::make_unique<TCCDObj>();
      obj->X = float((i * 37) % 50 + 6 + shift.x());
      obj->Y = float((i * 23) % 36 + 5 + shift.y());
      obj->Flux = float(10000 - 500 * i);
      obj->Aperture = 3;
      obj->Kind = i == 12 ? ObjKind::Moving : ObjKind::Stationary;
      if (i == 12) obj->Designation = "M" + std::to_string(slot);
      list.Add(std::move(obj));
    }
  }
  BlinkWindow* Blink() const {
    const auto windows = main->BlinkWindows();
    return windows.empty() ? nullptr : windows.front();
  }
  ImageWindow* WindowOf(int slot) const {
    for (ImageWindow* window : main->ImageWindows())
      if (window->Ordinary() && window->Image() == ImageSlots[size_t(slot)].get()) return window;
    return nullptr;
  }
  bool Enabled(Cmd cmd) const { return main->Action(cmd)->isEnabled(); }

  std::unique_ptr<MainWindow> main;
};

TEST_F(BlinkWindowTest, ShowsFramesInTimeOrderAtTheirOffsets) {
  EXPECT_TRUE(Enabled(Cmd::BlinkImages));
  EXPECT_FALSE(Enabled(Cmd::StopBlinking));
  main->Run(Cmd::BlinkImages);
  BlinkWindow* blink = Blink();
  ASSERT_NE(blink, nullptr);
  EXPECT_FALSE(Enabled(Cmd::BlinkImages));
  for (Cmd cmd : {Cmd::StopBlinking, Cmd::StepBackward, Cmd::StepForward, Cmd::StartBlinking})
    EXPECT_TRUE(Enabled(cmd) && main->ToolButton(cmd)->isEnabled()) << int(cmd);
  EXPECT_EQ(LoadedImageCount, 3);  // the blink window is no image of its own
  for (int frame = 0; frame < 3; ++frame)
    EXPECT_EQ(QPoint(blink->Frames().Offset(frame).dx, blink->Frames().Offset(frame).dy),
              kOffsets[frame]) << frame;

  // 22:00 first, then 22:05 and 22:10; stepping wraps both ways.
  EXPECT_EQ(blink->windowTitle(), "Image 2 - b.fits");
  main->Run(Cmd::StepForward);
  EXPECT_EQ(blink->windowTitle(), "Image 3 - c.fits");
  EXPECT_FALSE(blink->Timer().Running());
  main->Run(Cmd::StepForward);
  EXPECT_EQ(blink->windowTitle(), "Image 1 - a.fits");
  main->Run(Cmd::StepForward);
  EXPECT_EQ(blink->windowTitle(), "Image 2 - b.fits");
  main->Run(Cmd::StepBackward);
  EXPECT_EQ(blink->windowTitle(), "Image 1 - a.fits");

  // The frame as painted: image 1 at (5, 3) on a 69 x 51 frame, black around it, its moving
  // object in the blink colour of moving objects at its place plus the offset.
  const QSize canvas = blink->View()->ZoomedSize();
  ASSERT_EQ(canvas, QSize(kWidth + 5, kHeight + 3));
  QImage frame(canvas, QImage::Format_RGB32);
  blink->View()->Render(frame, 0, canvas.height());
  const TDisplayBitmap& picture = ImageSlots[0]->Bitmap();
  const std::vector<Marking>& markings = blink->View()->Markings();
  ASSERT_EQ(markings.size(), 1u);  // stars are not marked when blinking by default
  const Marking& mover = markings.front();
  EXPECT_EQ(mover.color, uint32_t(Settings.Colors[5]));
  const TObj& moving = (*ObjListSlots[0])[12];
  EXPECT_EQ(QPoint(mover.cx, mover.cy), QPoint(int(std::nearbyint(moving.X + 0.5)) + 5,
                                               int(std::nearbyint(moving.Y + 0.5)) + 3));
  // The symbol and its label stand within this box.
  const QRect marked(mover.cx - 30, mover.cy - mover.size - 25, 60, 2 * mover.size + 30);
  for (int y = 0; y < canvas.height(); ++y)
    for (int x = 0; x < canvas.width(); ++x) {
      if (marked.contains(x, y)) continue;
      const bool inside = x >= 5 && y >= 3;
      ASSERT_EQ(frame.pixel(x, y), inside ? Rgb(picture.ColorAt(x - 5, y - 3)) : qRgb(0, 0, 0))
          << x << "," << y;
    }
  EXPECT_EQ(frame.pixel(mover.cx - mover.size, mover.cy), Rgb(uint32_t(Settings.Colors[5])));

  // The range dialog is for image windows: its tool button beeps over a blink window.
  main->Host()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(blink->parentWidget()));
  EXPECT_FALSE(Enabled(Cmd::BkRng));
  main->Run(Cmd::BkRng, true);
  EXPECT_EQ(beeps, 1);
  // Zoomed, the frame and its caption follow.
  main->Run(Cmd::ZoomOut2x);
  EXPECT_EQ(blink->windowTitle(), "Image 1 - a.fits [50%]");
  EXPECT_EQ(blink->View()->ZoomedSize(), QSize(35, 26));
  EXPECT_EQ(blink->View()->ZoomedPicture(), QRect(3, 2, 32, 24));
  main->Run(Cmd::Zoom1x);

  // Flipped horizontally the offsets mirror within the extent; the vertical ones stay.
  main->Run(Cmd::FlipHorizontal);
  const int flipped[] = {0, 5, 2};
  for (int f = 0; f < 3; ++f) {
    EXPECT_EQ(blink->Frames().Offset(f).dx, flipped[f]);
    EXPECT_EQ(blink->Frames().Offset(f).dy, kOffsets[f].y());
  }
}

TEST_F(BlinkWindowTest, FrequencyFieldAndTimer) {
  main->Run(Cmd::BlinkImages);
  BlinkWindow* blink = Blink();
  ASSERT_NE(blink, nullptr);
  EXPECT_TRUE(blink->Timer().Running());
  EXPECT_EQ(blink->Timer().interval(), 1000 / Settings.BlinkFreq);
  QLineEdit* edit = main->BlinkEdit()->Edit();
  Type(edit, "4");
  EXPECT_EQ(blink->Timer().interval(), 250);
  EXPECT_EQ(Settings.BlinkFreq, 4);
  for (const char* refused : {"0", "11", "x"}) {
    Type(edit, refused);
    EXPECT_EQ(edit->text(), "4") << refused;
  }
  EXPECT_EQ(warning_beeps, 3);
  Type(edit, "");
  EXPECT_EQ(warning_beeps, 3);
  EXPECT_EQ(blink->Timer().interval(), 250);

  main->Run(Cmd::StopBlinking);
  EXPECT_FALSE(blink->Timer().Running());
  Type(edit, "10");
  main->Run(Cmd::StartBlinking);
  EXPECT_TRUE(blink->Timer().Running());
  // The timer steps on by itself.
  const QString first = blink->windowTitle();
  QElapsedTimer waited;
  waited.start();
  while (blink->windowTitle() == first && waited.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_NE(blink->windowTitle(), first);
}

TEST_F(BlinkWindowTest, CursorMapsIntoTheFrameShownAndReleasesGoToItsWindow) {
  main->Run(Cmd::BlinkImages);
  BlinkWindow* blink = Blink();
  ASSERT_NE(blink, nullptr);
  main->Run(Cmd::StepBackward);  // image 1, drawn at (5, 3)
  ASSERT_EQ(blink->windowTitle(), "Image 1 - a.fits");
  main->Run(Cmd::Magnifier);
  main->MagnifyingGlass()->SetMagnification(4);
  blink->OnMove(QPoint(17, 13));  // image 1's pixel (12, 10)
  const QString readout = main->StatusPanel(0)->text();
  EXPECT_TRUE(readout.startsWith("X = 0012   Y = 0010")) << readout.toStdString();
  // Beside the cross-hair, the magnified pixel under the cursor.
  EXPECT_EQ(main->MagnifyingGlass()->Area().pixel(102, 100),
            Rgb(ImageSlots[0]->Bitmap().ColorAt(12, 10)));

  // Image 1's window is dragging: the blink window's release ends that drag, not another's.
  ImageWindow* own = WindowOf(0);
  ImageWindow* other = WindowOf(1);
  own->SetZoomLevel(2.0f);
  own->OnPress(QPoint(4, 4), Qt::LeftButton, Qt::ShiftModifier);
  other->OnPress(QPoint(4, 4), Qt::LeftButton, Qt::ShiftModifier);
  ASSERT_EQ(own->CursorInfo(0, 0).substr(0, 2), "dX");
  blink->OnRelease(QPoint(17, 13), Qt::LeftButton, Qt::NoModifier);
  EXPECT_EQ(own->CursorInfo(0, 0).substr(0, 3), "X =");
  EXPECT_EQ(other->CursorInfo(0, 0).substr(0, 2), "dX");
}

TEST_F(BlinkWindowTest, FramesKeepTheirWindowsOpenUntilTheBlinkWindowCloses) {
  main->Run(Cmd::BlinkImages);
  BlinkWindow* blink = Blink();
  ASSERT_NE(blink, nullptr);
  EXPECT_TRUE(blink->ImageUsed(ImageSlots[2].get()));
  const auto refusals = [&] {
    return std::count_if(boxes.begin(), boxes.end(), [](const Box& box) {
      return box.caption == "Information" &&
             box.text == "Can not close the window while image is used for blinking!";
    });
  };
  WindowOf(2)->parentWidget()->close();
  EXPECT_EQ(refusals(), 1);
  EXPECT_EQ(LoadedImageCount, 3);
  ASSERT_NE(WindowOf(2), nullptr);

  // Closing all images closes the blink window first, so nothing refuses.
  main->Run(Cmd::CloseAllImages);
  QCoreApplication::processEvents();
  EXPECT_EQ(refusals(), 1);
  EXPECT_EQ(LoadedImageCount, 0);
  EXPECT_TRUE(main->BlinkWindows().empty());
  EXPECT_FALSE(Enabled(Cmd::StopBlinking));
}

}  // namespace
}  // namespace qm::testing
