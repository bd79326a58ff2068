#pragma once
// Test support: assembles small PIC17C756A programs with gpasm, converts them with the build's
// own converter, and runs them on the engine.
#include <filesystem>
#include <string>

#include "palvion/engine/engine.h"

namespace pv::test {

// A private folder for this test process's files.
const std::filesystem::path& ScratchFolder();

// Assembles `body` (after "#include <p17c756a.inc>") into ScratchFolder()/NAME.img and NAME.fwinfo;
// returns the common stem. Throws with gpasm's messages when it fails.
std::filesystem::path AssembleFirmware(const std::string& name, const std::string& body,
                                       int flags = 0);
// A firmware the build assembled from tests/firmware/NAME.asm.
std::filesystem::path BuiltFirmware(const std::string& name);

struct Emulator {
  DebugLog log;
  Engine engine{log};

  // Loads STEM.img with its record from STEM.fwinfo and starts the engine; throws on failure.
  void Load(const std::filesystem::path& stem);
  // Steps (with the interrupt check when requested) until a goto jumps to itself, the
  // program's way of stopping. Returns the cycles spent before that last instruction; throws
  // when no halt comes within `max_steps`.
  uint32_t RunToHalt(int max_steps = 100000);
};

// Runs a shell command and returns its standard output; throws when it fails.
std::string RunCommand(const std::string& command);

}  // namespace pv::test
