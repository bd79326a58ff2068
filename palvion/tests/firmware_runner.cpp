/*
 * Builds test firmware from assembly text and runs it on the engine. AssembleFirmware writes
 * NAME.asm into the one scratch folder, runs gpasm and then the Python converter through
 * RunCommand, and returns the stem of the .img and .fwinfo files. Emulator::Load loads that stem,
 * and RunToHalt then steps to the halting self-jump. Names must differ within a process, or files
 * are overwritten.
 */
#include "firmware_runner.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "common/folders.h"

namespace pv::test {

const std::filesystem::path& ScratchFolder() {
  // Created on the first call only; the static keeps the same folder for the rest of the process.
  static const std::filesystem::path folder = sky::MakePrivateTempFolder("palvion-test");
  return folder;
}

std::string RunCommand(const std::string& command) {
  // pclose as deleter closes the pipe if reading throws; 2>&1 folds error output into the text
  // kept for the exception.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::string output;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) output.append(buffer, n);
  // release() hands the pipe over so the deleter won't close it a second time; any nonzero status
  // throws.
  const int status = pclose(pipe.release());
  if (status != 0) throw std::runtime_error(command + " failed:\n" + output);
  return output;
}

std::filesystem::path AssembleFirmware(const std::string& name, const std::string& body,
                                       int flags) {
  const std::filesystem::path stem = ScratchFolder() / name;
  {
    // The inner scope closes the stream, so the file is written out before gpasm reads it.
    std::ofstream asm_file(stem.string() + ".asm");
    asm_file << "\t#include <p17c756a.inc>\n\terrorlevel -302, -306\n" << body << "\n\tend\n";
  }
  RunCommand("gpasm -p 17c756a -q -o '" + stem.string() + ".hex' '" + stem.string() + ".asm'");
  RunCommand(std::string("/usr/bin/python3 '") + PALVION_HEX_TO_IMAGE + "' '" + stem.string() +
             ".hex' '" + stem.string() + ".img' '" + stem.string() + ".fwinfo' --flags " +
             std::to_string(flags));
  return stem;
}

std::filesystem::path BuiltFirmware(const std::string& name) {
  return std::filesystem::path(PALVION_FIRMWARE_DIR) / name;
}

void Emulator::Load(const std::filesystem::path& stem) {
  const LoadedFirmware loaded = emuLoadFirmware(stem.string() + ".img", engine.program());
  if (loaded.status != FirmwareLoadStatus::kOk) throw std::runtime_error(loaded.error);
  const auto record = emuReadFwInfo(stem.string() + ".fwinfo", loaded.identifier);
  if (!record) throw std::runtime_error("no record for " + stem.string());
  engine.Start(*record);
}

uint32_t Emulator::RunToHalt(int max_steps) {
  for (int i = 0; i < max_steps; ++i) {
    const uint32_t pc = engine.pc();
    // Taken before the step, so the returned count leaves out the halting goto; in the first
    // instruction case, four one-cycle instructions give 4.
    const uint32_t cycles = engine.cycles();
    const bool is_goto = (engine.program()[pc] & 0xE000) == 0xC000;
    engine.Step();
    // Done before the halt test, so a self-jump that an interrupt sends to a vector does not count
    // as the halt.
    if (engine.interrupt_check_requested()) engine.InterruptCheck();
    if (is_goto && engine.pc() == pc) return cycles;
  }
  throw std::runtime_error("the program did not halt");
}

}  // namespace pv::test
