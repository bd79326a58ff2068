// Loading into the image table: limits, order, duplicates, drops, damaged files, slot shifting,
// and the start-up's question about existing report and log files.
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>
#include <QMdiSubWindow>
#include <filesystem>
#include <fstream>

#include "quillmere/core/log_file.h"
#include "quillmere/ui/image_table.h"
#include "quillmere/ui/image_window.h"
#include "quillmere/ui/main_window.h"
#include "quillmere/ui/mdi_host.h"
#include "quillmere/ui/tests/ui_fixture.h"
#include "quillmere/ui/text_window.h"
#include "quillmere/ui/up_down_edit.h"

namespace fs = std::filesystem;

namespace qm::testing {
namespace {

// Fixture for loading tests. It records each slot the load code hands to its window callback in
// `opened`, in the order of the calls, and lists the loaded file names so a test can compare slot
// order.
class LoadingTest : public DesktopTest {
 protected:
  // Counts the image as its window would.
  OpenImageWindow Count() {
    // The lambda captures `this`, so it must not outlive the fixture. It raises `LoadedImageCount`
    // on every call because the later steps of each test compute free slots and `Names()` from
    // that count.
    return [this](int slot) {
      opened.push_back(slot);
      ++LoadedImageCount;
    };
  }
  // Reads slots 0 to `LoadedImageCount - 1` without a null check, so it assumes the loaded images
  // fill consecutive slots from 0. It keeps only the file name, so the temporary folder never
  // enters a comparison.
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (int i = 0; i < LoadedImageCount; ++i)
      out.push_back(fs::path(ImageSlots[size_t(i)]->FileName).filename().string());
    return out;
  }
  std::vector<int> opened;
};

// The message gives the free count, not the number requested. After 24 loads it reports 1, which
// puts the table's limit at 25. The whole batch of two is refused and nothing is loaded.
TEST_F(LoadingTest, TooManyRefusesAllWithTheFreeCount) {
  std::vector<std::string> files;
  // Makes 24 small 8x8 images named s10 to s33, which fill slots 0 to 23.
  for (int i = 0; i < 24; ++i) files.push_back(MakeFits("s" + std::to_string(10 + i) + ".fits", 8, 8));
  LoadImageFiles(ui, files, 0, Count());
  ASSERT_EQ(LoadedImageCount, 24);
  // The start slot 24 is the first free one.
  LoadImageFiles(ui, {MakeFits("x.fits", 8, 8), MakeFits("y.fits", 8, 8)}, 24, Count());
  EXPECT_EQ(LoadedImageCount, 24);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Error");
  EXPECT_EQ(boxes[0].text, "Can not load more than 1 additional Images.");
}

// Files are sorted by name before they get slots, so b, a loads a into slot 0 and b into slot 1.
TEST_F(LoadingTest, SortedIntoConsecutiveSlotsSkippingDuplicates) {
  const std::string a = MakeFits("a.fits"), b = MakeFits("b.fits"), c = MakeFits("c.fits");
  LoadImageFiles(ui, {b, a}, 0, Count());
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.fits", "b.fits"}));
  // The loaded b.fits again, named another way, is skipped; c.fits takes the next slot.
  const std::string b_again = fs::path(b).parent_path().string() + "/./b.fits";
  // The batch is sorted to b, c. The duplicate b is refused with a message box and takes no slot,
  // so c lands in slot 2.
  LoadImageFiles(ui, {c, b_again}, 2, Count());
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.fits", "b.fits", "c.fits"}));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Image 'b.fits' already loaded");
  // The callback ran only for slots 0, 1 and 2: the refused duplicate never reached a window, and
  // c did not leave a gap.
  EXPECT_EQ(opened, (std::vector<int>{0, 1, 2}));
}

// One file is a cut-off image and one holds plain text. Each gives its own Error box, and neither
// stops the good file between them from loading.
TEST_F(LoadingTest, DamagedFilesShowTheCoreErrorAndTheOthersLoad) {
  const std::string good = MakeFits("m2.fits");
  std::string truncated = TempFile("m1.fits");
  {
    std::string bytes = Fits16(64, 64, [](int, int) { return 500; });
    // Only the first 4000 bytes of a valid 64x64 image are written, so the header may parse while
    // the data runs short.
    WriteBytes(truncated, bytes.substr(0, 4000));
  }
  const std::string unknown = TempFile("m3.fits");
  WriteBytes(unknown, "no image at all\n");
  LoadImageFiles(ui, {truncated, good, unknown}, 0, Count());
  // After sorting, the order is m1, m2, m3. m2, the only good file, takes slot 0 because the
  // failed m1 used no slot.
  EXPECT_EQ(Names(), (std::vector<std::string>{"m2.fits"}));
  EXPECT_EQ(boxes.size(), 2u);
  for (const Box& box : boxes) EXPECT_EQ(box.caption, "Error");
  // A failed file leaves no partly filled slot behind.
  EXPECT_EQ(ImageSlots[1], nullptr);
}

// Dropped text files are opened through their own callback, yet they still use up free slots in
// the count against the image limit.
TEST_F(LoadingTest, DropsLoadUpToTheFreeSlotsAndOpenTextFiles) {
  struct Case {
    const char* name;
    int images, texts;
    int loaded, opened_texts;
  };
  // Worked numbers: 30 images stop at the limit of 25. 3 texts plus 24 images leave 25 - 3 = 22
  // image slots.
  const Case cases[] = {
      {"30 images", 30, 0, 25, 0},
      {"a text file only", 0, 1, 0, 1},
      {"text files count towards the limit", 24, 3, 22, 3},
  };
  for (const Case& c : cases) {
    // Each case must start with `LoadedImageCount` at zero, because every expected count is
    // absolute.
    TearDown();
    std::vector<std::string> files, texts;
    for (int i = 0; i < c.texts; ++i) {
      // Odd indices get ".LOG" and even ones ".txt", so both extensions, in either case, count as
      // text.
      files.push_back(TempFile("notes" + std::to_string(i) + (i % 2 ? ".LOG" : ".txt")));
      WriteBytes(files.back(), "text\n");
    }
    for (int i = 0; i < c.images; ++i) files.push_back(MakeFits("d" + std::to_string(i) + ".fits", 8, 8));
    // The first callback receives image slots and the second receives text file paths.
    DropFiles(ui, files, Count(), [&](const std::string& file) { texts.push_back(file); });
    EXPECT_EQ(LoadedImageCount, c.loaded) << c.name;
    EXPECT_EQ(int(texts.size()), c.opened_texts) << c.name;
  }
}

// Releasing slot 2 of five shifts slots 3 and 4 down by one. The object lists move with their
// images, and the vacated last slot is cleared.
TEST_F(LoadingTest, ReleasingMovesTheLaterSlotsDown) {
  std::vector<std::string> files;
  for (char name = 'a'; name <= 'e'; ++name) files.push_back(MakeFits(std::string(1, name) + ".fits", 8, 8));
  LoadImageFiles(ui, files, 0, Count());
  // Gives every loaded slot its own object list, so the shift of `ObjListSlots` can be checked
  // next to `ImageSlots`.
  for (int i = 0; i < 5; ++i) ObjListSlots[size_t(i)] = std::make_unique<TObjList>();
  const TObjList* list_d = ObjListSlots[3].get();
  ReleaseImageSlot(ImageSlots[2].get());
  EXPECT_EQ(LoadedImageCount, 4);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.fits", "b.fits", "d.fits", "e.fits"}));
  // The pointer itself moved from slot 3 to slot 2, so the list object is the same one, not a new
  // one.
  EXPECT_EQ(ObjListSlots[2].get(), list_d);
  EXPECT_EQ(ImageSlots[4], nullptr);
  EXPECT_EQ(ObjListSlots[4], nullptr);
}

// A frame loaded into `kDarkSlot` is applied to images loaded afterwards, which are marked
// `DarkSubtracted`.
TEST_F(LoadingTest, DarkFrameLoadsIntoItsSlotAndCalibratesTheSeries) {
  LoadImageFiles(ui, {MakeFits("dark.fits")}, kDarkSlot, Count());
  ASSERT_NE(ImageSlots[kDarkSlot], nullptr);
  EXPECT_EQ(LoadedImageCount, 1);  // counted here by the test's stand-in window only
  // The count is reset so the next load starts at slot 0 with an empty count, while the dark frame
  // stays in its own slot.
  LoadedImageCount = 0;
  LoadImageFiles(ui, {MakeFits("light.fits")}, 0, Count());
  ASSERT_NE(ImageSlots[0], nullptr);
  EXPECT_TRUE(ImageSlots[0]->DarkSubtracted);
}

// The main window over the real loading: windows per image, captions, start-up questions.
class MainWindowTest : public DesktopTest {};

// Command-line files are handled like a drop once start-up has run. The text file opens a
// `TextWindow`, the second copy of a.fits gives the duplicate message, and only one image window
// appears.
TEST_F(MainWindowTest, CommandLineFilesLoadAsADropAfterStartUp) {
  const std::string a = MakeFits("a.fits"), notes = TempFile("notes.TXT");
  WriteBytes(notes, "observing notes\n");
  MainWindow window(ui, {a, notes, a});
  window.Startup();
  EXPECT_EQ(LoadedImageCount, 1);
  ASSERT_EQ(window.ImageWindows().size(), 1u);
  EXPECT_EQ(window.ImageWindows()[0]->windowTitle(), "Image - a.fits");
  EXPECT_EQ(window.Host()->Children<TextWindow>().size(), 1u);
  bool duplicate = false;
  for (const Box& box : boxes) duplicate = duplicate || box.text == "Image 'a.fits' already loaded";
  EXPECT_TRUE(duplicate);
  // Measure becomes available as soon as one image is loaded.
  EXPECT_TRUE(window.Action(Cmd::Measure)->isEnabled());
  // Closing the window gives the slot back.
  window.Host()->subWindowList().front()->close();
  // Closing the text window and any others brings the count back to zero and empties slot 0.
  window.Host()->closeAllSubWindows();
  EXPECT_EQ(LoadedImageCount, 0);
  EXPECT_EQ(ImageSlots[0], nullptr);
}

// The start-up question names only the files that exist, and it switches to the plural wording
// when both do. Yes deletes every named file, No keeps them all, and with `CheckAtStart` off
// nothing is asked.
TEST_F(MainWindowTest, CheckAtStartAnswers) {
  struct Case {
    const char* name;
    bool report, log, check;
    ModalResult answer;
    const char* question;  // "" for none
    bool report_kept, log_kept;
  };
  // An empty question means no Confirm box was shown.
  const Case cases[] = {
      {"only the log, No", false, true, true, ModalResult::No,
       "'Quillmere.log' already exists.\nReplace existing File?", false, true},
      {"only the log, Yes", false, true, true, ModalResult::Yes,
       "'Quillmere.log' already exists.\nReplace existing File?", false, false},
      {"both, No", true, true, true, ModalResult::No,
       "'MPCReport.txt' and 'Quillmere.log' already exist.\nReplace existing Files?", true, true},
      {"both, Yes", true, true, true, ModalResult::Yes,
       "'MPCReport.txt' and 'Quillmere.log' already exist.\nReplace existing Files?", false, false},
      {"not asked", true, true, false, ModalResult::Yes, "", true, true},
  };
  for (const Case& c : cases) {
    TearDown();
    // Emptied so the Confirm text found below belongs to this case alone.
    boxes.clear();
    // `OutDir` is joined by plain concatenation, so it already ends with a separator.
    const std::string report = Settings.OutDir + "MPCReport.txt", log = Settings.OutDir + "Quillmere.log";
    fs::remove(report);
    fs::remove(log);
    if (c.report) WriteBytes(report, "COD XXX\n");
    if (c.log) WriteBytes(log, "log line\n");
    Settings.CheckAtStart = c.check;
    // The reply the fixture gives to the confirmation box.
    answer = c.answer;
    MainWindow window(ui, {});
    window.Startup();
    std::string asked;
    // Keeps the text of the last Confirm box, if there is one.
    for (const Box& box : boxes)
      if (box.caption == "Confirm") asked = box.text;
    EXPECT_EQ(asked, c.question) << c.name;
    EXPECT_EQ(fs::exists(report), c.report_kept) << c.name;
    EXPECT_EQ(fs::exists(log), c.log_kept) << c.name;
  }
}

// Values out of range in the settings are corrected while the window is built. BlinkFreq 0 becomes
// 3 and is written back, width 0 becomes 750, and a far-off position is brought near the screen.
TEST_F(MainWindowTest, WindowStateAndOddIniValues) {
  Settings.BlinkFreq = 0;
  Settings.WinLeft = -30000;
  Settings.WinTop = 40000;
  Settings.WinWidth = 0;
  MainWindow window(ui, {});
  EXPECT_EQ(window.width(), 750);
  EXPECT_EQ(window.BlinkEdit()->Text(), "3");
  EXPECT_EQ(Settings.BlinkFreq, 3);
  EXPECT_GT(window.x(), -1000);
  EXPECT_LT(window.y(), 5000);
}

// A typed value outside 1 to 10 is refused with a warning beep and the previous text returns.
// Worked: 0 and 11 both show 5 and raise the count to 2. Empty text stays empty with no beep. 7 is
// taken and stored.
TEST_F(MainWindowTest, BlinkFrequencyRefusesOutsideOneToTen) {
  MainWindow window(ui, {});
  struct Case {
    const char* typed;
    const char* shown;
    int warnings;
  };
  const Case cases[] = {{"5", "5", 0}, {"0", "5", 1}, {"11", "5", 2}, {"", "", 2}, {"7", "7", 2}};
  for (const Case& c : cases) {
    window.BlinkEdit()->Edit()->setText(c.typed);
    // The inner line edit is filled, then the wrapper's signal is emitted, so the check runs as it
    // would for typing.
    emit window.BlinkEdit()->TextChanged(c.typed);
    EXPECT_EQ(window.BlinkEdit()->Text().toStdString(), c.shown) << c.typed;
    EXPECT_EQ(warning_beeps, c.warnings) << c.typed;
  }
  EXPECT_EQ(Settings.BlinkFreq, 7);
}

}  // namespace
}  // namespace qm::testing

namespace qm::testing {
namespace {

// A URL drag is accepted on entry, and the drop loads the local file. The upper-case ".FITS"
// extension also counts as an image.
TEST_F(MainWindowTest, DroppedUrlsLoadAsFiles) {
  MainWindow window(ui, {});
  window.Startup();
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(MakeFits("drop.FITS")))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &drop);
  EXPECT_EQ(LoadedImageCount, 1);
  ASSERT_EQ(window.ImageWindows().size(), 1u);
  EXPECT_EQ(window.ImageWindows()[0]->windowTitle(), "Image - drop.FITS");
}

}  // namespace
}  // namespace qm::testing
