#pragma once
// The library's one emulator instance: its lifecycle (start, stop, exit codes), the emulator
// thread (emuMain: start-up, then paced batches of instructions with housekeeping), the
// start-up data the host leaves for the next start, and the peripherals the exports reach.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "palvion/engine/engine.h"
#include "palvion/keypad_display.h"
#include "palvion/mount_line.h"
#include "palvion/serial_eeprom.h"
#include "palvion/serial_ports.h"
#include "palvion/status_texts.h"
#include "palvion/tour.h"

namespace pv {

// Exit codes of a start.
enum ExitCode : int {
  kExitRunning = 0,
  kExitNoFirmware = 2,
  kExitEepromFailed = 3,
  kExitMountPortFailed = 4,
  kExitStarting = 5,
  kExitNoTelescope = 6,
};

inline constexpr int kVersion[3] = {1, 7, 0};

class Emulator {
 public:
  // Starts the debug log on "debug.txt" in the current folder (the library's load).
  Emulator();
  // Stops the emulator, joining its thread, then the log (the library's unload).
  ~Emulator();

  // fnEmu_enable: on != 0 starts and returns the exit code (1 when already running); on == 0
  // stops: 0 stopped, 1 not running, 2 the thread did not end within 3 s.
  int Enable(int on, const char* firmware_path, const char* seep_path, int model);
  void SetSerialPort(int port);
  int SetPriority(int level);
  int Ratio() const;
  int DebugFilter(int on, int category);
  void SetLocation(const std::array<int, 8>& location);
  void SetDeclination(float degrees);
  int SetTourFile(const std::string& path) { return tour_.SetTourFile(path); }

  // True once a start succeeded, until the emulator thread begins to shut down.
  bool Running() const { return running_.load(std::memory_order_acquire); }
  const fwInfoRecord& record() const { return record_; }
  DebugLog& log() { return log_; }
  Engine& engine() { return engine_; }
  KeypadDisplay& keypad() { return keypad_; }
  SerialEeprom& eeprom() { return eeprom_; }
  SerialPorts& ports() { return ports_; }
  StatusTexts& status() { return status_; }

 private:
  int Stop();
  void RequestStop();
  // Sleeps for `duration`; a stop request ends the pause at once, and so do bytes from the
  // mount line when `until_line_data` is set.
  void Pause(std::chrono::nanoseconds duration, bool until_line_data = false);
  void emuMain();
  int StartUp();
  void RunBatches();
  void ShutDown();
  void ApplyPriority(int level);
  void WriteStartupData();
  void WriteDeclination();
  void WriteLocation();
  void WriteTimeZoneAndClock();
  void Override(int first, std::initializer_list<uint8_t> bytes);
  void Housekeeping(uint32_t elapsed_cycles);

  DebugLog log_;
  Engine engine_{log_};
  KeypadDisplay keypad_;
  SerialEeprom eeprom_{log_};
  SerialPorts ports_{keypad_, eeprom_};
  StatusTexts status_;
  Tour tour_{engine_, status_};
  std::unique_ptr<MountLine> mount_line_;

  std::mutex lifecycle_;  // one start or stop at a time, and the start-up data beside them
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stop_request_{false};
  std::mutex pause_mutex_;  // with pause_wake_: a stop request or line data ends a pause
  std::condition_variable pause_wake_;
  std::atomic<int> exit_code_{kExitRunning};
  std::atomic<bool> thread_alive_{false};  // set while emuMain runs (cleared last)

  // Given by the host for the next start (guarded by lifecycle_ until the thread copies them).
  std::string firmware_path_, seep_path_, port_name_;
  int model_ = 0;
  std::atomic<int> priority_{3};
  std::atomic<int> pending_priority_{0};
  std::mutex requests_;  // declination and location requests, consumed by a start
  bool declination_requested_ = false;
  float declination_ = 0;  // [rad]
  bool location_requested_ = false;
  std::array<int, 8> location_{};

  fwInfoRecord record_;
  std::atomic<double> ratio_{0};
  uint64_t emulated_cycles_ = 0;
  uint64_t real_origin_ = 0;
  unsigned housekeeping_cycles_ = 0;
  uint32_t last_cycles_ = 0;
};

}  // namespace pv
