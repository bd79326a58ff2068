// pvtool: the emulator's capabilities as subcommands, for tests, benchmarks and outside checks.
//   pvtool run FIRMWARE --fwinfo FILE --cycles N [--dump-ram] [--log-mask MASK]
// Output is one key=value per line; a failure is one line on stderr and a non-zero exit.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/command_args.h"
#include "palvion/engine/engine.h"

namespace {

using Args = sky::CommandArgs;

// A whole number in decimal, or in hexadecimal with "0x".
uint64_t ParseNumber(const std::string& text, const std::string& what) {
  uint64_t value = 0;
  // Hex needs more than two characters, so a bare "0x" is read as decimal and rejected; "0x0c"
  // gives 12.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* begin = text.data() + (hex ? 2 : 0);
  const char* end = text.data() + text.size();
  auto [stop, ec] = std::from_chars(begin, end, value, hex ? 16 : 10);
  // Rejects a sign, trailing text, empty input and values beyond 64 bits (from_chars reports those
  // as out of range).
  if (ec != std::errc() || stop != end || begin == end) {
    throw std::invalid_argument("bad " + what + " '" + text + "'");
  }
  return value;
}

// Zero-padded lowercase hex of at least `digits` digits: Hex(0xa5, 2, true) gives "0xa5", Hex(0x1,
// 4, false) gives "0001".
std::string Hex(unsigned value, int digits, bool prefix) {
  char text[16];
  std::snprintf(text, sizeof text, prefix ? "0x%0*x" : "%0*x", digits, value);
  return text;
}

// Reads the options, loads the image into the engine's program, finds the fwinfo record by the
// image's identifier, runs whole batches until the cycle count is reached, then prints the
// processor state.
int Run(Args& args) {
  const std::string fwinfo = args.Require("--fwinfo");
  const uint64_t cycles = ParseNumber(args.Require("--cycles"), "cycle count");
  const bool dump_ram = args.TakeFlag("--dump-ram");
  const auto mask_text = args.TakeOption("--log-mask");
  const std::string firmware = args.Positional(1)[0];

  pv::DebugLog log;
  if (mask_text) {
    const uint64_t mask = ParseNumber(*mask_text, "log mask");
    // The mask must fit in 32 bits; 0x100000000 is refused.
    if (mask > 0xFFFFFFFF) throw std::invalid_argument("bad log mask '" + *mask_text + "'");
    log.SetMask(uint32_t(mask));
  }
  pv::Engine engine(log);
  // The log starts before the load, so debug.txt exists in the current folder even when nothing is
  // logged; each line's prefix comes from the cycle counter.
  log.Start("debug.txt", pv::CycleCounterPrefix(engine.cycle_counter()));

  const pv::LoadedFirmware loaded = pv::emuLoadFirmware(firmware, engine.program());
  if (loaded.status != pv::FirmwareLoadStatus::kOk) {
    throw std::runtime_error("error loading firmware: " + loaded.error);
  }
  const auto record = pv::emuReadFwInfo(fwinfo, loaded.identifier);
  if (!record) {
    throw std::runtime_error("no record for firmware " + Hex(loaded.identifier, 8, true) +
                             " in " + fwinfo);
  }
  engine.Start(*record);
  uint64_t passed = 0;
  uint32_t last = engine.cycles();
  // The count is checked only between batches, so passed can go past the request by part of a
  // batch; a count of zero runs none.
  while (passed < cycles) {
    engine.RunBatch();
    // The step is taken modulo 2^32, so a wrapping counter still counts right: from 0xFFFFFFF0 to
    // 0x30 is 0x40 cycles.
    passed += uint32_t(engine.cycles() - last);
    last = engine.cycles();
  }
  log.Stop();

  std::cout << "pc=" << Hex(engine.pc(), 4, true) << "\n"
            << "w=" << Hex(engine.W(), 2, true) << "\n"
            << "alusta=" << Hex(engine.Alusta(), 2, true) << "\n"
            << "cycles=" << passed << "\n"
            << "instructions=" << engine.instructions() << "\n";
  if (dump_ram) {
    pv::RegisterFile& registers = engine.registers();
    for (int bank = 0; bank < pv::RegisterFile::kGeneralBanks; ++bank) {
      // Only 0x20 to 0xFF of each bank is dumped, 224 lines per bank, as "bank:addr=value" with
      // two-digit hex and no prefix.
      for (unsigned a = 0x20; a < 0x100; ++a) {
        std::cout << bank << ":" << Hex(a, 2, false) << "="
                  << Hex(registers.General(bank, uint8_t(a)).Get(), 2, false) << "\n";
      }
    }
  }
  return 0;
}

// An entry in the command table: main matches the first word against name, and PrintHelp shows
// usage.
struct Command {
  const char* name;
  const char* usage;
  std::function<int(Args&)> run;
};

const Command kCommands[] = {
    {"run", "FIRMWARE --fwinfo FILE --cycles N [--dump-ram] [--log-mask MASK]", Run},
};

void PrintHelp() {
  std::cout << "usage: pvtool COMMAND ARGS\n";
  for (const Command& c : kCommands) std::cout << "  pvtool " << c.name << " " << c.usage << "\n";
}

}  // namespace

// No words prints help with exit 2, while --help or -h exits 0; an exception from a command gives
// one stderr line and exit 1, and an unknown command exits 2.
int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  if (words.empty() || words[0] == "--help" || words[0] == "-h") {
    PrintHelp();
    return words.empty() ? 2 : 0;
  }
  for (const Command& c : kCommands) {
    if (words[0] != c.name) continue;
    try {
      // The command name is dropped and only the words after it go to CommandArgs.
      Args args(std::vector<std::string>(words.begin() + 1, words.end()));
      return c.run(args);
    } catch (const std::exception& e) {
      std::cerr << "pvtool " << c.name << ": " << e.what() << "\n";
      return 1;
    }
  }
  std::cerr << "pvtool: unknown command '" << words[0] << "' (see pvtool --help)\n";
  return 2;
}
