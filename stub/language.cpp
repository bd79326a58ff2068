/*
 * Maps language ids to names and the system locale to an id through one pipe-separated table of
 * "NAME = id" entries, and reads texts from the language ini file. LanguageNameFromId matches by
 * digits and SystemLanguageId by the locale's English language name, so both depend on the table's
 * order and spelling.
 */
#include "stub/language.h"

#include <QLocale>
#include <QString>
#include <cstdlib>

#include "common/folders.h"
#include "stub/field_list.h"
#include "stub/profile.h"

namespace stub {
namespace {

// Plain names carry the primary language id, names with a variant the full identifier.
constexpr std::string_view kLanguageTable =
    "|AFRIKAANS = 54|ALBANIAN = 28|ARABIC = 01|BASQUE = 45|BELARUSIAN = 35|BULGARIAN = 02"
    "|CATALAN = 03|CHINESE = 04|CROATIAN = 26|CZECH = 05|DANISH = 06|DUTCH = 19|ENGLISH = 09"
    "|ESTONIAN = 37|FAEROESE = 56|FARSI = 41|FINNISH = 11|FRENCH = 12|GERMAN = 07|GREEK = 08"
    "|HEBREW = 13|HUNGARIAN = 14|ICELANDIC = 15|INDONESIAN = 33|ITALIAN = 16|JAPANESE = 17"
    "|KOREAN = 18|LATVIAN = 38|LITHUANIAN = 39|NORWEGIAN = 20|POLISH = 21|PORTUGUESE = 22"
    "|ROMANIAN = 24|RUSSIAN = 25|SERBIAN = 26|SLOVAK = 27|SLOVENIAN = 36|SPANISH = 10"
    "|SWEDISH = 29|THAI = 30|TURKISH = 31|UKRAINIAN = 34|VIETNAMESE = 42"
    "|CHINESE(SIMPLIFIED) = 2052|CHINESE(TRADITIONAL) = 1028|DUTCH(FLEMISH) = 2067"
    "|DUTCH(STANDARD) = 1043|PORTUGUESE(PORTUGAL) = 2070|PORTUGUESE(BRAZIL) = 1046"
    "|SERBIAN(LATIN) = 2074|SERBIAN(CYRILIC) = 3098|";
constexpr int kEnglish = 9;

std::filesystem::path LanguageIniFile() {
  return sky::ProgramFolder() / "HELP" / "English" / "Orlisk.language.ini";
}

}  // namespace

std::string LanguageNameFromId(int id) {
  // The whole entry is searched for the padded digits, e.g. 7 becomes "07"; the first entry
  // holding them wins, so table order decides.
  const std::string digits = PadLeft(std::to_string(id), 2, '0');
  for (int i = 0, n = FieldCount(kLanguageTable); i < n; ++i) {
    const std::string entry = GetField(kLanguageTable, i);
    const size_t eq = entry.find('=');
    if (entry.find(digits) != std::string::npos) return Trim(entry.substr(0, eq));
  }
  return "";
}

int SystemLanguageId() {
  std::string lang = std::getenv("LANG") ? std::getenv("LANG") : "";
  // Drops encoding and modifier: "de_DE.UTF-8" becomes "de_DE", which QLocale reads as German,
  // matched to "GERMAN = 07" for 7.
  lang = lang.substr(0, lang.find_first_of(".@"));
  const QLocale locale(QString::fromStdString(lang));
  if (lang.empty() || locale.language() == QLocale::C) return kEnglish;
  const std::string name = UpperCase(QLocale::languageToString(locale.language()).toStdString());
  for (int i = 0, n = FieldCount(kLanguageTable); i < n; ++i) {
    const std::string entry = GetField(kLanguageTable, i);
    const size_t eq = entry.find('=');
    if (Trim(entry.substr(0, eq)) == name)
      return int(ToInt64(entry.substr(eq + 1), kEnglish)) & 0x3FF;
  }
  return kEnglish;
}

std::string SystemLanguageName() { return LanguageNameFromId(SystemLanguageId()); }

std::string LangIniString(std::string_view key, std::string_view fallback) {
  std::string value = ReadIniString(LanguageIniFile(), "STRINGS", key, "");
  // "|" alone means empty and "| a |" keeps " a "; an empty result yields the fallback.
  if (value == "|")
    value.clear();
  else if (value.size() >= 2 && value.front() == '|' && value.back() == '|')
    value = value.substr(1, value.size() - 2);
  return value.empty() ? std::string(fallback) : value;
}

std::string LangIniMessage(std::string_view key, std::string_view fallback,
                           std::string_view parameter) {
  return ReplaceAll(LangIniString(key, fallback), "<?>", parameter, false);
}

}  // namespace stub
