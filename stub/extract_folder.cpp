/*
 * Decides where the stub unpacks: a private temporary folder, created once per process. It asks
 * the user before extracting when the package requests it or free space looks short. It also gives
 * typed reads and writes of two INI files beside the stub: the ".original" record and the
 * update-information file. A process-wide table of transient settings can override yes/no keys of
 * the information file's [NewSetup] section through InfoYes. ApplyTransientList fills that table
 * and TransientList reports it.
 */
#include "stub/extract_folder.h"

#include <sys/stat.h>

#include <charconv>
#include <cstring>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "common/folders.h"
#include "stub/field_list.h"
#include "stub/file_ops.h"
#include "stub/package_info.h"
#include "stub/profile.h"

namespace stub {
namespace fs = std::filesystem;
namespace {

// Days from the date-time epoch to the Unix epoch times seconds per day (25569 * 86400 =
// 2209161600), subtracted to turn date-time seconds back into Unix seconds.
constexpr int64_t kEpochToUnix = 25569LL * 86400;  // 30 Dec 1899 to 1 Jan 1970 [s]

// Indexed like TransientSetting; entry 0 (kAskBeforeCheck) is empty and InfoYes starts at 1, so
// that slot is never matched by key.
constexpr std::string_view kTransientKeys[kTransientCount] = {
    "",
    "RequestConfirmationBeforeDownload",
    "RequestConfirmationBeforeInstall",
    "BackgroundUpdate",
    "InformFinish",
    "RestartProcess",
    "RequestConfirmationBeforeDownloadForce",
    "RequestConfirmationBeforeInstallForce"};

// "dd-MMM-yyyy  HH:NN:SS" of a count of seconds since the date-time epoch (wall-clock time).
std::string EpochSecondsText(int64_t seconds) {
  // SecondsNow-style values already include the local UTC offset, so converting with gmtime (no
  // offset) yields the local wall-clock fields instead of shifting them a second time.
  const std::time_t t = std::time_t(seconds - kEpochToUnix);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char clock[16];
  std::strftime(clock, sizeof clock, "%H:%M:%S", &tm);
  // tm_mon is 0-based and field 0 of the month list is empty, so the +1 picks "MAR" for tm_mon 2.
  return PadLeft(std::to_string(tm.tm_mday), 2, '0') + "-" +
         GetField("||JAN|FEB|MAR|APR|MAY|JUN|JUL|AUG|SEP|OCT|NOV|DEC|", tm.tm_mon + 1) + "-" +
         std::to_string(tm.tm_year + 1900) + "  " + clock;
}

}  // namespace

fs::path GetExtractDir(const fs::path& stub_file) {
  // Function-local static: the folder is made on the first call only, and later calls return it
  // even for another stub_file; if the lambda throws, the static stays unset and the next call
  // tries again.
  static const fs::path folder = [&] {
    struct stat st {};
    // Only the low 16 bits (time of day, two-second steps) go into the name: 14:30:10 gives 14<<11
    // | 30<<5 | 5 = 29637. A failing stat gives 0.
    const uint32_t dos = ::stat(stub_file.c_str(), &st) == 0 ? DosFromUnixTime(st.st_mtime) : 0;
    std::string pattern =
        (sky::SystemTempFolder() / ("SETUP_" + std::to_string(dos & 0xFFFF) + "_XXXXXX")).string();
    // mkdtemp rewrites the trailing "XXXXXX" in place, so it needs a writable, NUL-terminated
    // buffer rather than the string's data.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data()))  // mode 0700
      throw std::runtime_error("Cannot create the extraction folder in " +
                               sky::SystemTempFolder().string() + ": " + std::strerror(errno));
    return fs::path(name.data());
  }();
  return folder;
}

bool FindAltTempDrive() { return false; }
fs::path GetAltExtractDir() { return {}; }
void RemoveAltExtractDir() {}

std::string MountPoint(const fs::path& path) {
  // The longest mount point that holds the path.
  std::ifstream mounts("/proc/self/mounts");
  // weakly_canonical resolves links and ".." in the part that exists, so a path reached through a
  // link is matched against the mount it really lies on.
  const std::string target = fs::weakly_canonical(path).string();
  std::string best = "/";
  // Each mounts line starts "device point ..."; the two words are read and getline discards the
  // rest of the line.
  for (std::string device, point, rest; mounts >> device >> point && std::getline(mounts, rest);) {
    // A point holds the target when equal to it or a directory prefix of it; the added "/" stops
    // "/mnt/a" from matching "/mnt/ab". For "/tmp/SETUP_1" with mounts "/" and "/tmp", the longer
    // "/tmp" wins.
    const bool holds = target == point || target.starts_with(point == "/" ? point : point + "/");
    if (holds && point.size() > best.size()) best = point;
  }
  return best;
}

bool ConfirmTempSpace(const fs::path& folder, const TGFileInfo& package, MessageBoxes& boxes) {
  const double need = package.RequiredTempSpace(folder);
  const double free = DiskFreeSpace(folder);
  std::string text;
  if (package.Flag(0))
    text = package.GetLangString("s2", "Orlisk will extract files to your Temp Drive (<DRIVE>)<P>");
  // The shortage text replaces the announcement instead of being appended, so when both apply only
  // the warning is shown.
  if (need >= free)
    text = package.GetLangString("s3", "Limited Free Space on your Temp Drive! (<DRIVE>)<P>");
  // Neither the announcement flag nor a shortage: no box, and setup goes on.
  if (text.empty()) return true;
  text += package.GetLangString(
      "s4", "<P>Estimated space required on your Temp drive is: <T>  <SPACE_REQ> MB<P>");
  text += package.GetLangString(
      "s5", "Free space available on your Temp drive is: <T>  <SPACE_AVAIL> MB<P>");
  text += package.GetLangString("s6", "<P>Continue with Setup?<P>");
  // Placeholder replacement is case-sensitive, so the language strings must spell them exactly.
  text = ReplaceAll(text, "<DRIVE>", MountPoint(folder), false);
  text = ReplaceAll(text, "<SPACE_REQ>", FormatMegabytes(need), false);
  text = ReplaceAll(text, "<SPACE_AVAIL>", FormatMegabytes(free), false);
  const int answer =
      boxes.ShowBox(package.GetLangString("Confirm", "Confirm"), text, BoxButtons::kOkCancel);
  // Any answer but OK, including Cancel, means do not continue.
  return answer == kIdOk;
}

std::string FormatMegabytes(double bytes) {
  // Negative input is clamped to 0, and the number of decimals shrinks as the value grows: 0.5 MB
  // gives "0.500", 5 MB "5.00", 123.456 MB "123.5".
  const double m = std::max(0.0, bytes) / 1048576.0;
  const int decimals = m > 10 ? 1 : m >= 1 ? 2 : 3;
  char text[64];
  auto [end, error] =
      std::to_chars(text, text + sizeof text, m, std::chars_format::fixed, decimals);
  // When the fixed-point text does not fit in 64 bytes, "0" is returned.
  return error == std::errc() ? std::string(text, end) : "0";
}

TransientSettings& Transients() {
  // Built once per process; 255 in a slot means no override, so InfoYes falls back to the file.
  static TransientSettings settings = [] {
    TransientSettings s;
    s.fill(255);
    return s;
  }();
  return settings;
}

void ApplyTransientList(std::string_view list) {
  for (int i = 0; i < kTransientCount; ++i) {
    // A missing, empty or non-numeric field gives -1, and values outside 0..255 are skipped too,
    // so those slots keep their value: "|1||0|" sets slot 0 to 1, leaves slot 1, and sets slot 2
    // to 0.
    const int64_t value = ToInt64(GetField(list, i), -1);
    if (value >= 0 && value <= 255) Transients()[size_t(i)] = uint8_t(value);
  }
}

std::string TransientList() {
  // Gives eight fields such as "|255|1|255|...|", the form ApplyTransientList reads back.
  std::string list = "|";
  for (uint8_t v : Transients()) list += std::to_string(v) + "|";
  return list;
}

StubSettings::StubSettings(fs::path folder, std::string_view info_name) {
  // Either slash counts as a separator; with none, npos + 1 wraps to 0 and the whole name is kept.
  const std::string name(info_name.substr(info_name.find_last_of("\\/") + 1));
  // BareFileName with all=true cuts at the first dot: "upd.info.ini" gives the record
  // "upd.original".
  record_ = folder / (BareFileName(name, true) + ".original");
  info_ = folder / name;
}

std::string StubSettings::RecordText(std::string_view section, std::string_view key) const {
  return ReadIniString(record_, section, key, "");
}

int64_t StubSettings::RecordInt(std::string_view key) const {
  return ReadIniInt(record_, "OriginalSetup", key, 0);
}

bool StubSettings::SetRecordInt(std::string_view key, int64_t value) const {
  bool ok = WriteIniInt(record_, "OriginalSetup", key, value);
  // These keys hold date-time epoch seconds; a "__" copy is also written as readable text by
  // EpochSecondsText. The result is false if either write fails.
  if (key == "ProbeSecondsLast" || key == "ReAskSecondsLast")
    ok = WriteIniString(record_, "OriginalSetup", "__" + std::string(key),
                        EpochSecondsText(value)) &&
         ok;
  return ok;
}

std::string StubSettings::MsgBoxText(std::string_view key) const {
  static const std::pair<std::string_view, std::string_view> kDefaults[] = {
      {"BtnText", "|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|"},
      {"Error", "Error"},
      {"Confirm", "Confirm"},
      {"Attention", "Attention"},
      {"CharSet", "0"},
      {"FontName", "Tahoma"},
      {"FontSize", "8"}};
  std::string_view fallback;
  // Keys are matched without case; an unknown key leaves the fallback empty.
  for (const auto& [name, value] : kDefaults)
    if (SameText(name, key)) fallback = value;
  return ReadIniString(record_, "MsgBox", key, fallback);
}

std::string StubSettings::AutoUpdateText(std::string_view key) const {
  return RecordText("AutoUpdate", key);
}

std::string StubSettings::InfoText(std::string_view key, std::string_view section) const {
  return ReadIniString(info_, section, key, "");
}

int64_t StubSettings::InfoInt(std::string_view key, std::string_view section) const {
  // AutoInformW and AutoInformH default to 360 when absent; every other key defaults to 0.
  const int64_t fallback = SameText(key, "AutoInformW") || SameText(key, "AutoInformH") ? 360 : 0;
  return ReadIniInt(info_, section, key, fallback);
}

bool StubSettings::InfoYes(std::string_view key) const {
  // Starts at 1 because entry 0 has no key. A transient slot other than 255 decides alone: 1 means
  // yes, any other value no, and the file is not read.
  for (int i = 1; i < kTransientCount; ++i)
    if (SameText(kTransientKeys[i], key) && Transients()[size_t(i)] != 255)
      return Transients()[size_t(i)] == 1;
  // Only the text "1" counts as yes; with the default "0", a missing key means no.
  return ReadIniString(info_, "NewSetup", key, "0") == "1";
}

bool StubSettings::AutoInform() const { return ReadIniInt(info_, "General", "AutoInform", 0) == 1; }

}  // namespace stub
