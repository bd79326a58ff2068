// The settings dialog, the download selection and the mail window offscreen. Settings: controls
// shown from the settings, a failed check focusing its control on its page with a warning beep
// and storing nothing, the question only after a change, "&Save" staying open after the
// colour-band warning, the magnitude check box's enabling. Selection: OK with no box checked
// beeps and stays open. Mail: the question and a refused connection.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include "quillmere/reduction/orbit_download.h"
#include "quillmere/ui/download_select_form.h"
#include "quillmere/ui/mail_form.h"
#include "quillmere/ui/settings_form.h"
#include "quillmere/ui/tests/ui_fixture.h"

namespace qm::testing {
namespace {

class SettingsFormTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    LoadDisplaySettings(TempFile("Quillmere.ini"));
    Settings.CfgFileName = TempFile("Quillmere.cfg");
    Settings.CCDDir = Settings.MPCOrbDir = Settings.OutDir = TempFile("");
    Settings.ProgramDir = TempFile("");  // no server lists: empty drop-downs, one warning
  }
  QLineEdit* Edit(TSettingsForm& form, const char* key) {
    return qobject_cast<QLineEdit*>(form.Control(key));
  }
};

TEST_F(SettingsFormTest, ShowsTheSettingsAndNamesMissingServerLists) {
  Settings.PixelWide = 0.009f;
  Settings.Longitude = -12.5f;
  TSettingsForm form(ui);
  EXPECT_TRUE(form.windowTitle().startsWith("Program Settings - Quillmere.cfg"));
  EXPECT_EQ(Edit(form, "PixelWide")->text(), "9.0");
  EXPECT_EQ(Edit(form, "Longitude")->text(), "12.5000");
  EXPECT_EQ(form.Controls().Get("East"), "1");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("MPCOrbServers.dat"), std::string::npos);
  EXPECT_NE(boxes[0].text.find("VizierServers.dat"), std::string::npos);
}

TEST_F(SettingsFormTest, FailedCheckFocusesItsControlAndStoresNothing) {
  TSettingsForm form(ui);
  form.show();
  Edit(form, "MPCCode")->setText("A12");
  Edit(form, "ApertureRadius")->setText("4");
  Edit(form, "MinFWHM")->setText("4");
  EXPECT_FALSE(form.ApplyControls(true));
  EXPECT_EQ(warning_beeps, 1);
  auto* pages = form.findChild<QTabWidget*>();
  EXPECT_EQ(pages->tabText(pages->currentIndex()), "Program");
  EXPECT_EQ(Edit(form, "MinFWHM")->selectedText(), "4");
  EXPECT_EQ(Settings.MPCCode, "XXX") << "an earlier control's value stayed stored";
}

TEST_F(SettingsFormTest, AsksOnlyAfterAChange) {
  TSettingsForm form(ui);
  form.ApplyControls(false);  // the fixture's empty catalogue folders become the data folder
  form.InitControls();
  boxes.clear();
  form.DefaultButtonClick();  // the defaults are the settings' own
  EXPECT_TRUE(form.ApplyControls(true));
  EXPECT_TRUE(boxes.empty());
  EXPECT_FALSE(form.SettingsChanged());
  SettingsControls c = form.Controls();
  c.text["Color3"] = std::to_string(0x00FFFF);
  form.SetControls(c);
  EXPECT_TRUE(form.ApplyControls(true));
  EXPECT_TRUE(form.ColorsChanged());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Save changes?");
}

TEST_F(SettingsFormTest, SaveAfterTheColourBandWarningStaysOpen) {
  TSettingsForm form(ui);
  form.show();
  SettingsControls c = form.Controls();
  c.text["Catalog"] = "6";  // CMC-14
  c.text["Color"] = "B";
  form.SetControls(c);
  boxes.clear();
  form.BtnSaveClick();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes[0].text,
            "The CMC-14 catalogue has no B magnitudes.\rPlease choose another catalogue or color band.");
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(Settings.Color, 'B');
}

TEST_F(SettingsFormTest, MagnitudeDigitFollowsIncludeMagnitude) {
  TSettingsForm form(ui);
  auto* include = qobject_cast<QCheckBox*>(form.Control("IncludeMag"));
  include->setChecked(false);
  EXPECT_FALSE(form.Control("ExtraDigitMag")->isEnabled());
  include->setChecked(true);
  EXPECT_TRUE(form.Control("ExtraDigitMag")->isEnabled());
}

}  // namespace
}  // namespace qm::testing

namespace qm::testing {
namespace {

TEST_F(DesktopTest, DownloadSelectionBeepsWithNoBoxChecked) {
  TDownloadSelectForm form;
  form.show();
  form.BtnOKClick();
  EXPECT_EQ(beeps, 1);
  EXPECT_TRUE(form.isVisible());
  form.findChildren<QCheckBox*>()[1]->setChecked(true);  // "Comets"
  form.BtnOKClick();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(form.Chosen(), unsigned(kCometFile));
}

}  // namespace
}  // namespace qm::testing

namespace qm::testing {
namespace {

// Filled fields come back as typed; No keeps the window open and sends nothing; a refused
// connection shows the connect failure and closes the window.
TEST_F(DesktopTest, MailWindowAsksAndReportsARefusedConnection) {
  QPointer<TMailForm> form = new TMailForm(ui, {});
  form->Fill({"obs@example.org", {"me@example.org", ""}, "Observations", {"COD XXX", "END"}});
  EXPECT_EQ(form->Mail().MailToCC, (std::vector<std::string>{"me@example.org", ""}));
  EXPECT_EQ(form->Mail().MailText, (std::vector<std::string>{"COD XXX", "END"}));
  form->SetSMTPServer("127.0.0.1", 1, "", "");  // nothing listens on port 1
  form->show();
  answer = ModalResult::No;
  form->SendMail();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Are you sure that you want to send this message to [obs@example.org] ?");
  EXPECT_TRUE(form->isVisible());
  answer = ModalResult::Yes;
  form->SendMail();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[2].text.rfind("Connection to Host 127.0.0.1 failed:\r", 0), 0u) << boxes[2].text;
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(form.isNull()) << "the window closes after a failed send";
}

}  // namespace
}  // namespace qm::testing
