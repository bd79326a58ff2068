// The markings dialog: every combination of checks stored as the Mark0..Mark4 values the ini
// keeps, the enabling of the residual controls, and a scale that does not parse.
#include <QCheckBox>
#include <QLineEdit>
#include <filesystem>

#include "quillmere/core/ini_file.h"
#include "quillmere/ui/markings_dialog.h"
#include "quillmere/ui/tests/ui_fixture.h"

namespace qm::testing {
namespace {

class MarkingsDialogTest : public DesktopTest {};

TEST_F(MarkingsDialogTest, EveryCombinationReachesTheIni) {
  const std::string ini = TempFile("markings.ini");
  LoadDisplaySettings(ini);
  // Bits 0..4 the image checks of kinds 0..4, bits 5 and 6 the blink checks of kinds 3 and 4.
  for (int bits = 0; bits < 128; ++bits) {
    MarkingsDialog dialog;
    for (int k = 0; k < 5; ++k) dialog.ImageCheck(k)->setChecked(bits >> k & 1);
    dialog.BlinkCheck(3)->setChecked(bits >> 5 & 1);
    dialog.BlinkCheck(4)->setChecked(bits >> 6 & 1);
    dialog.Ok();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    SaveSettings(true, ui);
    TAIniFile file(ini);
    for (int k = 0; k < 5; ++k) {
      const int blink = k == 3 ? bits >> 5 & 1 : k == 4 ? bits >> 6 & 1 : 0;
      EXPECT_EQ(file.ReadInteger("Settings", "Mark" + std::to_string(k), -1),
                (bits >> k & 1) + 2 * blink)
          << "checks " << bits << " kind " << k;
    }
  }
  // Read back as at the next start; the known objects are marked again whatever was unchecked.
  MarkingsDialog dialog;
  dialog.ImageCheck(5)->setChecked(false);
  dialog.BlinkCheck(5)->setChecked(false);
  dialog.Ok();
  LoadDisplaySettings(ini);
  EXPECT_EQ(Settings.MarkShown, (std::array<bool, 6>{true, true, true, true, true, true}));
  EXPECT_EQ(Settings.MarkBlink, (std::array<bool, 6>{false, false, false, true, true, true}));
  EXPECT_EQ(dialog.BlinkCheck(0), nullptr);
}

TEST_F(MarkingsDialogTest, ResidualControlsFollowTheReferenceStars) {
  MarkingsDialog dialog;
  struct Case { bool reference, residuals, residuals_enabled, scale_enabled; };
  for (Case c : {Case{false, false, false, false}, Case{false, true, false, false},
                 Case{true, false, true, false}, Case{true, true, true, true}}) {
    dialog.ImageCheck(2)->setChecked(c.reference);
    dialog.ResidualsCheck()->setChecked(c.residuals);
    EXPECT_EQ(dialog.ResidualsCheck()->isEnabled(), c.residuals_enabled) << c.reference << c.residuals;
    EXPECT_EQ(dialog.ScaleEdit()->isEnabled(), c.scale_enabled) << c.reference << c.residuals;
  }
}

TEST_F(MarkingsDialogTest, ScaleMustBeAWholeNumber) {
  MarkingsDialog dialog;
  dialog.ResidualsCheck()->setChecked(true);
  dialog.ScaleEdit()->setText("3.5");
  dialog.Ok();
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_EQ(warning_beeps, 1);
  EXPECT_EQ(dialog.ScaleEdit()->selectedText(), "3.5");
  EXPECT_EQ(Settings.ResidScale, 30);
  EXPECT_FALSE(Settings.MarkResid);
  dialog.ScaleEdit()->setText("45");
  dialog.Ok();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(Settings.ResidScale, 45);
  EXPECT_TRUE(Settings.MarkResid);
}

}  // namespace
}  // namespace qm::testing
