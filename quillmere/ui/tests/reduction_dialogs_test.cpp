// The dialogs of the reduction offscreen: position entry, object browser, track form, image
// parameters, match error, verification; the catalogue overlay and known-object markings as
// painted. With QM_SCREENSHOT_DIR set each dialog is also saved there as a picture.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "quillmere/core/headless_ui.h"
#include "quillmere/core/objects.h"
#include "quillmere/reduction/orbit_database.h"
#include "quillmere/reduction/report.h"
#include "quillmere/reduction/match_recovery.h"
#include "quillmere/ui/image_forms.h"
#include "quillmere/ui/image_table.h"
#include "quillmere/ui/image_window.h"
#include "quillmere/ui/main_window.h"
#include "quillmere/ui/match_dialogs.h"
#include "quillmere/ui/position_dialogs.h"
#include "quillmere/ui/qt_reduction_dialogs.h"
#include "quillmere/ui/results_window.h"
#include "quillmere/ui/tests/ui_fixture.h"
#include "quillmere/ui/up_down_edit.h"
#include "quillmere/ui/verify_form.h"

namespace qm::testing {
namespace {

// Saves a picture of the widget only when `QM_SCREENSHOT_DIR` is set. The widget is shown and
// pending events are handled first, so the grab sees it laid out.
void Keep(QWidget& widget, const char* name) {
  const QByteArray folder = qgetenv("QM_SCREENSHOT_DIR");
  if (folder.isEmpty()) return;
  widget.show();
  QApplication::processEvents();
  widget.grab().save(QString::fromLocal8Bit(folder) + "/" + name);
}

// Fixture for the reduction dialogs. It resets the values they prefill from and drops any orbit
// list a test installs.
class ReductionDialogsTest : public DesktopTest {
 protected:
  // The dialogs prefill from these values, so each test starts at 0 h, +0°, no motion and stack
  // mode 1.
  void SetUp() override {
    DesktopTest::SetUp();
    LastRA = LastDec = LastMotion = LastPA = 0;
    LastStackMode = 1;
  }
  // Dropped so orbits from one test never appear in another.
  void TearDown() override {
    OrbitDatabase.reset();
    DesktopTest::TearDown();
  }
  // `count` orbits named "Object n", packed "Pn".
  void MakeOrbits(int count) {
    // Orbit i gets the name "Object i" and the designation "Pi". The browser test reads both back
    // by index.
    OrbitDatabase = std::make_unique<OrbitList>(size_t(count));
    for (int i = 0; i < count; ++i) {
      (*OrbitDatabase)[size_t(i)].name = "Object " + std::to_string(i);
      (*OrbitDatabase)[size_t(i)].designation = "P" + std::to_string(i);
    }
  }
};

// Fields 0 to 2 hold RA hours, minutes and seconds, and fields 3 to 5 hold Dec degrees, minutes
// and seconds. The first out-of-range or unparsable field is refused with a warning beep and its
// text selected.
TEST_F(ReductionDialogsTest, CoordinatesFieldsAndRefusals) {
  RaDeForm form;
  // No images: the last position, 0 h +0 deg at the first use.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(form.Field(i)->text(), i == 2 ? "00.0" : "00");
  EXPECT_FALSE(form.SouthRadio()->isChecked());
  Keep(form, "coordinates.png");
  struct Case {
    std::array<const char*, 6> text;
    int refused;  // field, or -1
  };
  // Worked: 24 h, 60 minutes, "1.2." and 90° are each refused. 23 59 59.9 / 89 59 59 is the
  // largest position accepted.
  const Case cases[] = {{{"24", "00", "00.0", "00", "00", "00"}, 0},
                        {{"12", "60", "00.0", "00", "00", "00"}, 1},
                        {{"12", "00", "1.2.", "00", "00", "00"}, 2},
                        {{"12", "00", "00.0", "90", "00", "00"}, 3},
                        {{"23", "59", "59.9", "89", "59", "59"}, -1}};
  for (const Case& c : cases) {
    for (int i = 0; i < 6; ++i) form.Field(i)->setText(c.text[size_t(i)]);
    warning_beeps = 0;
    // Clears the result, so an earlier accepted case cannot make a refused one look accepted.
    form.setResult(0);
    form.accept();
    EXPECT_EQ(form.result() == QDialog::Accepted, c.refused < 0) << c.text[0];
    EXPECT_EQ(warning_beeps, c.refused < 0 ? 0 : 1);
    if (c.refused >= 0) EXPECT_TRUE(form.Field(c.refused)->hasSelectedText()) << c.refused;
  }
  // The accepted case is stored: 89 + 59/60 + 59/3600 ≈ 89.99972°.
  EXPECT_NEAR(LastDec, 89 + 59 / 60.0 + 59 / 3600.0, 1e-12);
  // -0 deg 30' is typed as 00 30 00 with "South".
  for (int i = 0; i < 6; ++i) form.Field(i)->setText(i == 4 ? "30" : i == 2 ? "00.0" : "00");
  // The sign comes from the South choice, since a degree field of 00 cannot carry a minus.
  form.SouthRadio()->setChecked(true);
  form.accept();
  EXPECT_DOUBLE_EQ(form.Dec, -0.5);
}

// Leaving the object field looks the text up by name prefix, ignoring case, and puts the full name
// in. No match beeps and marks the object invalid.
TEST_F(ReductionDialogsTest, ObjectFieldLooksUpByPrefix) {
  MakeOrbits(3);
  (*OrbitDatabase)[1].name = "1P/Halley";
  RaDeForm form;
  form.ObjEdit()->setText("1p");
  form.ObjChanged = true;
  emit form.ObjEdit()->editingFinished();
  EXPECT_EQ(form.ObjEdit()->text(), "1P/Halley");
  EXPECT_FALSE(form.ObjChanged);
  form.ObjEdit()->setText("nothing");
  form.ObjChanged = true;
  beeps = 0;
  emit form.ObjEdit()->editingFinished();
  EXPECT_EQ(beeps, 1);
  EXPECT_FALSE(form.ObjValid);
  // OK resolves the changed field first; a failure keeps the dialog open with the warning beep.
  warning_beeps = 0;
  // Here the object field is still marked changed and does not resolve, so OK is refused.
  form.accept();
  EXPECT_NE(form.result(), QDialog::Accepted);
  EXPECT_EQ(warning_beeps, 1);
}

// The object grid loads 1000 rows per fetch, so 2500 orbits take three pages.
TEST_F(ReductionDialogsTest, BrowserPagesAndFilters) {
  MakeOrbits(2500);
  ObjBrowser browser;
  QAbstractItemModel* model = browser.ObjectGrid()->model();
  EXPECT_EQ(model->rowCount(), 1000);  // the first page
  EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "Designation");
  EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), "Packed");
  ASSERT_TRUE(model->canFetchMore({}));
  model->fetchMore({});
  EXPECT_EQ(model->rowCount(), 2000);
  model->fetchMore({});
  EXPECT_EQ(model->rowCount(), 2500);
  EXPECT_FALSE(model->canFetchMore({}));
  // Row 1234 holds "P1234", so rows keep the list order.
  EXPECT_EQ(model->data(model->index(1234, 1)).toString(), "P1234");  // list order
  Keep(browser, "object-browser.png");
  // A name filter lists every match at once (no paging), in list order.
  browser.NameEdit()->setText("object 12");
  // The edit signal is emitted by hand because `setText` does not raise `textEdited`.
  emit browser.NameEdit()->textEdited("object 12");
  browser.accept();  // OK after a filter edit fills first
  // Worked: "Object 12" itself, 120 to 129 and 1200 to 1299 give 1 + 10 + 100 = 111. OK then takes
  // the first row.
  EXPECT_EQ(model->rowCount(), 111);  // 12, 120..129, 1200..1299
  EXPECT_EQ(browser.ResultName, "Object 12");
  EXPECT_EQ(browser.ResultPacked, "P12");
  browser.reject();
  // Reject clears the result, even after a selection.
  EXPECT_EQ(browser.ResultName, "");
}

// The track form prefills from the Last values. Motion-only mode unhides and checks the
// apply-to-all box, hides browsing and disables the position fields. OK refuses a negative motion
// or a PA of 360 before storing the values.
TEST_F(ReductionDialogsTest, TrackFormMotionOnlyAndMotionFields) {
  LastMotion = 1.25;
  LastPA = 359.96;
  LastStackMode = 3;
  TrackForm form;
  EXPECT_EQ(form.MotionEdit()->text(), "1.250");
  // 359.96 rounds to 360.0 at one decimal and is shown as 0.0.
  EXPECT_EQ(form.PAEdit()->text(), "0.0");
  EXPECT_TRUE(form.ModeRadio(3)->isChecked());
  EXPECT_TRUE(form.CheckBoxAll()->isHidden());
  // JD 2459801.375 is 0.375 + 0.5 = 0.875 day after midnight, which is 21:00 UT. The 30.4 s show
  // as 21:00:30 in the group title.
  form.SetTime(2459801.375 + 30.4 / 86400);  // 21:00:30.4 UT
  EXPECT_EQ(form.MotionGroup()->title(), " Object &Motion (21:00:30 UT) ");
  Keep(form, "track-stack.png");
  form.SetMotionOnlyMode();
  EXPECT_FALSE(form.CheckBoxAll()->isHidden());
  EXPECT_TRUE(form.CheckBoxAll()->isChecked());
  EXPECT_TRUE(form.MotionBrowse()->isHidden());
  EXPECT_FALSE(form.Field(0)->isEnabled());
  EXPECT_FALSE(form.SouthRadio()->isEnabled());
  Keep(form, "restack.png");
  form.MotionEdit()->setText("-1");
  warning_beeps = 0;
  form.accept();
  EXPECT_EQ(warning_beeps, 1);
  EXPECT_TRUE(form.MotionEdit()->hasSelectedText());
  form.MotionEdit()->setText("0.5");
  form.PAEdit()->setText("360");
  form.accept();
  EXPECT_TRUE(form.PAEdit()->hasSelectedText());
  form.PAEdit()->setText("123.4");
  form.ModeRadio(2)->setChecked(true);
  form.accept();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(LastMotion, 0.5);
  EXPECT_EQ(LastPA, 123.4);
  EXPECT_EQ(LastStackMode, 2);
}

// The image time is split into date fields, and field 1 is the month and field 2 the day. A day
// past the month's end, like 31 February, is refused. An accepted time is kept in `LastImageTime`.
TEST_F(ReductionDialogsTest, ImageParametersRefuseDaysPastTheMonth) {
  ImageParamForm form;
  form.SetTime(2459801.375347);
  EXPECT_EQ(form.Field(2)->text(), "09");
  Keep(form, "image-parameters.png");
  form.Field(1)->setText("02");
  form.Field(2)->setText("31");
  form.accept();
  EXPECT_NE(form.result(), QDialog::Accepted);
  EXPECT_EQ(warning_beeps, 1);
  EXPECT_TRUE(form.Field(2)->hasSelectedText());
  form.Field(2)->setText("28");
  form.accept();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(LastImageTime, form.Time);

  // The part chosen is the checked radio's index. Reject resets it to 0.
  PartImageForm part;
  part.Radio(9)->setChecked(true);
  part.accept();
  EXPECT_EQ(part.Part, 9);
  part.reject();
  EXPECT_EQ(part.Part, 0);
  Keep(part, "part-image.png");
}

// Added paths are listed once each and sorted. The magnification stops at 8 with a beep. Removing
// the last row selects the new last row, and fewer than two images cannot be accepted.
TEST_F(ReductionDialogsTest, ImageSelectionListsOnceAndNeedsTwo) {
  AddImageForm form([&] { return std::vector<std::string>{MakeFits("b.fits"), MakeFits("a.fits")}; });
  form.AddFiles({MakeFits("b.fits"), MakeFits("a.fits"), MakeFits("b.fits")});
  ASSERT_EQ(form.Paths().size(), 2u);
  EXPECT_LT(form.Paths()[0], form.Paths()[1]);
  form.accept();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  for (int i = 0; i < 3; ++i) form.Magnify(true);
  EXPECT_EQ(form.Magnification(), 8);
  form.Magnify(true);
  EXPECT_EQ(beeps, 1);
  form.List()->setCurrentRow(1);
  form.Preview();
  Keep(form, "select-images.png");
  form.RemoveSelected();
  EXPECT_EQ(form.List()->currentRow(), 0);  // the new last entry
  form.setResult(0);
  form.accept();
  EXPECT_NE(form.result(), QDialog::Accepted);
  EXPECT_EQ(warning_beeps, 1);
}

TEST_F(ReductionDialogsTest, MatchErrorTextsAndStarCount) {
  TObjList list;
  for (int i = 0; i < 8; ++i) {
    auto o = std::make_unique<TCCDObj>();
    // The first four objects are reference stars and the other four are not, giving "only 4 of 8".
    // Every object carries the same residuals, so each mean is that value.
    o->Kind = i < 4 ? ObjKind::Reference : ObjKind::Stationary;
    o->dRA = 0.5f;
    o->dDec = 0.25f;
    o->dMag = 0.2f;
    list.Add(std::move(o));
  }
  // The text names only the file name, without the folder.
  const MatchErrorInfo info = MatchErrorText("/x/m1.fits", list, true, 25);
  RefStarErrorForm form(info);
  EXPECT_EQ(form.Message()->text().toStdString(),
            std::string(
            "m1.fits:\nOf 8 stars detected, only 4 have been identified with Reference Stars.\n\n"
            "Mean Residuals for the 4 Reference Stars:\nRA = 0.50\",  Dec = 0.25\",  Mag = 0.20mag"));
  EXPECT_EQ(form.Stars()->value(), 10);  // min(2 x 25, 8), at least the spin's 10
  EXPECT_EQ(form.Stars()->minimum(), 10);
  EXPECT_EQ(form.Stars()->maximum(), 9999);
  // The star count can be set only when the automatic match is chosen.
  EXPECT_FALSE(form.Stars()->isEnabled());  // only with the automatic match
  EXPECT_TRUE(form.Choice(MatchChoice::Present)->isEnabled());
  Keep(form, "match-error.png");
  form.Choice(MatchChoice::Automatic)->setChecked(true);
  EXPECT_TRUE(form.Stars()->isEnabled());
  form.Stars()->setValue(9999);
  form.accept();
  EXPECT_EQ(form.Answer().choice, MatchChoice::Automatic);
  EXPECT_EQ(form.Answer().stars, 9999);

  TObjList none;
  none.Add(std::make_unique<TCCDObj>());
  RefStarErrorForm empty(MatchErrorText("m2.fits", none, false, 25));
  EXPECT_TRUE(empty.Message()->text().contains("Of 1 stars detected, none have been"));
  EXPECT_TRUE(empty.Message()->text().endsWith("Data Reduction not possible with 0 Reference Stars."));
  // With no reference star, the choice that keeps the present match is disabled.
  EXPECT_FALSE(empty.Choice(MatchChoice::Present)->isEnabled());
}

// A star of amplitude 1000 on a sky of 100 at (cx, cy), sigma 1.5.
std::unique_ptr<TCCD> StarImage(double cx, double cy) {
  // The profile is exp(-r²/4.5) = exp(-r²/(2·1.5²)). Values run from 100 up to 1100, which fits 16
  // bits.
  auto image = std::make_unique<TCCD>();
  image->Resize(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      image->SetPixel(x, y, uint16_t(100 + 1000 * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / 4.5)));
  // File name, time and pixel size feed the form's info lines and caption text.
  image->FileName = "/x/m1.fits";
  image->ObsTime = 2459801.375347;
  image->PixelWidth = image->PixelHeight = 0.009f;
  return image;
}

TEST_F(ReductionDialogsTest, VerificationDialog) {
  auto image1 = StarImage(30.3, 31.6), image2 = StarImage(33.1, 31.2);
  TCCDObj o1, o2;
  // Each object sits on its image's star. The peak is the rounded centre, and `FitRMS` -1 is shown
  // as "n.a.".
  for (auto [o, x, y] : {std::tuple{&o1, 30.3f, 31.6f}, std::tuple{&o2, 33.1f, 31.2f}}) {
    o->X = x;
    o->Y = y;
    o->PeakX = uint16_t(std::lround(x));
    o->PeakY = uint16_t(std::lround(y));
    o->Amplitude = 1000;
    o->Background = 100;
    o->Sigma = 1.5f;
    o->FitRMS = -1;
  }
  Settings.BlinkFreq = 4;
  // 3 is not a zoom entry, so the list shows 4x, and 4 is written back once the form is done.
  Settings.VerifyZoom = 3;  // no entry: "4x"
  {
    VerifyForm form;
    form.setWindowTitle("Verify Object 1/2 (0.85\"/min, PA 123.4\xB0)");
    form.Prepare({{image1.get(), &o1, 0, 0}, {image2.get(), &o2, 3, 0}});
    form.SetObject("(9) Metis", "00009");
    EXPECT_EQ(form.ZoomList()->currentText(), "4x");
    form.show();
    QApplication::processEvents();
    Keep(form, "verify.png");
    EXPECT_TRUE(form.Timer()->isActive());
    // BlinkFreq 4 gives 1000 / 4 = 250 ms per frame.
    EXPECT_EQ(form.Timer()->interval(), 250);
    EXPECT_EQ(form.InfoLines()[0]->text(), "m1.fits");
    EXPECT_EQ(form.InfoLines()[8]->text(), "Fit RMS = n.a.");
    EXPECT_EQ(form.Notes()->currentText(), "");
    // Designations of 4 and 9 characters are refused; blanks around one do not count.
    for (const char* text : {"ABCD", "ABCDEFGHI", "  ABCD  "}) {
      form.Designation()->setText(text);
      warning_beeps = 0;
      form.accept();
      EXPECT_EQ(warning_beeps, 1) << text;
      EXPECT_NE(form.result(), QDialog::Accepted);
    }
    // The blanks are trimmed before the length check, and the stored designation has none.
    form.Designation()->setText(" K22X01A ");
    form.accept();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.Answer().designation, "K22X01A");
    form.hide();
  }
  EXPECT_EQ(Settings.VerifyZoom, 4);
  // One image of a stack at the "E12" code: no blinking, "Object" centring, the "Q" note first.
  Settings.MPCCode = "E12";
  // The image counts as combined from 3 frames, which selects the note offered first.
  image1->CombinedCount = 3;
  VerifyForm single;
  single.Prepare({{image1.get(), &o1, 0, 0}});
  single.show();
  QApplication::processEvents();
  // With only one image there is nothing to blink, and centring is fixed to "Object".
  EXPECT_FALSE(single.Timer()->isActive());
  EXPECT_EQ(single.CenterList()->currentText(), "Object");
  EXPECT_FALSE(single.CenterList()->isEnabled());
  EXPECT_FALSE(single.Blink()->isEnabled());
  EXPECT_EQ(single.Notes()->currentText(), "Q - Not from Pipeline");
  single.hide();
  Settings.MPCCode = "XXX";
  VerifyForm stacked;
  stacked.Prepare({{image1.get(), &o1, 0, 0}});
  stacked.show();
  QApplication::processEvents();
  // For the "XXX" code the note offered for a combined image is "K - stacked image".
  EXPECT_EQ(stacked.Notes()->currentText(), "K - stacked image");
}

TEST_F(ReductionDialogsTest, CatalogueOverlayCirclesAndCrosses) {
  // Limit 15, capture radius 10: a star at the limit gets radius 10, one 10 mag brighter 20.
  TObjList stars;
  // Stars are given as offsets from the overlay origin. The third is 0.01 mag fainter than the
  // limit.
  for (auto [x, y, mag] : {std::tuple{-40.0f, -40.0f, 15.0f}, std::tuple{30.0f, 20.0f, 5.0f},
                           std::tuple{0.0f, 30.0f, 15.01f}}) {
    auto star = std::make_unique<TObj>();
    star->XT = x;
    star->YT = y;
    star->Mag = mag;
    stars.Add(std::move(star));
  }
  // Worked: origin (50, 60) plus (-40, -40) gives the circle centre (10, 20). At mag 15, the
  // limit, the radius is the capture radius 10. At mag 5 the radius is 20, and that star lands at
  // (80, 80).
  const CatalogOverlay overlay = PlaceCatalogOverlay(stars, 50, 60, 10, 15.0f, 1.0f);
  ASSERT_EQ(overlay.circles.size(), 2u);  // 15.01 is fainter than the limit
  EXPECT_EQ(overlay.circles[0].cx, 10);
  EXPECT_EQ(overlay.circles[0].cy, 20);
  EXPECT_EQ(overlay.circles[0].r, 10);
  EXPECT_EQ(overlay.circles[1].r, 20);

  // Painted on an image window: the circle's rightmost pixel and the crosses in Color0.
  ImageWindow window;
  window.setAttribute(Qt::WA_DeleteOnClose, false);
  LoadImageFiles(ui, {MakeFits("m1.fits", 128, 128)}, 0, [&](int s) { window.SetImage(s, QSize(1280, 1024)); });
  window.DrawCatalogOverlay(stars, 50, 60, 10, 15.0f);
  QImage picture(128, 128, QImage::Format_RGB32);
  window.View()->Render(picture, 0, 128);
  // The colour setting holds red in its low byte.
  const QRgb red = qRgb(255, 0, 0);  // Color0 0x0000FF
  // (20, 20) is the circle's rightmost pixel, and one pixel further is already off it.
  EXPECT_EQ(picture.pixel(20, 20), red);       // (10 + 10, 20): at the capture radius
  EXPECT_NE(picture.pixel(21, 20), red);
  EXPECT_EQ(picture.pixel(100, 80), red);      // (80 + 20, 80): twice the radius
  // The star's cross covers 3 pixels each way, the origin's 9.
  int star_cross = 0, origin_cross = 0;
  for (int d = -6; d <= 6; ++d) {
    star_cross += picture.pixel(10 + d, 20) == red && std::abs(d) < 5;
    origin_cross += picture.pixel(50 + d, 60) == red;
  }
  EXPECT_EQ(star_cross, 3);
  EXPECT_EQ(origin_cross, 9);
  // Rendered again only to save a picture at three times the size.
  QImage shown(128, 128, QImage::Format_RGB32);
  window.View()->Render(shown, 0, 128);
  if (!qgetenv("QM_SCREENSHOT_DIR").isEmpty())
    shown.scaled(384, 384).save(QString::fromLocal8Bit(qgetenv("QM_SCREENSHOT_DIR")) + "/catalog-overlay.png");
}

// `SummaryItemClick` shows its form modally. A zero-delay timer therefore runs inside the form's
// event loop: it inspects the active modal widget, then rejects it so the call returns.
TEST_F(ReductionDialogsTest, SummaryItemClickShowsTheSelectionFormModally) {
  MainWindow main(ui, {});
  bool modal = false;
  QStringList groups, boxes_shown;
  QTimer::singleShot(0, [&] {
    auto* form = qobject_cast<SelectSummaryForm*>(QApplication::activeModalWidget());
    if (!form) return;
    modal = form->isModal() && form->parentWidget() == &main;
    for (const QGroupBox* group : form->findChildren<QGroupBox*>()) groups << group->title();
    for (const QCheckBox* box : form->findChildren<QCheckBox*>()) boxes_shown << box->text();
    Keep(*form, "select-summary.png");
    form->reject();
  });
  main.SummaryItemClick();
  EXPECT_TRUE(modal);
  EXPECT_EQ(groups, QStringList({" &Date ", " &Time (UT)  ", " Object Type ", " &Magnitude ", " &Position ",
                                 " Minor Planet Selection "}));
  EXPECT_EQ(boxes_shown.size(), 17);
  EXPECT_TRUE(boxes_shown.contains("Numbered (not critical)"));
}

// A known object is drawn as a Color0 square with its designation as a label below. The left side
// and the top lie `size` pixels from the centre.
TEST_F(ReductionDialogsTest, KnownObjectsAreColor0SquaresWithLabels) {
  ImageWindow window;
  window.setAttribute(Qt::WA_DeleteOnClose, false);
  LoadImageFiles(ui, {MakeFits("m1.fits", 128, 128)}, 0, [&](int s) { window.SetImage(s, QSize(1280, 1024)); });
  auto known = std::make_unique<TObj>();
  known->Kind = ObjKind::Known;
  known->X = 64;
  known->Y = 40;
  known->Aperture = 4;
  known->Designation = "00009 (10.0)";
  window.ObjectList()->Add(std::move(known));
  window.DrawMarkings(false);
  ASSERT_EQ(window.View()->Markings().size(), 1u);
  const Marking& m = window.View()->Markings()[0];
  EXPECT_TRUE(m.square);
  EXPECT_EQ(m.color, uint32_t(Settings.Colors[0]));
  EXPECT_EQ(m.label, "00009 (10.0)");
  EXPECT_GT(m.label_y, m.cy);  // below the symbol
  QImage picture(128, 128, QImage::Format_RGB32);
  window.View()->Render(picture, 0, 128);
  const QRgb red = qRgb(255, 0, 0);
  EXPECT_EQ(picture.pixel(m.cx - m.size, m.cy), red);  // the square's left side
  EXPECT_EQ(picture.pixel(m.cx, m.cy - m.size), red);  // its top
}

// OK needs at least three star pairs and refuses stars that fall on one line, for which the fit
// reports a singular matrix. The spin, zoom and shift controls change the projection fields.
TEST_F(ReductionDialogsTest, AlignmentNeedsThreePairsAndRefusesALine) {
  ImageWindow window;
  window.setAttribute(Qt::WA_DeleteOnClose, false);
  LoadImageFiles(ui, {MakeFits("m1.fits", 200, 200)}, 0, [&](int s) { window.SetImage(s, QSize(1280, 1024)); });
  TCCD& image = *window.Image();
  image.PixelWidth = image.PixelHeight = 0.009f;
  // Three stars around the centre, and three more on its meridian (a line once projected).
  auto star = [](TObjList& list, double ra_h, double dec_deg) {
    // The stars get RA, Dec and magnitude only, and the form supplies their X and Y.
    auto s = std::make_unique<TObj>();
    s->RA = ra_h;
    s->Dec = dec_deg;
    s->Mag = 12;
    list.Add(std::move(s));
  };
  auto request = [&](TObjList& catalogue, TObjList& detections) {
    return AlignmentRequest{&image, &catalogue, &detections, 12.0, 30.0, 0, 17.0f, 0, 1000, 3};
  };
  // Detections where the first `count` stars land with the overlay at the image centre.
  auto detect = [](const TObjList& catalogue, TObjList& detections, size_t count) {
    // Called only after the form is built, because the stars' X and Y are read once the form has
    // placed them. The detections put the overlay origin at (100, 100), the centre of the 200x200
    // frame.
    for (size_t i = 0; i < count; ++i) {
      auto d = std::make_unique<TCCDObj>();
      d->X = d->XT = 100 + catalogue[i].X;
      d->Y = d->YT = 100 + catalogue[i].Y;
      detections.Add(std::move(d));
    }
  };
  TObjList spread, detections;
  star(spread, 12.0005, 30.004);
  star(spread, 11.9995, 29.997);
  star(spread, 12.001, 29.995);
  {
    AlignForm form(request(spread, detections), &window, ui);
    Keep(form, "align.png");
    detect(spread, detections, 2);
    form.accept();  // two pairs are not enough
    EXPECT_NE(form.result(), QDialog::Accepted);
    EXPECT_EQ(beeps, 1);
  }
  // Emptied so the second form sees exactly three detections.
  detections.Clear();
  {
    AlignForm form(request(spread, detections), &window, ui);
    detect(spread, detections, 3);
    form.accept();  // exactly three are
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_TRUE(boxes.empty());
  }
  TObjList line, on_line;
  star(line, 12.0, 30.004);
  star(line, 12.0, 29.997);
  star(line, 12.0, 29.990);
  {
    AlignForm form(request(line, on_line), &window, ui);
    detect(line, on_line, 3);
    form.accept();  // a line leaves the fit singular: its message, and the dialog stays
    EXPECT_NE(form.result(), QDialog::Accepted);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Error: Singular Matrix in Function LinLsqFit.");
    // A negative distortion from the spin enters the projection.
    form.Step(3, false);
    // One step down from 0 gives -0.010.
    EXPECT_EQ(form.Field(3)->text(), "-0.010");
    // The zoom buttons stop at their limits.
    window.SetZoomLevel(4.0f);
    beeps = 0;
    // At zoom 4 there is no further step, so the button only beeps.
    form.Zoom(true);
    EXPECT_EQ(beeps, 1);
    // Worked: the offset starts at (100, 100), and the shift by (-10, 30) gives (90, 130).
    form.Shift(-10, 30);
    EXPECT_EQ(form.OffsetX(), 90);
    EXPECT_EQ(form.OffsetY(), 130);
  }
  // Without a window showing image 0 there is nothing to align: a beep, and Cancel.
  ResultsWindow results;
  // The window lookup always returns null, so no window shows image 0.
  QtReductionDialogs dialogs(nullptr, ui, results, [](bool, bool) {}, [] {}, [](const TCCD*) { return nullptr; });
  beeps = 0;
  EXPECT_FALSE(dialogs.AlignCatalogue(request(spread, detections)));
  EXPECT_EQ(beeps, 1);
}

// The alignment draws on image 0's window: behind the others when the series was loaded, it
// comes to the front for the user to align on.
TEST_F(ReductionDialogsTest, AlignmentBringsTheFirstImagesWindowToTheFront) {
  MainWindow main(ui, {});
  main.show();
  // After the three files load, a later window is active, which the next check confirms.
  main.DropFiles({MakeFits("a.fits", 200, 200), MakeFits("b.fits", 200, 200), MakeFits("c.fits", 200, 200)});
  ASSERT_EQ(main.ImageWindows().size(), 3u);
  ImageWindow* first = main.ImageWindows()[0];
  ASSERT_NE(main.ActiveImageWindow(), first);
  ImageWindow* active_while_aligning = nullptr;
  // The dialog runner is replaced so no modal loop runs. It records which window is active as the
  // dialog opens, then rejects, which makes `AlignCatalogue` return false.
  main.ReductionUi().run = [&](QDialog& dialog) {
    active_while_aligning = main.ActiveImageWindow();
    EXPECT_EQ(dialog.windowTitle(), "Align Reference Stars");
    return int(QDialog::Rejected);
  };
  TObjList catalogue, detections;
  EXPECT_FALSE(main.ReductionUi().AlignCatalogue(
      AlignmentRequest{first->Image(), &catalogue, &detections, 12.0, 30.0, 0, 17.0f, 0, 1000, 3}));
  EXPECT_EQ(active_while_aligning, first);
}

TEST_F(ReductionDialogsTest, IdentificationListsTheNearestKnownObjectFirst) {
  std::ostringstream messages;
  // Messages from loading the orbit file go into a stream and not into boxes.
  HeadlessUserInterface quiet(messages);
  OrbitDatabase = std::make_unique<OrbitList>(TMPCOrbFile(std::string(SKY_CORE_TEST_DATA) + "/orbits", quiet).Load());
  Settings.Longitude = -11.5f;
  Settings.Latitude = 48.0f;
  Settings.Height = 500.0f;
  // (9) Metis at the first sample frame's mid-exposure, as measured there.
  ObjectIdForm form;
  // The position is given in hours and degrees: 19 h 44 m 2.29 s ≈ 19.73397 h, and -(28° 32'
  // 30.3") ≈ -28.54175°. The objects listed are sorted by distance from it.
  form.FillList("RA = 19 44 02.29   De = -28 32 30.3   V = 10.0", 2459801.375347, 19 + 44 / 60.0 + 2.29 / 3600,
                -(28 + 32 / 60.0 + 30.3 / 3600), 13.0f);
  Keep(form, "object-identification.png");
  EXPECT_EQ(form.Info()->text(), "Measured Position and Magnitude: RA = 19 44 02.29   De = -28 32 30.3   V = 10.0");
  ASSERT_GE(form.Grid()->rowCount(), 1);
  EXPECT_EQ(form.Grid()->item(0, 0)->text(), " (9) Metis");
  EXPECT_EQ(form.Grid()->item(0, 1)->text(), "00009");
  form.Grid()->selectRow(0);
  form.accept();
  EXPECT_EQ(form.SelectedName, "(9) Metis");
  EXPECT_EQ(form.SelectedPacked, "00009");
  // Nothing within a degree: one empty row, and OK selects nothing.
  ObjectIdForm empty;
  // Nothing in the orbit file lies near 3 h, +60°, so the grid holds one empty row.
  empty.FillList("", 2459801.375347, 3.0, 60.0, 13.0f);
  EXPECT_EQ(empty.Grid()->rowCount(), 1);
  empty.accept();
  EXPECT_EQ(empty.SelectedName, "");
}

// The command computes known objects for every image that has coordinates and turns their marking
// on, even though it was off. The image without coordinates gets none.
TEST_F(ReductionDialogsTest, KnownObjectOverlayCommandMarksEverySolvedImage) {
  Settings.MPCOrbDir = std::string(SKY_CORE_TEST_DATA) + "/orbits/";
  Settings.Longitude = -11.5f;
  Settings.Latitude = 48.0f;
  Settings.Height = 500.0f;
  Settings.DeltaT = 69.0f;
  Settings.MarkShown[size_t(ObjKind::Known)] = false;
  MainWindow main(ui, {});
  main.Startup();
  ASSERT_TRUE(OrbitDatabase && !OrbitDatabase->empty());
  // The first sample frame's time and (9) Metis's place there at the centre of a 200 x 200 frame.
  const std::vector<std::string> cards = {
      "DATE-OBS= '2022-08-09T21:00:00'", "EXPTIME =                 60.0", "CTYPE1  = 'RA---TAN'",
      "CTYPE2  = 'DEC--TAN'", "CRVAL1  =         296.0095224", "CRVAL2  =         -28.5417453",
      "CRPIX1  =                101.0", "CRPIX2  =                101.0", "CDELT1  =             -0.00086",
      "CDELT2  =              0.00086"};
  // The solved image's centre pixel 101 carries CRVAL1 296.0095224° / 15 ≈ 19.73397 h, which is 19
  // h 44 m 02.29 s. CRVAL2 -28.5417453° is -28° 32' 30.3", the place measured for (9) Metis above.
  // The object should therefore appear near pixel (100, 100).
  main.DropFiles({MakeFits("solved.fits", 200, 200, cards), MakeFits("plain.fits", 200, 200)});
  ASSERT_EQ(main.ImageWindows().size(), 2u);
  // The captions windows take while the command runs: its progress window's among them.
  struct TitleSpy : QObject {
    // The filter is set on the whole application, so it sees every top-level window's caption
    // change, including the progress window's, which is gone by the end. It returns false so each
    // event still reaches its target.
    std::vector<QString> titles;
    bool eventFilter(QObject* object, QEvent* event) override {
      if (auto* w = qobject_cast<QWidget*>(object); w && w->isWindow() && event->type() == QEvent::WindowTitleChange)
        titles.push_back(w->windowTitle());
      return false;
    }
  } spy;
  qApp->installEventFilter(&spy);
  main.Run(Cmd::KnownObjectOverlay);
  qApp->removeEventFilter(&spy);
  EXPECT_NE(std::find(spy.titles.begin(), spy.titles.end(), "Selecting Objects"), spy.titles.end());
  EXPECT_TRUE(Settings.MarkShown[size_t(ObjKind::Known)]);
  const TObjList& list = *main.ImageWindows()[0]->ObjectList();
  ASSERT_EQ(list.KnownCount, 1);
  EXPECT_EQ(list[0].Designation.substr(0, 7), "00009 (");
  EXPECT_NEAR(list[0].X, 100, 1);
  EXPECT_NEAR(list[0].Y, 100, 1);
  EXPECT_EQ(main.ImageWindows()[1]->ObjectList()->KnownCount, 0);  // no coordinates: nothing
  const std::vector<Marking>& marks = main.ImageWindows()[0]->View()->Markings();
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_TRUE(marks[0].square);
}

// A click on a reduced image measures the star near the point and shows the verify form. Accepting
// it adds a by-hand object with the designation and writes it to the report. A click off the
// image, or a rejected form, adds nothing.
TEST_F(ReductionDialogsTest, ClickMeasuresVerifiesAndReports) {
  Report = std::make_unique<TMPCReport>();
  Log = std::make_unique<TLogFile>();
  MainWindow main(ui, {});
  const std::string path = TempFile("star.fits");
  // The star is centred at (40.3, 31.6). The small `(7x + 13y) % 5` pattern adds some noise to the
  // flat sky.
  WriteBytes(path, Fits16(80, 64, [](int x, int y) {
    return int(500 + 2000 * std::exp(-((x - 40.3) * (x - 40.3) + (y - 31.6) * (y - 31.6)) / 4.5) + (x * 7 + y * 13) % 5);
  }, {"DATE-OBS= '2022-08-09T21:00:00'", "EXPTIME =                 60.0"}));
  main.DropFiles({path});
  ImageWindow* window = main.ImageWindows().at(0);
  TCCD& image = *window->Image();
  // 206264.806 arcseconds per radian, so the scale is 2" per pixel in radians, set on X through
  // `PlateX[1]` and on Y through `PlateY[2]`.
  const double scale = 2.0 / 206264.806;
  image.PlateX[0] = image.PlateY[0] = 1e-12;
  image.PlateX[1] = -scale;
  image.PlateY[2] = -scale;
  image.CenterRA = 12;
  image.CenterDec = 30;
  image.PixelWidth = image.PixelHeight = 0.009f;
  window->ObjectList()->Add(std::make_unique<TCCDObj>());  // a detection: the image was reduced
  int shown = 0;
  main.ReductionUi().run = [&](QDialog& dialog) {
    ++shown;
    auto& verify = dynamic_cast<VerifyForm&>(dialog);
    EXPECT_EQ(verify.windowTitle(), "Verify Object");
    verify.Designation()->setText("K22X01A");
    verify.accept();
    return verify.result();
  };
  // Off the image: nothing, not even the dialog.
  emit window->Clicked(QPoint(500, 10), Qt::NoModifier);
  EXPECT_EQ(shown, 0);
  // (500, 10) lay outside the 80x64 image, but (41, 33) is next to the star. The fit then finds
  // its centre at 40.3, not at the clicked pixel.
  emit window->Clicked(QPoint(41, 33), Qt::NoModifier);
  EXPECT_EQ(shown, 1);
  const TObjList& list = *window->ObjectList();
  ASSERT_EQ(list.Count(), 2u);
  EXPECT_EQ(list[1].Kind, ObjKind::ByHand);
  EXPECT_NEAR(list[1].X, 40.3, 0.05);
  EXPECT_EQ(list[1].Designation, "K22X01A");
  std::ifstream report(Report->GetFileName());
  std::stringstream text;
  text << report.rdbuf();
  EXPECT_NE(text.str().find("K22X01A"), std::string::npos);
  // Rejected: nothing changes.
  main.ReductionUi().run = [](QDialog& dialog) {
    // Any result other than Accepted counts as a rejection.
    dialog.done(5);
    return 5;
  };
  emit window->Clicked(QPoint(41, 33), Qt::NoModifier);
  EXPECT_EQ(list.Count(), 2u);
}

}  // namespace
}  // namespace qm::testing
