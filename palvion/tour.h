#pragma once
// The sky tour: a host's tour file parsed into 20-byte records and name and description texts,
// served to the firmware's table reads instead of program memory; and the status texts that
// table reads of the firmware's string pointers produce. Tables are built on the host's thread
// and handed to the emulator thread at a housekeeping pass, never changed under its reads.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "palvion/engine/engine.h"
#include "palvion/status_texts.h"

namespace pv {

struct TourTables {
  static constexpr size_t kMaxEntries = 200;
  static constexpr size_t kMaxLine = 9999;  // characters of a line; the rest is cut
  std::vector<std::array<uint8_t, 20>> records;
  std::vector<std::string> names, descriptions;  // empty: none
};

// Parses tour file text: entries until 200, the end, or the first line that does not parse.
// `reference_base` is the record's address 9.
TourTables ParseTour(const std::string& text, uint32_t reference_base);

class Tour {
 public:
  Tour(Engine& engine, StatusTexts& status) : engine_(engine), status_(status) {}
  // At every start: default tour, table-read service installed.
  void Initialise(const fwInfoRecord& record);
  // Host: fnEmu_setTourFile's result; the tables follow at the next Apply.
  int SetTourFile(const std::string& path);
  // Emulator thread, housekeeping: takes tables the host left.
  void Apply();

 private:
  void Install(std::unique_ptr<TourTables> tables);
  uint16_t Serve(uint32_t address, uint16_t word);
  void StatusFromString(uint32_t address, uint16_t word);
  static uint16_t TextWord(const std::string& text, uint32_t offset);

  Engine& engine_;
  StatusTexts& status_;
  fwInfoRecord record_;
  std::unique_ptr<TourTables> tables_;  // emulator thread; null: default tour
  int name_ = -1, description_ = -1;
  bool suppressed_ = false;
  std::mutex handover_mutex_;
  std::unique_ptr<TourTables> pending_;  // guarded by handover_mutex_
  std::atomic<bool> pending_set_{false};
};

}  // namespace pv
