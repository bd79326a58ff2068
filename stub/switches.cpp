/*
 * Keeps the process's command tail in one static string and finds switches in it by a text scan
 * that skips quoted stretches. BuildCommandTail quotes arguments so that a later GetSwitch cannot
 * stop inside a value that holds a blank or begins with a slash. SetCommandTail has to run before
 * HasSwitch and GetSwitch, which otherwise search an empty tail. DeveloperMode compares an
 * environment variable with a settings value and caches the answer.
 */
#include "stub/switches.h"

#include <cstdlib>

#include "common/folders.h"
#include "stub/field_list.h"
#include "stub/profile.h"

namespace stub {
namespace {

// The tail stays empty until SetCommandTail runs.
std::string& Tail() {
  static std::string tail;
  return tail;
}

// Position of `name` outside double-quoted stretches of `text`; npos when absent.
size_t FindOutsideQuotes(std::string_view text, std::string_view name) {
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    // Each quote toggles the state. In the tail /a="x /b" /b, the /b inside the quotes is skipped
    // and the match lands on the last /b.
    if (text[i] == '"')
      quoted = !quoted;
    else if (!quoted && StartsWithText(text.substr(i), name))
      return i;
  }
  return std::string_view::npos;
}

}  // namespace

std::string BuildCommandTail(const std::vector<std::string>& arguments) {
  std::string tail;
  for (const std::string& argument : arguments) {
    const size_t eq = argument.find('=');
    std::string word = argument;
    if (argument.starts_with('/') && eq != std::string::npos) {
      const std::string value = argument.substr(eq + 1);
      // A value that begins with '/' is quoted as well, because GetSwitch would otherwise cut it
      // at that slash. For example, /dir=/tmp/x becomes /dir="/tmp/x".
      if (value.find(' ') != std::string::npos || value.starts_with('/'))
        word = argument.substr(0, eq + 1) + '"' + value + '"';
    } else if (argument.find(' ') != std::string::npos) {
      word = '"' + argument + '"';
    }
    if (!tail.empty()) tail += ' ';
    tail += word;
  }
  return tail;
}

void SetCommandTail(std::string tail) { Tail() = Trim(tail); }

const std::string& CommandTail() { return Tail(); }

bool HasSwitch(std::string_view name) {
  return FindOutsideQuotes(Tail(), name) != std::string_view::npos;
}

std::string GetSwitch(std::string_view name) {
  const size_t at = FindOutsideQuotes(Tail(), name);
  if (at == std::string_view::npos) return "";
  // rest starts right after the name. For the name "/x=" and the tail "/x=5 /y", rest is "5 /y".
  std::string_view rest = std::string_view(Tail()).substr(at + name.size());
  if (rest.empty()) return "TRUE";
  if (rest.front() == '"') {
    rest.remove_prefix(1);
    return Trim(rest.substr(0, rest.find('"')));
  }
  rest = rest.substr(0, rest.find(' '));
  // An unquoted value ends at the first blank and then at the first slash, so "a/b c" yields "a".
  return Trim(rest.substr(0, rest.find('/')));
}

int64_t GetSwitchInt(std::string_view name, int64_t fallback) {
  const std::string value = GetSwitch(name);
  // A bare flag gives the fallback rather than being parsed as a number.
  return value == "TRUE" ? fallback : ToInt64(value, fallback);
}

bool DeveloperMode() {
  // The lambda runs once, on the first call, so later changes to DVX or to the settings file are
  // not seen.
  static const bool on = [] {
    const char* given = std::getenv("DVX");
    const std::string code =
        ReadIniString(sky::UserDataFolder() / "stub" / "stub.ini", "Developer", "AccessCode", "");
    // An unset DVX or an empty access code never turns the mode on.
    return given && !code.empty() && code == given;
  }();
  return on;
}

}  // namespace stub
