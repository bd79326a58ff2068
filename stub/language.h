#pragma once
// Language names and ids (Windows' published language identifiers), the system's language and
// the language ini file beside the program.
#include <string>
#include <string_view>

namespace stub {

// The first table entry whose id text holds `id` as two digits at least ("ENGLISH" for 9);
// empty when none.
std::string LanguageNameFromId(int id);
// The primary language of the locale named by LANG (matched by its English name); 9 for C,
// POSIX or an unknown language.
int SystemLanguageId();
std::string SystemLanguageName();

// <program folder>/HELP/English/Orlisk.language.ini, section "STRINGS"; a value between "|"
// keeps its blanks; `fallback` when empty or missing.
std::string LangIniString(std::string_view key, std::string_view fallback);
std::string LangIniMessage(std::string_view key, std::string_view fallback,
                           std::string_view parameter);

}  // namespace stub
