// libFuzzer target: orbit files through the loader. The last byte picks the file the input
// stands for: the minor-planet file, the comet file or an update file merged into the former.
#include <filesystem>
#include <sstream>

#include "quillmere/core/fuzz/fuzz_files.h"
#include "quillmere/core/headless_ui.h"
#include "quillmere/reduction/orbit_database.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t pick = size ? data[size - 1] % 3 : 0;
  const std::filesystem::path dir = qm::fuzz::ScratchFolder() + "/orbits";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const char* name = pick == 1 ? "Comet.dat" : pick == 2 ? "DAILY.DAT" : "MPCOrb.dat";
  qm::fuzz::WriteInput((dir / name).string(), "", data, size);
  std::ostringstream messages;
  qm::HeadlessUserInterface ui(messages);
  try {
    qm::TMPCOrbFile file(dir, ui, [](const std::string&) {});
    if (pick == 2) {
      qm::fuzz::WriteInput((dir / "MPCOrb.dat").string(), "", data, size);
      if (file.ReadUpdateFile(dir / name)) file.Update();
    }
    file.Load();
  } catch (const std::exception&) {
    // refused with a message: fine
  }
  return 0;
}
