// The toolbox: field lists, key lists, text helpers, switches, language ids, megabytes, ini
// files (read back by Python's configparser, and the reverse), the registry store, the file
// layer's chunking and the log and not-found texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/atomic_file.h"
#include "common/folders.h"
#include "stub/debug_log.h"
#include "stub/extract_folder.h"
#include "stub/field_list.h"
#include "stub/file_ops.h"
#include "stub/language.h"
#include "stub/profile.h"
#include "stub/switches.h"

namespace stub {
namespace {
namespace fs = std::filesystem;

// Each case names the list, the field index read with "x" as fallback, the expected field and the
// expected count. The first character of a list is its separator, so ",3,5," splits on commas.
// Empty fields read back as the fallback ("|a||c|" field 1 gives "x"). A list without a closing
// separator ("|a|b") or an empty list counts 0, and "||" counts 1.
TEST(FieldList, CountsAndFields) {
  struct Case {
    const char* list;
    int n;
    const char* field;
    int count;
  };
  const Case kCases[] = {
      {"|a||c|", 1, "x", 3}, {"|a|b|", 5, "x", 2}, {"|a|b", 0, "x", 0},  {"||", 0, "x", 1},
      {",3,5,", 1, "5", 2},  {"", 0, "x", 0},      {"|a|b|", 0, "a", 2}, {"||JAN|", 1, "JAN", 2},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(FieldCount(c.list), c.count) << c.list;
    EXPECT_EQ(GetField(c.list, c.n, "x"), c.field) << c.list << ' ' << c.n;
  }
}

// SetField pads with empty fields up to the index, so "" with index 2 becomes "|||z|". A value
// that holds the current separator makes the whole list switch to another one ("x|y" turns "|a|b|"
// into "^a^x|y^"). A comma list comes back with '|' separators.
TEST(FieldList, SetFieldAndRepack) {
  struct Case {
    const char* list;
    int n;
    const char* value;
    const char* result;
  };
  const Case kCases[] = {
      {"", 2, "z", "|||z|"},
      {"|a|b|", 1, "x|y", "^a^x|y^"},
      {"|a|b|", 3, "d", "|a|b||d|"},
      {",1,2,", 0, "9", "|9|2|"},
  };
  for (const Case& c : kCases) EXPECT_EQ(SetField(c.list, c.n, c.value), c.result) << c.list;
  // Every candidate separator, and a byte above 0x7F, already occurs in the text, so there is
  // nothing to switch to and RepackList must return it unchanged.
  EXPECT_EQ(RepackList(std::string("|a|^!~@#$&*\xFF|")), std::string("|a|^!~@#$&*\xFF|"));
}

// ListValue finds "key=value" entries case-insensitively. It ignores blanks around the key and a
// trailing '=' in the key asked for. It matches whole keys only, so "xs1" does not hit "s1". An
// entry that is present but empty yields the fourth argument, and a missing entry yields the
// third.
TEST(FieldList, ListValue) {
  struct Case {
    const char* list;
    const char* key;
    const char* value;
  };
  const Case kCases[] = {
      {"| s1 =Hello|", "S1", "Hello"},  {"|s0=Setup|s1=Extract|", "s1=", "Extract"},
      {"|a=|b=2|", "a", "<empty>"},     {"|a=1|", "b", "<default>"},
      {"||", "a", "<default>"},         {"~k=v~", "K", "v"},
      {"|xs1=no|s1=yes|", "s1", "yes"},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(ListValue(c.list, c.key, "<default>", "<empty>"), c.value) << c.list;
}

// The "aaa" case shows that replacements are not scanned again; otherwise the text would never
// stop growing. An empty search text leaves the input unchanged, and ignore_case only widens the
// match, so "AbAb" is untouched when it is false.
TEST(Text, ReplaceAllAndMarkup) {
  struct Case {
    const char* text;
    const char* find;
    const char* with;
    bool ignore_case;
    const char* result;
  };
  const Case kCases[] = {
      {"aaa", "a", "aa", false, "aaaaaa"},
      {"AbAb", "ab", "x", true, "xx"},
      {"AbAb", "ab", "x", false, "AbAb"},
      {"abc", "", "x", false, "abc"},
      {"<DISK_NUM>!", "<DISK_NUM>", "2", false, "2!"},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(ReplaceAll(c.text, c.find, c.with, c.ignore_case), c.result);
  // Both "<p>" and a literal backslash-n become CRLF, and both "<T>" and a literal backslash-t
  // become a tab.
  EXPECT_EQ(ExpandMarkup("a<p>b\\nc<T>d\\te"), "a\r\nb\r\nc\td\te");
}

TEST(Text, Helpers) {
  // With the third argument true, nested pairs are stripped as well ("\"\"a\"\"" gives "a"). Three
  // quotes alone give an empty string.
  EXPECT_EQ(StripEnclosing("\"a\"", '"'), "a");
  EXPECT_EQ(StripEnclosing("\"\"a\"\"", '"', true), "a");
  EXPECT_EQ(StripEnclosing("\"\"\"", '"'), "");
  EXPECT_EQ(TrimAndUnquote("  \"x y\" "), "x y");
  EXPECT_EQ(NumberInBase("ff", 16), 255);
  EXPECT_EQ(HexNumber(" 0x1A"), 26);
  // ToInt64 trims blanks but falls back to its second argument when anything non-numeric follows,
  // as in "12x".
  EXPECT_EQ(ToInt64(" -12 ", 5), -12);
  EXPECT_EQ(ToInt64("12x", 5), 5);
  EXPECT_EQ(BeforeSeparator("a=b", "=", "d"), "a");
  EXPECT_EQ(BeforeSeparator("ab", "=", "d"), "d");
  EXPECT_EQ(AfterSeparator("ab", "="), "ab");
  EXPECT_TRUE(TrimmedEqual(" abc ", "ABC"));
  // The third argument of LastPosition ignores case: 'x' then matches the 'x' at 3, which comes
  // after the 'X' at 1. A needle longer than the text yields npos.
  EXPECT_EQ(LastPosition("aXbxc", "x", true), 3u);
  EXPECT_EQ(LastPosition("aXbxc", "X", false), 1u);
  EXPECT_EQ(LastPosition("ab", "abc", true), std::string::npos);
  EXPECT_EQ(Reverse("abc"), "cba");
}

// Scrambled text carries the "Scrambled=01" prefix. That prefix is why scrambling it again is a
// no-op, and why passing false restores the input.
TEST(Text, ScrambleRoundTrip) {
  for (const char* text : {"", "secret", "a|b=c with blanks"}) {
    const std::string scrambled = ScrambleText(text, true);
    EXPECT_TRUE(scrambled.starts_with("Scrambled=01")) << text;
    EXPECT_EQ(ScrambleText(scrambled, true), scrambled);  // already scrambled
    EXPECT_EQ(ScrambleText(scrambled, false), text);
  }
}

// DOS times store seconds in steps of two, so only an even Unix time can round-trip exactly;
// 1700000000 is even.
TEST(Text, DosDateRoundTrip) {
  const uint32_t dos = DosFromUnixTime(1700000000);
  EXPECT_EQ(UnixTimeFromDos(dos), 1700000000);  // even second
  EXPECT_EQ(DateText(0).size(), 11u);
}

// Each case builds a command tail from the words, installs it, then reads the named switch as text
// and as a number with -1 as fallback. Lookup ignores case and takes the first occurrence
// ("/wait=5" beats "/WAIT=9"). A value ends at the next slash ("/DELAY=10/hide" gives 10). A bare
// switch reads "TRUE" when it follows another switch, and an empty string when it is absent. A
// slash inside a quoted value is never taken as a switch.
TEST(Switches, Table) {
  struct Case {
    std::vector<std::string> args;
    const char* name;
    const char* value;
    int64_t as_int;
  };
  const Case kCases[] = {
      {{"/wait=5", "/WAIT=9"}, "/WAIT=", "5", 5},
      {{"/OriginExe=C:\\Program Files\\setup.exe", "/x"},
       "/OriginExe=",
       "C:\\Program Files\\setup.exe",
       -1},
      {{"/DELAY=10/hide"}, "/DELAY=", "10", 10},
      {{"/x", "/AutoUpdateProg"}, "/AutoUpdateProg", "TRUE", -1},
      {{"/hide", "/x"}, "/hide", "", -1},
      {{"/OriginExe=/home/u/hide/setup"}, "/hide", "", -1},
      {{"/TRANSIENT=/hide"}, "/hide", "", -1},  // joined as a quoted value
      {{"/a=x/hide"}, "/hide", "TRUE", -1},
      {{"/a"}, "/b", "", -1},
  };
  for (const Case& c : kCases) {
    SetCommandTail(BuildCommandTail(c.args));
    EXPECT_EQ(GetSwitch(c.name), c.value) << CommandTail();
    EXPECT_EQ(GetSwitchInt(c.name, -1), c.as_int) << CommandTail();
  }
  // BuildCommandTail quotes a value or a word that holds a blank, and also a value that starts
  // with a slash. That quoting is what keeps "/p=/x" from exposing "/x" as a switch.
  EXPECT_EQ(BuildCommandTail({"/a=b c", "plain", "two words", "/p=/x"}),
            "/a=\"b c\" plain \"two words\" /p=\"/x\"");
}

TEST(Language, NamesFromIds) {
  struct Case {
    int id;
    const char* name;
  };
  // An id with no known language maps to an empty name.
  const Case kCases[] = {{9, "ENGLISH"},  {26, "CROATIAN"},
                         {10, "SPANISH"}, {52, "CHINESE(SIMPLIFIED)"},
                         {99, ""},        {7, "GERMAN"}};
  for (const Case& c : kCases) EXPECT_EQ(LanguageNameFromId(c.id), c.name) << c.id;
}

TEST(Language, SystemLanguageFromLang) {
  struct Case {
    const char* lang;
    const char* name;
  };
  // Encoding and modifier suffixes after the language code are ignored. "C", "POSIX" and an empty
  // LANG all map to ENGLISH.
  const Case kCases[] = {{"C", "ENGLISH"},
                         {"POSIX", "ENGLISH"},
                         {"de_DE.UTF-8", "GERMAN"},
                         {"fr_FR", "FRENCH"},
                         {"es_ES.UTF-8@euro", "SPANISH"},
                         {"", "ENGLISH"}};
  // LANG is saved here and restored or removed afterwards, so the process environment is left as
  // it was for later tests.
  const char* saved = std::getenv("LANG");
  const std::string keep = saved ? saved : "";
  for (const Case& c : kCases) {
    setenv("LANG", c.lang, 1);
    EXPECT_EQ(SystemLanguageName(), c.name) << c.lang;
  }
  saved ? setenv("LANG", keep.c_str(), 1) : unsetenv("LANG");
  // No language file is present, so the lookup falls back to the given default text.
  EXPECT_EQ(LangIniString("RunTimeDir_01", "RunTimeDir(<?>)"), "RunTimeDir(<?>)");  // no file
}

TEST(Megabytes, Decimals) {
  struct Case {
    double bytes;
    const char* text;
  };
  // The number of decimals depends on the size, and a negative count is shown as "0.000".
  const Case kCases[] = {{524288, "0.500"}, {5242880, "5.00"},   {52428800, "50.0"},
                         {-5, "0.000"},     {10485760, "10.00"}, {1048576, "1.00"}};
  for (const Case& c : kCases) EXPECT_EQ(FormatMegabytes(c.bytes), c.text) << c.bytes;
}

// Each test gets its own temporary folder, which is removed in TearDown together with every file
// written there.
class IniFiles : public ::testing::Test {
 protected:
  fs::path folder_ = sky::MakePrivateTempFolder("ini");
  void TearDown() override { fs::remove_all(folder_); }
  // Runs Python's configparser on `script` (file path in sys.argv[1]); its stdout.
  std::string Python(const std::string& script, const fs::path& file) {
    // The script is written to a file in the test folder and run with python3; the file under test
    // is passed as its first argument.
    const fs::path program = folder_ / "check.py";
    std::ofstream(program) << script;
    const std::string command = "/usr/bin/python3 " + program.string() + " " + file.string();
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    for (int c; pipe && (c = fgetc(pipe)) != EOF;) out += char(c);
    // A failed popen skips pclose and yields -1, so the test fails rather than passing with empty
    // output.
    EXPECT_EQ(pipe ? pclose(pipe) : -1, 0);
    return out;
  }
};

TEST_F(IniFiles, ProfileRules) {
  const fs::path file = folder_ / "a.ini";
  // The file uses CRLF line ends, a comment line, blanks around a key and its value, and a blank
  // line between sections.
  std::ofstream(file) << "; comment\r\n[General]\r\n  AutoInform =  1  \r\n\r\n[Other]\r\nx=y\r\n";
  // Section and key names match regardless of case, and the value is returned without its blanks.
  EXPECT_EQ(ReadIniString(file, "general", "AUTOINFORM", "d"), "1");
  EXPECT_EQ(ReadIniInt(file, "General", "AutoInform", 7), 1);
  EXPECT_EQ(ReadIniInt(file, "General", "Missing", 7), 7);
  EXPECT_EQ(ReadIniString(folder_ / "none.ini", "a", "b", "d"), "d");
  ASSERT_TRUE(WriteIniString(file, "GENERAL", "autoinform", "2"));
  ASSERT_TRUE(WriteIniString(file, "General", "New", "v"));
  ASSERT_TRUE(WriteIniInt(file, "Fresh", "n", -3));
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  // The rewritten key keeps the case passed to WriteIniString and loses its blanks. A new key goes
  // to the end of its section, before the blank line. A new section is added after a blank line.
  // The comment and the CRLF endings survive.
  EXPECT_EQ(text,
            "; comment\r\n[General]\r\nautoinform=2\r\nNew=v\r\n\r\n[Other]\r\nx=y\r\n"
            "\r\n[Fresh]\r\nn=-3\r\n");
}

TEST_F(IniFiles, ConfigparserReadsOurs) {
  const fs::path file = folder_ / "ours.ini";
  WriteIniString(file, "OriginalSetup", "ProbeSecondsInterval", "3600");
  WriteIniString(file, "MsgBox", "BtnText", "|&OK|&Cancel|");
  WriteIniString(file, "OriginalSetup", "Stamp", "42");
  // interpolation=None stops configparser from treating '%' as special, and optionxform=str keeps
  // key case. Together they let the values be compared exactly as they were written.
  EXPECT_EQ(Python("import configparser,sys\nc=configparser.ConfigParser(interpolation=None)\n"
                   "c.optionxform=str\nc.read(sys.argv[1])\n"
                   "print(c['OriginalSetup']['ProbeSecondsInterval'],c['OriginalSetup']['Stamp'],"
                   "c['MsgBox']['BtnText'])\n",
                   file),
            "3600 42 |&OK|&Cancel|\n");
}

TEST_F(IniFiles, OursReadConfigparsers) {
  const fs::path file = folder_ / "theirs.ini";
  // configparser writes LF line ends and " = " around each value. The reads below check that both
  // are accepted.
  Python(
      "import configparser,sys\nc=configparser.ConfigParser(interpolation=None)\n"
      "c.optionxform=str\nc['NewSetup']={'VersionNew':'17','NameOfUpdateFile':'up date.exe'}\n"
      "c['General']={'AutoInform':'1'}\nc.write(open(sys.argv[1],'w'))\n",
      file);
  // Only the file name of the Windows-style second argument is used; the file itself is found in
  // folder_.
  const StubSettings settings(folder_, "c:\\x\\theirs.ini");
  EXPECT_EQ(settings.InfoInt("versionnew"), 17);
  EXPECT_EQ(settings.InfoText("NameOfUpdateFile"), "up date.exe");
  EXPECT_TRUE(settings.AutoInform());
  // The ini file has no AutoInformW entry, and the expected result is 360.
  EXPECT_EQ(settings.InfoInt("AutoInformW", "AutoInform"), 360);
  // The record file is named after the settings file, with the extension replaced by ".original".
  EXPECT_EQ(settings.RecordFile(), folder_ / "theirs.original");
  // With no MsgBox entry for it, the key comes back as the capitalised text "Error".
  EXPECT_EQ(settings.MsgBoxText("error"), "Error");
}

TEST_F(IniFiles, TransientSettingsDecide) {
  const fs::path info = folder_ / "u.info";
  WriteIniString(info, "NewSetup", "BackgroundUpdate", "1");
  const StubSettings settings(folder_, "u.info");
  EXPECT_TRUE(settings.InfoYes("BackgroundUpdate"));
  // Fields that are not numbers read back as 255 in TransientList. The 0 in the fourth field
  // overrides the ini file's BackgroundUpdate=1.
  ApplyTransientList("|1|x|x|0|x|x|x|x|");
  EXPECT_FALSE(settings.InfoYes("BackgroundUpdate"));
  EXPECT_EQ(TransientList(), "|1|255|255|0|255|255|255|255|");
  // Every transient field is put back to 255, the value unparsed fields read as, so the override
  // does not carry into later tests.
  ApplyTransientList("|255|255|255|255|255|255|255|255|");
}

TEST_F(IniFiles, RegistryStore) {
  const fs::path root = RegistryRootFile("HKEY_LOCAL_MACHINE");
  fs::create_directories(root.parent_path());
  // The store is an ini file per root key, with the key path as the section. The dword value is
  // given in hex.
  std::ofstream(root) << "[SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion]\n"
                         "RegisteredOwner=  Ada  \nCount=dword:0000000a\n";
  EXPECT_EQ(RegisteredOwnerName(), "Ada");
  EXPECT_EQ(RegisteredOrganizationName(), "");
  // HKLM is accepted for HKEY_LOCAL_MACHINE, the path and value name match regardless of case, and
  // the dword 0x0a reads back as decimal "10".
  EXPECT_EQ(ReadRegString("HKLM\\software\\microsoft\\windows nt\\currentversion", "count", "d"),
            "10");
  EXPECT_EQ(ReadRegString("Software\\None", "x", "d"), "d");
  fs::remove(root);
  // Once the store file is gone, the owner name falls back to the user's name.
  EXPECT_EQ(RegisteredOwnerName(), UserName());
  struct Case {
    const char* text;
    const char* root;
    const char* sub;
  };
  // Text without a known root prefix, like an unknown one such as "HKXX", lands under
  // HKEY_CURRENT_USER. An unknown prefix is dropped from the sub-key, and surrounding blanks are
  // trimmed.
  const Case kCases[] = {{"HKCU\\a\\b", "HKEY_CURRENT_USER", "a\\b"},
                         {"hkey_classes_root\\x", "HKEY_CLASSES_ROOT", "x"},
                         {"HKDD", "HKEY_DYN_DATA", ""},
                         {" Software\\y ", "HKEY_CURRENT_USER", "Software\\y"},
                         {"HKXX\\z", "HKEY_CURRENT_USER", "z"}};
  for (const Case& c : kCases) {
    const RegPath p = SplitRegPath(c.text);
    EXPECT_EQ(p.root, c.root) << c.text;
    EXPECT_EQ(p.sub_key, c.sub) << c.text;
  }
}

TEST(FileLayer, ChunksAndNames) {
  // The chunk is a tenth of the size (1048577 / 10 = 104857). It never drops below 1024 unless the
  // whole size is smaller (500 stays 500), and it never exceeds 1048576.
  EXPECT_EQ(WriteChunkSize(1048577), 104857u);
  EXPECT_EQ(WriteChunkSize(5000), 1024u);
  EXPECT_EQ(WriteChunkSize(500), 500u);
  EXPECT_EQ(WriteChunkSize(100u << 20), 1048576u);
  // With false only the last extension is removed, and with true every extension is removed.
  // Backslashes and slashes both separate folders.
  EXPECT_EQ(BareFileName("c:\\a\\b.tar.gz", false), "b.tar");
  EXPECT_EQ(BareFileName("/a/b.tar.gz", true), "b");
  // The log name gets an "X_" prefix unless the program name already starts with "x_".
  EXPECT_EQ(LogFileNameFor("/opt/x/setup.exe"), fs::path("/opt/x/X_setup.log"));
  EXPECT_EQ(LogFileNameFor("/opt/x/x_agent.exe"), fs::path("/opt/x/x_agent.log"));
  EXPECT_FALSE(EjectCD("/"));
}

TEST(FileLayer, WriteWithProgressAndCancel) {
  const fs::path folder = sky::MakePrivateTempFolder("write");
  const std::string data(1048577, 'x');
  int calls = 0;
  // The progress callback is called once before writing and once after each chunk.
  EXPECT_TRUE(
      WriteFileData(folder / "a", data, 0, false, [&](uint64_t, uint64_t, bool&) { ++calls; }));
  // 1048577 bytes in chunks of 104857 are ten full chunks (1048570 bytes) plus one chunk of 7, so
  // the count is 1 + 11 = 12.
  EXPECT_EQ(calls, 1 + 11);  // before, then ten chunks of 104857 and the rest
  EXPECT_EQ(FileSizeByName(folder / "a"), data.size());
  // Setting cancel after the first chunk stops the write with failure, leaving exactly one chunk
  // on disk.
  EXPECT_FALSE(
      WriteFileData(folder / "b", data, 0, false,
                    [](uint64_t, uint64_t written, bool& cancel) { cancel = written > 0; }));
  EXPECT_EQ(FileSizeByName(folder / "b"), 104857u);
  EXPECT_TRUE(AppendText(folder / "b", "!", DosFromUnixTime(1600000000)));
  EXPECT_EQ(fs::last_write_time(folder / "b").time_since_epoch().count() != 0, true);
  // ReadFileRange takes a byte count then an offset. One byte at offset 104857 is the appended
  // "!". Two bytes there reach past the end of the file, so nothing is returned.
  EXPECT_EQ(ReadFileRange(folder / "b", 1, 104857), "!");
  EXPECT_FALSE(ReadFileRange(folder / "b", 2, 104857));
  sky::WriteFileAtomically(folder / "x.TMP", "1");
  sky::WriteFileAtomically(folder / "keep.txt", "1");
  // The wildcard matches regardless of case, so "*.tmp" removes "x.TMP" but keeps "keep.txt". A
  // pattern that matches nothing reports failure.
  EXPECT_TRUE(DeleteFiles(folder / "*.tmp"));
  EXPECT_FALSE(fs::exists(folder / "x.TMP"));
  EXPECT_TRUE(fs::exists(folder / "keep.txt"));
  EXPECT_FALSE(DeleteFiles(folder / "*.none"));
  EXPECT_TRUE(DeleteTree(folder));
  EXPECT_FALSE(fs::exists(folder));
}

TEST(NotFound, Pages) {
  struct Case {
    const char* page;
    bool not_found;
  };
  // The first two pages get a not-found message instead of the fallback. A 404 outside the title,
  // or plain text, yields the fallback "dflt".
  const Case kCases[] = {{"<html><title>404 Not Found</title>", true},
                         {"<HTML><HEAD><TITLE>Gone</TITLE>", true},
                         {"<TITLE>Fine</TITLE> 404", false},
                         {"plain", false}};
  for (const Case& c : kCases)
    EXPECT_EQ(MakeNotFoundText(nullptr, c.page, "http://h/f", false, "dflt") != "dflt", c.not_found)
        << c.page;
  // With the fourth argument true and IIS in the page, the message mentions MIME-Types.
  EXPECT_NE(MakeNotFoundText(nullptr, "<TITLE>404</TITLE> IIS", "u", true, "d").find("MIME-Types"),
            std::string::npos);
}

}  // namespace
}  // namespace stub
