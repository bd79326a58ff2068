/*
 * Runs one emulator on a thread of its own. Enable stores the host's start-up data under
 * lifecycle_, launches emuMain and waits up to 15 s for exit_code_ to leave kExitStarting. Stop
 * raises stop_request_ and waits up to 3 s for thread_alive_ to clear. emuMain runs StartUp
 * (priority, firmware, firmware record, EEPROM, peripherals, mount line, then start-up data poked
 * into the EEPROM image), then RunBatches, which alternates engine batches with Housekeeping, and
 * always ends in ShutDown. Pause is the thread's only sleep: pause_mutex_ and pause_wake_ let a
 * stop request or line data cut it short.
 */
#include "palvion/emulator.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>

namespace pv {
namespace {

// Housekeeping runs only once more than this many cycles have passed since its last run. For
// example, if batches end 1500 and then 2100 cycles past the mark, it runs at 2100 with elapsed
// 2100.
constexpr unsigned kHousekeepingCycles = 2000;
constexpr int kStartWaitMs = 15000, kStopWaitMs = 3000;

struct Priority {
  const char* name;
  int nice;  // Linux thread nice value standing in for the Windows priority class
};
// Indexed by priority level 1-4, since SetPriority rejects other values. Entry 0 is never picked
// by a level. A lower nice value means a higher priority.
constexpr Priority kPriorities[5] = {{"", 0},
                                     {"Low Priority", 5},
                                     {"Normal Priority", 0},
                                     {"Above Normal Priority", -5},
                                     {"High Priority", -10}};

// Waits in 1 ms steps until `done` holds or `ms` have passed.
template <class Done>
bool WaitFor(int ms, Done done) {
  // `done` is checked before each sleep, so a condition that already holds returns true at once,
  // and ms = 0 returns false after one check. Time is counted in steps, not read from a clock, so
  // sleeps that overrun stretch the wait.
  for (int waited = 0; !done(); ++waited) {
    if (waited >= ms) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace

Emulator::Emulator() {
  // Taken under the pause's lock, so that a pause checking for line data cannot miss it.
  ports_.OnLineData([this] {
    std::lock_guard lock(pause_mutex_);
    pause_wake_.notify_all();
  });
  // Every line is prefixed with the engine's cycle counter read at the moment of logging.
  log_.Start("debug.txt", CycleCounterPrefix(engine_.cycle_counter()));
  log_.emuLog(kLogStartup, ">>>DLL_PROCESS_ATTACH");
}

Emulator::~Emulator() {
  log_.emuLog(kLogStartup, ">>>DLL_PROCESS_DETACH");
  {
    std::lock_guard lock(lifecycle_);
    // Holding lifecycle_ keeps an Enable from starting a thread while this one is being stopped.
    Stop();
    // Unloading must leave no thread behind, even one that missed the 3 s.
    if (thread_.joinable()) {
      // Stop leaves the thread joinable when it gave up after 3 s. The request is repeated here,
      // and the join waits as long as the thread needs.
      RequestStop();
      thread_.join();
    }
  }
  log_.Stop();
}

int Emulator::Enable(int on, const char* firmware_path, const char* seep_path, int model) {
  std::lock_guard lock(lifecycle_);
  if (!on) return Stop();
  // A thread still joinable, whether running or left behind by a timed-out Stop, gives 1 and keeps
  // the stored start-up data.
  if (thread_.joinable()) return 1;
  // A null path becomes an empty string, and any path is cut to 999 characters.
  firmware_path_ = std::string(firmware_path ? firmware_path : "").substr(0, 999);
  seep_path_ = std::string(seep_path ? seep_path : "").substr(0, 999);
  model_ = model;
  record_ = fwInfoRecord{};
  exit_code_ = kExitStarting;
  stop_request_ = false;
  log_.emuLog(kLogStartup, ">>>starting emulator");
  // Set before launching, so a Stop issued right after Enable cannot see the thread as already
  // dead.
  thread_alive_ = true;
  thread_ = std::thread([this] { emuMain(); });
  // The result of the wait is not checked. After a timeout the code is still kExitStarting (5), it
  // is returned as is, and the thread keeps starting up.
  WaitFor(kStartWaitMs, [this] { return exit_code_.load() != kExitStarting; });
  const int code = exit_code_.load();
  log_.emuLog(kLogStartup, ">>>threadExitCode=%d", code);
  // A failed start ends the thread by itself: it is gone before the host hears of it.
  if (code != kExitRunning && code != kExitStarting) thread_.join();
  return code;
}

int Emulator::Stop() {
  // Covers both "never started" and "a failed start already joined": both return 1.
  if (!thread_.joinable()) {
    log_.emuLog(kLogStartup, ">>>emu thread already dead!");
    return 1;
  }
  RequestStop();
  // Returns 2 with the thread still joinable; the destructor joins it later.
  if (!WaitFor(kStopWaitMs, [this] { return !thread_alive_.load(); })) {
    log_.emuLog(kLogStartup, ">>>emu thread did not die!");
    return 2;
  }
  thread_.join();
  log_.emuLog(kLogStartup, ">>>emu thread successfully killed!");
  return 0;
}

void Emulator::RequestStop() {
  {
    std::lock_guard lock(pause_mutex_);
    stop_request_ = true;
  }
  pause_wake_.notify_all();
}

// After an unpaced stretch the emulated clock can lead by seconds: a stop must not wait for it.
void Emulator::Pause(std::chrono::nanoseconds duration, bool until_line_data) {
  std::unique_lock lock(pause_mutex_);
  pause_wake_.wait_for(lock, duration, [this, until_line_data] {
    return stop_request_.load() || (until_line_data && ports_.ReceivedWaiting() > 0);
  });
}

void Emulator::SetSerialPort(int port) {
  std::lock_guard lock(lifecycle_);
  // For example, port 3 gives "COM3", while 0 or a negative port gives an empty name. The name is
  // read by the next StartUp.
  port_name_ = port > 0 ? "COM" + std::to_string(port) : "";
}

int Emulator::SetPriority(int level) {
  // An out-of-range level is echoed back and nothing is stored.
  if (level < 1 || level > 4) return level;
  // setpriority here acts on the calling thread only. While running, the level is therefore handed
  // to the emulator thread, which applies it at its next Housekeeping. Otherwise it is stored for
  // StartUp.
  if (Running()) {
    pending_priority_ = level;
  } else {
    priority_ = level;
  }
  return level;
}

int Emulator::Ratio() const {
  const double ratio = ratio_.load();
  // The ratio is truncated to percent: 1.0 gives 100, and 0.996 gives 99.
  return int(ratio * 100);
}

int Emulator::DebugFilter(int on, int category) {
  // Category 0 selects the debug-filter category itself (10).
  if (category == 0) category = kLogDebugFilter;
  const unsigned bit = unsigned(category) % 32;  // negative categories too reach a bit 0-31
  log_.emuLog(kLogDebugFilter, "%s debug option %d", on ? "Enabling" : "Disabling", category);
  status_.SetLatest("debug " + std::to_string(category) + (on ? " on" : " off"));
  // For example, enabling category 6 on a mask of 0x1 gives 0x41.
  const uint32_t mask = on ? log_.Mask() | 1u << bit : log_.Mask() & ~(1u << bit);
  log_.SetMask(mask);
  // Enabling returns the bit's value (64 for category 6); disabling returns the whole new mask.
  return on ? int(1u << bit) : int(mask);
}

void Emulator::SetLocation(const std::array<int, 8>& location) {
  std::lock_guard lock(requests_);
  location_ = location;
  location_requested_ = true;
}

void Emulator::SetDeclination(float degrees) {
  std::lock_guard lock(requests_);
  // Converts degrees to radians: 180 becomes π, and 90 becomes π/2.
  declination_ = float(degrees * 2 * M_PI / 360);
  declination_requested_ = true;
}

void Emulator::ApplyPriority(int level) {
  // SYS_gettid names the calling thread, so only the emulator thread's nice value changes. A
  // refusal, such as lacking the right for a negative nice value, is only logged.
  const int result = setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), kPriorities[level].nice);
  if (result != 0) {
    log_.emuLog(kLogStartup, ">>>thread priority %d refused: %s", level, std::strerror(errno));
  }
}

void Emulator::emuMain() {
  pthread_setname_np(pthread_self(), "pv-emulator");  // for tools that watch its CPU time
  const int code = StartUp();
  if (code == kExitRunning) {
    // The real-time origin is taken just before the first batch, so start-up time does not count
    // against pacing.
    real_origin_ = PerformanceCounter();
    // running_ is stored before exit_code_. Once Enable sees kExitRunning, Running() already
    // returns true.
    running_.store(true, std::memory_order_release);
    exit_code_ = kExitRunning;
    RunBatches();
  } else {
    exit_code_ = code;
  }
  // ShutDown runs after a failed start too, so thread_alive_ always ends up false.
  ShutDown();
}

int Emulator::StartUp() {
  const int level = priority_.load();
  const int nice_result =
      setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), kPriorities[level].nice);
  // The last number is 1 when the nice value was accepted and 0 when it was refused.
  log_.emuLog(kLogStartup, ">>>emuMain DLL %s start %d", "1, 7, 0, 0", nice_result == 0 ? 1 : 0);
  log_.emuLog(kLogStartup, ">>>%d, %d, %d", 1, 1, 0);
  log_.emuLog(kLogStartup, ">>>Timer freq = %llu", (unsigned long long)kCounterFrequency);

  const LoadedFirmware loaded = emuLoadFirmware(firmware_path_, engine_.program());
  if (loaded.status != FirmwareLoadStatus::kOk) {
    log_.emuLog(kLogStartup, "error loading firmware: %s!", firmware_path_.c_str());
    return kExitNoFirmware;
  }
  auto record = emuReadFwInfo("fwInfo.dat", loaded.identifier, model_);
  // The record is looked up in the current folder first, then at the second path. Both lookups are
  // keyed by the loaded firmware's identifier and the host's model.
  if (!record) record = emuReadFwInfo("../Hcforge/fwInfo.dat", loaded.identifier, model_);
  if (!record) {
    log_.emuLog(kLogStartup, ">>>firmware version is ???");
    return kExitNoFirmware;
  }
  record_ = *record;
  log_.emuLog(kLogStartup, ">>>firmware version is %s", record_.version.c_str());

  // The engine and the tour take the record first, because the EEPROM, keypad and ports are then
  // initialised against the started engine.
  engine_.Start(record_);
  tour_.Initialise(record_);
  if (eeprom_.seepInit(engine_, seep_path_) != 0) {
    log_.emuLog(kLogStartup, "error initializing seep: %s!", seep_path_.c_str());
    return kExitEepromFailed;
  }
  log_.emuLog(kLogStartup, ">>>emuMain seep initialized");
  keypad_.Initialise(engine_, record_);
  ports_.Initialise(engine_, record_);
  int serial_result = 0;
  // serial_result -1 means the port failed (exit 4); any other non-zero value means no telescope
  // answered (exit 6).
  mount_line_ = OpenMountLine(log_, ports_, port_name_, record_, eeprom_, serial_result);
  if (serial_result == -1) {
    log_.emuLog(kLogStartup, ">>>emuMain serial init failed!");
    return kExitMountPortFailed;
  }
  if (serial_result != 0) {
    log_.emuLog(kLogStartup, ">>>emuMain serial: no scope detected!");
    return kExitNoTelescope;
  }
  log_.emuLog(kLogStartup, ">>>emuMain serial initialized (%s)", port_name_.c_str());
  log_.emuLog(kLogStartup, ">>>emuMain timers initialized");
  log_.emuLog(kLogStartup, ">>>emuMain instruction engine initialized");
  // Poked after the EEPROM is initialised and before the first batch, so the firmware reads the
  // host's data from its first instruction.
  WriteStartupData();
  status_.Reset();
  emulated_cycles_ = 0;
  housekeeping_cycles_ = 0;
  // Taking the current cycle count means the first housekeeping counts only cycles run from here
  // on.
  last_cycles_ = engine_.cycles();
  ratio_ = 0;
  return kExitRunning;
}

void Emulator::RunBatches() {
  // The flag is read once per run.
  const bool fatal_stack = record_.Flag(kFlagStackFaultIsFatal);
  // The flag is polled once per batch, so a stop takes effect only at a batch boundary.
  while (!stop_request_.load(std::memory_order_relaxed)) {
    engine_.RunBatch();
    if (fatal_stack && engine_.stack_fault()) {
      // On a fatal stack fault the display is given "FATAL ERROR     " (16 characters, padding
      // included). The thread then idles in 100 ms pauses until a stop is requested, instead of
      // running on.
      keypad_.emuLcdWrite(false, 0x01);
      for (char c : std::string("FATAL ERROR     ")) keypad_.emuLcdWrite(true, uint8_t(c));
      while (!stop_request_.load()) Pause(std::chrono::milliseconds(100));
      break;
    }
    const uint32_t now = engine_.cycles();
    // Unsigned subtraction survives counter wrap-around: last 0xFFFFFF00 and now 0x00000100 give
    // 0x200.
    const uint32_t elapsed = now - last_cycles_;
    if (elapsed > kHousekeepingCycles) {
      last_cycles_ = now;
      Housekeeping(elapsed);
    }
  }
}

void Emulator::Housekeeping(uint32_t elapsed_cycles) {
  emulated_cycles_ += elapsed_cycles;
  // exchange(0) takes a pending level exactly once; 0 means none is pending.
  if (const int level = pending_priority_.exchange(0)) {
    ApplyPriority(level);
    status_.SetLatest(kPriorities[level].name);
    priority_ = level;
  }
  // Queued status texts are logged only while no key is held.
  if (!keypad_.KeyHeld()) {
    if (auto text = status_.QueueLatest()) log_.LogVerbatim(kLogStatusText, "<" + *text + ">");
  }
  tour_.Apply();
  keypad_.Tick();
  ports_.ReceivePoll();
  // A frame went out to the mount line: until the line's first byte comes back, emulated time
  // since the frame left runs no faster than real time, and that byte ends the pause. Else a
  // pacing burst (up to 2 ms of emulated time in microseconds) runs past a reply that takes a
  // fraction of a millisecond, and the firmware sees it that much later than the simulated
  // mount's. Host bytes still go first.
  if (const int64_t lead_ns = ports_.ReplyAwaitedLeadNs();
      lead_ns > 0 && !ports_.HostBytesWaiting()) {
    Pause(std::chrono::nanoseconds(lead_ns), true);
    ports_.ReceivePoll();
  }
  // For example, 1005 emulated ms against 1000 real ms pauses 6 ms. The +1 makes the pause cover
  // the truncated fraction.
  const uint64_t emulated_ms = emulated_cycles_ * 1000 / kCyclesPerSecond;
  const uint64_t real_ms = (PerformanceCounter() - real_origin_) * 1000 / kCounterFrequency;
  // Waiting host bytes skip the pause, so they are fed in without delay.
  if (emulated_ms > real_ms && !ports_.HostBytesWaiting()) {
    Pause(std::chrono::milliseconds(emulated_ms - real_ms + 1));
  }
  // Before the first real millisecond there is no ratio yet.
  ratio_ = real_ms ? double(emulated_ms) / double(real_ms) : 0.0;
}

void Emulator::ShutDown() {
  // Cleared first, so Running() turns false and SetPriority stores levels for the next start
  // instead of pending them.
  running_.store(false, std::memory_order_release);
  log_.emuLog(kLogStartup, ">>>thread killing itself");
  // The line is closed before it is detached from the ports and freed.
  if (mount_line_) mount_line_->Close();
  ports_.AttachLine(nullptr);
  mount_line_.reset();
  log_.emuLog(kLogStartup, ">>>serial dead");
  // Cleared so a stop request cannot carry into the next start; Enable clears it as well.
  stop_request_ = false;
  log_.emuLog(kLogStartup, ">>>endthread");
  // Cleared last: Stop's wait ends only once the whole shutdown is done, and the join follows.
  thread_alive_ = false;
}

// Writes the start-up data into the EEPROM image (the file follows at the next write).
void Emulator::WriteStartupData() {
  WriteDeclination();
  WriteLocation();
  WriteTimeZoneAndClock();
}

// Pokes `bytes` at consecutive addresses from `first` and logs the range and the values. For
// example, first 122 with four bytes logs "[122-125]".
void Emulator::Override(int first, std::initializer_list<uint8_t> bytes) {
  int address = first;
  for (uint8_t b : bytes) eeprom_.Poke(address++, b);
  std::string text = ">>>overriding [" + std::to_string(first) + "-" +
                     std::to_string(address - 1) + "] with ";
  char hex[8];
  bool first_byte = true;
  for (uint8_t b : bytes) {
    // The buffer of 8 fits the longest piece, ", 0xff", plus its terminator.
    std::snprintf(hex, sizeof hex, first_byte ? "0x%02x" : ", 0x%02x", b);
    text += hex;
    first_byte = false;
  }
  log_.LogVerbatim(kLogStartup, text);
}

void Emulator::WriteDeclination() {
  std::lock_guard lock(requests_);
  // First-generation firmware keeps no declination: the request waits for a later start.
  if (!declination_requested_ || record_.Flag(kFlagFirstGeneration)) return;
  uint32_t bits;
  // Copies the float's bit pattern; the bytes are then written most significant first.
  std::memcpy(&bits, &declination_, sizeof bits);
  const int first = record_.Flag(kFlagAlternativeEepromLayout) ? 17 : 122;
  Override(first, {uint8_t(bits >> 24), uint8_t(bits >> 16), uint8_t(bits >> 8), uint8_t(bits)});
  declination_requested_ = false;
}

void Emulator::WriteLocation() {
  std::lock_guard lock(requests_);
  if (!location_requested_) return;
  // Cleared before writing, so one request is written once, in whichever layout applies.
  location_requested_ = false;
  const auto& l = location_;
  if (record_.Flag(kFlagFirstGeneration)) {
    auto angle = [](int degrees, int minutes, bool negative) {
      // Converts an angle to 65536ths of a turn: 45°0' gives 8192, and negated gives -8192, stored
      // as 0xE0 then 0x00.
      const double turns = (degrees + minutes / 60.0) / 360.0 * 65536.0;
      return int(negative ? -turns : turns);
    };
    // The first angle is negated when l[3] is non-zero; the second is negated when l[7] is zero.
    const int a = angle(l[0], l[1], l[3] != 0), b = angle(l[4], l[5], l[7] == 0);
    eeprom_.Poke(0xE2, uint8_t(a >> 8));
    eeprom_.Poke(0xE3, uint8_t(a));
    eeprom_.Poke(0xE0, uint8_t(b >> 8));
    eeprom_.Poke(0xE1, uint8_t(b));
    log_.emuLog(kLogStartup, ">>>overriding 0xe2/0xe3 with 0x%02x/0x%02x", (a >> 8) & 0xFF,
                a & 0xFF);
    log_.emuLog(kLogStartup, ">>>overriding 0xe0/0xe1 with 0x%02x/0x%02x", (b >> 8) & 0xFF,
                b & 0xFF);
    return;
  }
  const bool alternative = record_.Flag(kFlagAlternativeEepromLayout);
  // The flag byte goes first, then the three values: l[3], l[0], l[1], l[2], and l[7], l[4], l[5],
  // l[6] for the second group.
  Override(alternative ? 164 : 341, {uint8_t(l[3]), uint8_t(l[0]), uint8_t(l[1]), uint8_t(l[2])});
  Override(alternative ? 160 : 337, {uint8_t(l[7]), uint8_t(l[4]), uint8_t(l[5]), uint8_t(l[6])});
}

void Emulator::WriteTimeZoneAndClock() {
  // Refreshes the POSIX `timezone` global used below.
  tzset();
  const std::time_t now = std::time(nullptr);
  std::tm local{}, utc{};
  localtime_r(&now, &local);
  gmtime_r(&now, &utc);
  const int daylight_flag = local.tm_isdst > 0 ? 1 : 0;
  // `timezone` is seconds west of UTC, so UTC+1 gives -3600 and hours_west -1. Integer division
  // truncates half-hour zones: -19800 gives -5.
  const int hours_west = int(timezone / 3600);  // the zone's standard offset
  int zone_byte;
  if (record_.Flag(kFlagFirstGeneration)) {
    // First-generation firmware stores hours west, wrapping negatives by 24, so -1 becomes 23.
    // Other firmware stores hours east as a byte: -1 becomes 1, and 5 becomes 0xFB.
    zone_byte = hours_west < 0 ? hours_west + 24 : hours_west;
    eeprom_.Poke(210, uint8_t(daylight_flag));
    eeprom_.Poke(211, uint8_t(zone_byte));
  } else {
    zone_byte = uint8_t(-hours_west);
    const bool alternative = record_.Flag(kFlagAlternativeEepromLayout);
    eeprom_.Poke(alternative ? 155 : 332, uint8_t(daylight_flag));
    eeprom_.Poke(alternative ? 154 : 331, uint8_t(zone_byte));
  }
  log_.emuLog(kLogStartup, ">>>dst=%d, tz=0x%02x %d", daylight_flag, zone_byte & 0xFF,
              record_.Flag(kFlagFirstGeneration) ? hours_west : -hours_west);
  // The clock is UTC. The year is an offset from 2000, since tm_year counts from 1900.
  const uint8_t clock[6] = {uint8_t(utc.tm_hour), uint8_t(utc.tm_min), uint8_t(utc.tm_sec),
                            uint8_t(utc.tm_mon + 1), uint8_t(utc.tm_mday),
                            uint8_t(utc.tm_year + 1900 - 2000)};
  if (record_.Flag(kFlagFirstGeneration)) {
    // First-generation firmware keeps hour, minute and second at 203-205, and month, day and year
    // at 200-202.
    for (int i = 0; i < 3; ++i) eeprom_.Poke(203 + i, clock[i]);
    for (int i = 0; i < 3; ++i) eeprom_.Poke(200 + i, clock[3 + i]);
  } else {
    const int first = record_.Flag(kFlagAlternativeEepromLayout) ? 148 : 325;
    for (int i = 0; i < 6; ++i) eeprom_.Poke(first + i, clock[i]);
  }
  log_.emuLog(kLogStartup, ">>>h=%d, m=%d, s=%d, yr=%d,mth=%d,day=%d", clock[0], clock[1],
              clock[2], clock[5], clock[3], clock[4]);
}

}  // namespace pv
