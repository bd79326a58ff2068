// libFuzzer target: the configuration file through load and save. A saved file read again must
// save the same bytes: nothing wraps, nothing turns into a value the next load refuses.
#include <cstdlib>
#include <sstream>

#include "quillmere/core/fuzz/fuzz_files.h"
#include "quillmere/core/headless_ui.h"
#include "quillmere/core/settings.h"

namespace {

std::string LoadAndSave(const std::string& ini, const std::string& cfg) {
  std::ostringstream messages;
  qm::HeadlessUserInterface ui(messages);
  qm::Settings = qm::TSettings();
  qm::LoadDisplaySettings(ini);
  qm::Settings.CfgFileName = cfg;
  qm::LoadSettings(ui);
  qm::SaveSettings(false, ui);
  return qm::fuzz::ReadBack(cfg);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool private_data = setenv("XDG_DATA_HOME", qm::fuzz::ScratchFolder().c_str(), 1) == 0;
  (void)private_data;
  const std::string ini = qm::fuzz::ScratchFolder() + "/Quillmere.ini";
  const std::string cfg = qm::fuzz::ScratchFolder() + "/Quillmere.cfg";
  std::filesystem::remove(ini);
  qm::fuzz::WriteInput(cfg, "", data, size);
  try {
    const std::string first = LoadAndSave(ini, cfg);
    if (LoadAndSave(ini, cfg) != first) __builtin_trap();
  } catch (const std::exception&) {
    // refused with a message: fine
  }
  return 0;
}
