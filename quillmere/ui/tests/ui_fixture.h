#pragma once
// The offscreen application of a test binary, and a fixture that gives each test an empty image
// table, default settings and a user interface whose boxes are recorded instead of shown.
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>
#include <string>
#include <vector>

#include "quillmere/core/ccd_image.h"
#include "quillmere/core/globals.h"
#include "quillmere/core/log_file.h"
#include "quillmere/core/settings.h"
#include "quillmere/core/tests/image_files.h"
#include "quillmere/reduction/reduction_state.h"
#include "quillmere/ui/qt_user_interface.h"

namespace qm::testing {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[8] = "qmtests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

inline ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

struct Box {
  std::string caption, text;
};

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings = TSettings{};
    Settings.OutDir = TempFile("") ;
    ui.SetAnswerer([this](std::string_view caption, std::string_view text) {
      boxes.push_back({std::string(caption), std::string(text)});
      return answer;
    });
    SetBeepHook([this](BeepKind kind) { (kind == BeepKind::Warning ? warning_beeps : beeps)++; });
  }
  void TearDown() override {
    SetBeepHook({});
    MoverInfos.clear();
    Report.reset();
    Log.reset();
    for (auto& slot : ImageSlots) slot.reset();
    for (auto& slot : ObjListSlots) slot.reset();
    LoadedImageCount = 0;
  }
  // A small 16-bit FITS file in the test's folder.
  std::string MakeFits(const std::string& name, int width = 32, int height = 24,
                       const std::vector<std::string>& cards = {}) {
    const std::string path = TempFile(name);
    WriteBytes(path, Fits16(width, height, [](int x, int y) { return 1000 + 10 * x + y; }, cards));
    return path;
  }

  QtUserInterface ui;
  ModalResult answer = ModalResult::No;
  std::vector<Box> boxes;
  int beeps = 0, warning_beeps = 0;
};

}  // namespace qm::testing
