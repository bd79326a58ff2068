#pragma once
// Where the stub extracts, the temporary-space confirmation, megabyte texts, and the typed
// settings of the installed-setup record (".original") and the update-information file.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "stub/user_interface.h"

namespace stub {

class TGFileInfo;

// A fresh private folder (0700) under $TMPDIR (else /tmp): "SETUP_" + the time half of the stub
// file's DOS date-time + "_" + random characters; made on the first call, then kept.
std::filesystem::path GetExtractDir(const std::filesystem::path& stub_file);
// No other drive is searched for space here: none is found, no alternative folder is made.
bool FindAltTempDrive();
std::filesystem::path GetAltExtractDir();
void RemoveAltExtractDir();

// Asks before extracting when the package asks for an announcement (flag bit 0) or the space
// it needs is not free; true to go on. "<DRIVE>" is the folder's mount point.
bool ConfirmTempSpace(const std::filesystem::path& folder, const TGFileInfo& package,
                      MessageBoxes& boxes);
std::string MountPoint(const std::filesystem::path& path);

// Megabytes with 3 decimals below 1 MB, 2 up to 10 MB, else 1.
std::string FormatMegabytes(double bytes);

// The agent's transient settings: 255 = the update-information file decides, 1 = yes.
enum TransientSetting {
  kAskBeforeCheck,
  kConfirmDownload,
  kConfirmInstall,
  kBackgroundUpdate,
  kInformFinish,
  kRestartProcess,
  kConfirmDownloadForce,
  kConfirmInstallForce,
  kTransientCount
};
using TransientSettings = std::array<uint8_t, kTransientCount>;
TransientSettings& Transients();  // process-wide, initially all 255
// Applies a "|"-list of eight integers; a field that is no number keeps its value.
void ApplyTransientList(std::string_view list);
std::string TransientList();

// The two settings files of the auto-update agent, beside the stub.
class StubSettings {
 public:
  // `folder` is the stub's own folder, `info_name` header field 2.1.
  StubSettings(std::filesystem::path folder, std::string_view info_name);
  const std::filesystem::path& RecordFile() const { return record_; }
  const std::filesystem::path& InfoFile() const { return info_; }

  // Record, any section: text, and integers (default 0).
  std::string RecordText(std::string_view section, std::string_view key) const;
  int64_t RecordInt(std::string_view key) const;  // section "OriginalSetup"
  // Writing "ProbeSecondsLast" or "ReAskSecondsLast" also writes its readable copy "__<key>".
  bool SetRecordInt(std::string_view key, int64_t value) const;
  std::string MsgBoxText(std::string_view key) const;  // [MsgBox] with the stub's defaults
  std::string AutoUpdateText(std::string_view key) const;

  // Update information, section "NewSetup" unless given.
  std::string InfoText(std::string_view key, std::string_view section = "NewSetup") const;
  int64_t InfoInt(std::string_view key, std::string_view section = "NewSetup") const;
  // A yes/no key of [NewSetup]; for the transient ones, the transient setting decides unless 255.
  bool InfoYes(std::string_view key) const;
  bool AutoInform() const;  // [General] AutoInform = 1

 private:
  std::filesystem::path record_;
  std::filesystem::path info_;
};

}  // namespace stub
