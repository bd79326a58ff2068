#pragma once
// Settings files with the Windows profile rules (sections and keys without case, values trimmed,
// a write keeps every other line), and the registry as a file-backed store over them.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace stub {

// The value of `key` in `section` of `file`; `fallback` when the file, section or key is missing.
std::string ReadIniString(const std::filesystem::path& file, std::string_view section,
                          std::string_view key, std::string_view fallback);
int64_t ReadIniInt(const std::filesystem::path& file, std::string_view section,
                   std::string_view key, int64_t fallback);
// Sets the key (section and key made when missing); the file is replaced atomically.
bool WriteIniString(const std::filesystem::path& file, std::string_view section,
                    std::string_view key, std::string_view value);
bool WriteIniInt(const std::filesystem::path& file, std::string_view section, std::string_view key,
                 int64_t value);

// Registry roots by their canonical names ("HKEY_CURRENT_USER").
struct RegPath {
  std::string root;
  std::string sub_key;
};
std::string RegRootFromName(std::string_view name);
RegPath SplitRegPath(std::string_view text);
// The store of one root: $XDG_DATA_HOME/stub/registry/<root>.ini, a section per sub-key.
std::filesystem::path RegistryRootFile(std::string_view root);
// A value of the key named by `path_text`; an empty name reads the key's default value ("@").
// "dword:0000000a" reads as "10".
std::string ReadRegString(std::string_view path_text, std::string_view value_name,
                          std::string_view fallback);
std::string WindowsVersionKey();
std::string RegisteredOwnerName();         // default: the login name
std::string RegisteredOrganizationName();  // default: empty

std::string UserName();      // the login name
std::string ComputerName();  // the host name
std::string DomainName();    // the login's domain: none on this platform, empty
// The system's text for the last error (errno).
std::string LastErrorText();

}  // namespace stub
