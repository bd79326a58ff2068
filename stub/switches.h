#pragma once
// Command-line switches: "/name" or "/name=value", found case-insensitively anywhere in the
// command tail (the first occurrence wins), never inside a double-quoted value.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace stub {

// The tail rebuilt from the program's arguments: "/name=value" whose value holds a blank or
// begins with "/" becomes /name="value"; any other argument with a blank is quoted whole.
std::string BuildCommandTail(const std::vector<std::string>& arguments);
// The process's tail, read by the switch readers below.
void SetCommandTail(std::string tail);
const std::string& CommandTail();

bool HasSwitch(std::string_view name);
// "" when absent; "TRUE" when nothing follows the name; else the value (quoted: up to the
// closing quote; otherwise up to a blank, then up to a "/"), trimmed.
std::string GetSwitch(std::string_view name);
// The value as a 64-bit integer; `fallback` when absent, "TRUE" or no number.
int64_t GetSwitchInt(std::string_view name, int64_t fallback);

// "DVX" in the environment equals the developer access code of the stub's settings file
// ($XDG_DATA_HOME/stub/stub.ini, [Developer] AccessCode; unset: never). Decided once per run.
bool DeveloperMode();

}  // namespace stub
