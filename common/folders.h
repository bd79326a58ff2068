#pragma once
// The folders a desktop program needs, on POSIX: the program's own folder, the user's
// application-data folder and a private temporary folder.
#include <filesystem>
#include <optional>
#include <string_view>

namespace sky {

// Folder of the running executable.
std::filesystem::path ProgramFolder();

// $XDG_DATA_HOME, or ~/.local/share.
std::filesystem::path UserDataFolder();

// $TMPDIR, or /tmp.
std::filesystem::path SystemTempFolder();

// A new folder under SystemTempFolder() that only this user can enter (mode 0700), unique to
// this process: two running copies never share scratch files. Throws when it cannot be made.
std::filesystem::path MakePrivateTempFolder(std::string_view prefix);

// The entry of `folder` whose name equals `name` ignoring ASCII case (an exact match wins),
// as Windows would find it; nothing when there is none.
std::optional<std::filesystem::path> FindCaseInsensitive(const std::filesystem::path& folder,
                                                         std::string_view name);

}  // namespace sky
