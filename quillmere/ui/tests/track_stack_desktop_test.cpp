// Track and stack through its dialogs on the sample series, offscreen: the image selection, the
// motion dialog, the alignment and the stack land as one stacked image in the table. With
// QM_STACK_OUT set the stack is also saved there, for check_track_stack.py to compare with
// qmtool stack.
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "quillmere/reduction/report.h"
#include "quillmere/ui/image_forms.h"
#include "quillmere/ui/main_window.h"
#include "quillmere/ui/position_dialogs.h"
#include "quillmere/ui/tests/ui_fixture.h"

namespace qm::testing {
namespace {

const std::string kSamples = std::string(SKY_SOURCE_DIR) + "/samples/quillmere/";

// The sample configuration with its folders made absolute, in the test's folder.
std::string SampleConfig() {
  std::ifstream in(kSamples + "Quillmere.cfg");
  std::stringstream out;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with("OutDir=")) line = "OutDir=" + TempFile("");
    if (line.starts_with("MPCOrbDir=")) line = "MPCOrbDir=" + kSamples + "orbits/";
    if (line.starts_with("USNOA2Dir=")) line = "USNOA2Dir=" + kSamples + "usnoa2/";
    out << line << "\n";
  }
  const std::string path = TempFile("Quillmere.cfg");
  std::ofstream(path) << out.str();
  return path;
}

TEST_F(DesktopTest, TrackAndStackThroughItsDialogs) {
  Settings.CfgFileName = SampleConfig();
  LoadSettings(ui);
  Settings.SkipCheck = false;  // the image-parameter dialog is answered with OK
  TempDir = TempFile("");
  StarCatTmpFile = TempDir + "StarCat.tmp";
  Report = std::make_unique<TMPCReport>();
  Log = std::make_unique<TLogFile>();
  MainWindow window(ui, {});
  int parameter_dialogs = 0;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* select = qobject_cast<AddImageForm*>(modal)) {
      select->AddFiles({kSamples + "sample-1.fits", kSamples + "sample-2.fits", kSamples + "sample-3.fits"});
      select->accept();
    } else if (auto* check = qobject_cast<ImageParamForm*>(modal)) {
      ++parameter_dialogs;
      check->accept();
    } else if (auto* motion = qobject_cast<TrackForm*>(modal)) {
      const char* fields[6] = {"19", "44", "00.0", "28", "33", "00"};
      for (int i = 0; i < 6; ++i) motion->Field(i)->setText(fields[i]);
      motion->SouthRadio()->setChecked(true);
      motion->MotionEdit()->setText("0.501");
      motion->PAEdit()->setText("260.3");
      motion->ModeRadio(1)->setChecked(true);
      motion->accept();
    }
  });
  answer.start(20);
  window.Run(Cmd::TrackStack);
  answer.stop();
  EXPECT_TRUE(boxes.empty()) << boxes[0].text;
  EXPECT_EQ(parameter_dialogs, 3);
  ASSERT_EQ(LoadedImageCount, 1);
  TCCD& stack = *ImageSlots[0];
  EXPECT_EQ(stack.CombinedCount, 3);
  EXPECT_EQ(stack.Stack.Mode, 1);
  EXPECT_TRUE(stack.HasPlateSolution());
  EXPECT_EQ(window.ImageWindows().size(), 1u);
  if (const QByteArray out = qgetenv("QM_STACK_OUT"); !out.isEmpty())
    ASSERT_TRUE(stack.SaveFITS(ui, out.toStdString(), Settings.FlipHoriz, Settings.FlipVert));
}

}  // namespace
}  // namespace qm::testing
