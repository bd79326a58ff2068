/*
 * Keeps the program's settings in the global Settings and moves them to and from two INI files: a
 * small display file (window position, marks, blink rate and the path of the main configuration)
 * and that main configuration file with everything else. LoadDisplaySettings must run first,
 * because it fills ProgramDir, DataDir, g_ini_path and CfgFileName, which LoadSettings,
 * SaveSettings and the path helpers all read. Folder values are turned into absolute POSIX paths
 * ending in '/', and a value beginning with '.' is taken from the program folder. The mail
 * password is kept in the file XORed with a fixed key and written as hex digits.
 */
#include "quillmere/core/settings.h"

#include <filesystem>
#include <fstream>

#include "common/folders.h"
#include "quillmere/core/ini_file.h"
#include "quillmere/core/text_format.h"

namespace qm {

// The one settings object all the functions below read and write.
TSettings Settings;

namespace {
namespace fs = std::filesystem;

// The stored mail password is obfuscated, not protected: anyone with the program can undo it.
// The setting files are written owner-only; that is the real protection.
constexpr uint8_t kMailPwdKey = 0xA5;
// Marks the hex form of the stored password; a value without it, or with any bad digit, is read as
// raw XORed bytes.
constexpr std::string_view kHexPrefix = "x:";

// Empty until LoadDisplaySettings runs; SaveSettings writes to whatever this holds.
std::string g_ini_path;  // the ini LoadDisplaySettings read; SaveSettings writes it back

// Each XORed byte becomes two uppercase hex digits, high nibble first, e.g. the byte 0x3C gives
// "3C", so a 5-character password is stored as the prefix plus 10 digits.
std::string EncodePassword(std::string_view plain) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text(kHexPrefix);
  for (unsigned char c : XorString(plain, kMailPwdKey)) {
    text += kHex[c >> 4];
    text += kHex[c & 15];
  }
  return text;
}

// Reads the hex form, or the older form of raw XORed bytes.
std::string DecodePassword(std::string_view stored) {
  // Only uppercase digits are accepted, as EncodePassword writes them; a lowercase digit makes the
  // whole value fall back to the raw form.
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // The prefix has 2 characters, so an even total size means the digits pair up; an odd size falls
  // back to the raw form.
  if (stored.starts_with(kHexPrefix) && stored.size() % 2 == 0) {
    std::string bytes;
    bool hex = true;
    for (size_t i = kHexPrefix.size(); i < stored.size() && hex; i += 2) {
      int hi = nibble(stored[i]), lo = nibble(stored[i + 1]);
      hex = hi >= 0 && lo >= 0;
      // A byte is appended even when a digit is bad, but those bytes are then discarded because
      // hex is false.
      bytes += char(hi * 16 + lo);
    }
    if (hex) return XorString(bytes, kMailPwdKey);
  }
  // The fallback XORs the whole stored text, prefix included if present.
  return XorString(stored, kMailPwdKey);
}

std::string WithSlash(std::string path) {
  // "a/b" becomes "a/b/" and an empty path becomes "/".
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

// Windows folder text becomes a POSIX path; a value beginning with "." is taken from the
// program folder; the result is absolute.
fs::path ResolveFromProgramDir(std::string value) {
  // Backslashes become slashes before the path is built, so ".\\cat" becomes "./cat".
  for (char& c : value)
    if (c == '\\') c = '/';
  fs::path path = value;
  // Needs ProgramDir already set; with ProgramDir "/opt/q/", "./cat" becomes "/opt/q/cat" after
  // normalization. Other relative values are made absolute against the current working directory.
  if (!value.empty() && value[0] == '.') path = fs::path(Settings.ProgramDir) / value;
  return fs::absolute(path).lexically_normal();
}

std::string ResolveFolder(const std::string& value, const std::string& fallback) {
  // An empty value takes the fallback; the default ".\\" resolves to the program folder itself,
  // with a trailing '/'.
  return WithSlash(ResolveFromProgramDir(value.empty() ? fallback : value).string());
}

// Only the first character is kept; an empty text gives the fallback.
char FirstChar(const std::string& text, char fallback) { return text.empty() ? fallback : text[0]; }

bool CanCreate(const fs::path& path) {
  // Append mode creates a missing file without truncating an existing one; the result is whether
  // the open succeeded.
  std::ofstream out(path, std::ios::app);
  return bool(out);
}

std::string DefaultCCDCode(const std::string& mpc_code) {
  // Codes "260", "261" and "262" give "P", any other code "C"; LoadSettings uses this only as the
  // default CCDCode.
  return (mpc_code == "260" || mpc_code == "261" || mpc_code == "262") ? "P" : "C";
}

}  // namespace

void LoadDisplaySettings(const std::string& ini_path) {
  TSettings& s = Settings;
  s.ProgramDir = WithSlash(sky::ProgramFolder().string());
  fs::path data = sky::UserDataFolder() / "Quillmere";
  std::error_code ec;
  // The error_code overload does not throw; DataDir is set even when the folder could not be
  // created.
  fs::create_directories(data, ec);
  s.DataDir = WithSlash(data.string());

  // An empty argument means DataDir/Quillmere.ini.
  g_ini_path = ini_path.empty() ? s.DataDir + "Quillmere.ini" : ini_path;
  TAIniFile ini(g_ini_path);
  // The default is whatever BlinkFreq already holds.
  s.BlinkFreq = uint8_t(ini.ReadInteger("Settings", "BlinkFreq", s.BlinkFreq));
  s.InvertDisplay = ini.ReadBool("Settings", "InvertDisplay", false);
  for (int k = 0; k <= 4; ++k) {
    // Each Mark value packs two flags: odd means shown, and a quotient of 1 when halved means
    // blinking, which counts only for k 3 and 4. So 3 gives shown and blinking, 2 blinking only,
    // and 4 or more never blink. The defaults are 0 for Mark0 and 1 for the others.
    int64_t mark = ini.ReadInteger("Settings", "Mark" + std::to_string(k), k == 0 ? 0 : 1);
    s.MarkShown[k] = mark % 2 == 1;
    s.MarkBlink[k] = (k >= 3) && mark / 2 == 1;
  }
  s.MarkShown[5] = s.MarkBlink[5] = true;  // known objects: always, not stored
  s.MarkResid = ini.ReadBool("Settings", "MarkResid", false);
  s.ResidScale = int32_t(ini.ReadInteger("Settings", "ResidScale", 30));
  s.VerifyZoom = int32_t(ini.ReadInteger("Settings", "VerifyZoom", 4));
  s.VerifyMode = int32_t(ini.ReadInteger("Settings", "VerifyMode", 0));
  s.ZoomWinZoom = int32_t(ini.ReadInteger("Settings", "ZoomWinZoom", 4));
  s.WinTop = int32_t(ini.ReadInteger("WindowPos", "Top", 20));
  s.WinLeft = int32_t(ini.ReadInteger("WindowPos", "Left", 20));
  s.WinWidth = int32_t(ini.ReadInteger("WindowPos", "Width", 750));
  s.WinHeight = int32_t(ini.ReadInteger("WindowPos", "Height", 500));
  s.WinState = int32_t(ini.ReadInteger("WindowPos", "State", 0));

  std::string cfg = ini.ReadString("CFGFile", "File", "");
  if (cfg.empty()) cfg = s.ProgramDir + "Quillmere.cfg";
  // The configuration path defaults to ProgramDir/Quillmere.cfg and is stored absolute.
  s.CfgFileName = ResolveFromProgramDir(cfg).string();

  int64_t bitmap = ini.ReadInteger("Settings", "Bitmap", 0);
  // Only 8 and 24 are kept; any other value becomes 0.
  s.Bitmap = (bitmap == 8 || bitmap == 24) ? uint8_t(bitmap) : 0;
}

// Needs CfgFileName from LoadDisplaySettings. When the file is missing, the user is warned and the
// file is created; if that fails, the same file name under DataDir is used instead, and FatalError
// is thrown only when that one neither exists nor can be created.
void LoadSettings(UserInterface& ui) {
  TSettings& s = Settings;
  std::error_code ec;
  if (!fs::exists(s.CfgFileName, ec)) {
    ui.ShowMessage(MessageKind::Warning, "Error",
                   s.CfgFileName + " does not exist.\rCreating new file, using default values.");
    if (!CanCreate(s.CfgFileName)) {
      // The program folder may be read-only: keep the configuration with the user's data.
      std::string fallback = s.DataDir + fs::path(s.CfgFileName).filename().string();
      if (!fs::exists(fallback, ec) && !CanCreate(fallback))
        throw FatalError("Can not create " + s.CfgFileName);
      s.CfgFileName = fallback;
    }
  }
  TAIniFile cfg(s.CfgFileName);
  // The casts keep only the low bits, e.g. 300 read through u8 becomes 44.
  auto u8 = [&](const char* section, const char* key, int def) {
    return uint8_t(cfg.ReadInteger(section, key, def));
  };
  auto u16 = [&](const char* section, const char* key, int def) {
    return uint16_t(cfg.ReadInteger(section, key, def));
  };
  auto f32 = [&](const char* section, const char* key, double def) {
    return float(cfg.ReadFloat(section, key, def));
  };
  auto boolean = [&](const char* section, const char* key, bool def) {
    return cfg.ReadBool(section, key, def);
  };
  auto str = [&](const char* section, const char* key, const char* def = "") {
    return cfg.ReadString(section, key, def);
  };

  // The value 99 marks a missing key in the "Setting" section, in which case "Settings" is read;
  // SaveSettings writes it to "Settings".
  s.BkGround = u8("Setting", "BkGround", 99);
  if (s.BkGround == 99) s.BkGround = u8("Settings", "BkGround", 0);
  s.ApertureRadius = u8("Settings", "ApertureRadius", 4);
  s.SigmaLimit = f32("Settings", "SigmaLimit", 4.0);
  s.SearchRadius = f32("Settings", "SearchRadius", 0.75);
  s.MinFWHM = f32("Settings", "MinFWHM", 1.0);
  s.FitRMS = f32("Settings", "FitRMS", 0.25);
  s.PosResidual = f32("Settings", "PosResidual", 1.0);
  s.MagResidual = f32("Settings", "MagResidual", 1.0);
  s.FitOrder = u8("Settings", "FitOrder", 1);
  s.MatchRadius = f32("Settings", "MatchRadius", 2.0);
  s.Distortion = f32("Settings", "Distortion", 0.0);
  s.NoMatch = u16("Settings", "NoMatch", 40);
  s.NoAlign = u16("Settings", "NoAlign", 25);
  s.AlignPixels = u16("Settings", "AlignPixels", 0);
  s.OverscanLeft = u16("Settings", "OverscanLeft", 0);
  s.OverscanRight = u16("Settings", "OverscanRight", 0);
  s.OverscanTop = u16("Settings", "OverscanTop", 0);
  s.OverscanBottom = u16("Settings", "OverscanBottom", 0);
  s.NewFormat = boolean("Settings", "NewFormat", false);
  s.SplitLine = boolean("Settings", "SplitLine", true);
  s.IncludeMag = boolean("Settings", "IncludeMag", true);
  s.ExtraDigitMag = boolean("Settings", "ExtraDigitMag", false);
  s.ExtraDigit = boolean("Settings", "ExtraDigit", false);
  s.Catalog = u8("Settings", "Catalog", 0);
  s.USNOMode = u8("Settings", "USNOMode", 0);
  s.MinMag = f32("Settings", "MinMag", 25.0);
  s.MaxMag = f32("Settings", "MaxMag", 8.0);
  // Only the first character is kept; an empty value gives 'V'.
  s.Color = FirstChar(str("Settings", "Color", "V"), 'V');
  s.PixelWide = f32("Settings", "PixelWide", 0.009);
  s.PixelHigh = f32("Settings", "PixelHigh", 0.009);
  s.FocalLength = f32("Settings", "FocalLength", 2000.0);
  s.VarFocalLen = f32("Settings", "VarFocalLen", 1.0);
  s.PA = f32("Settings", "PA", 0.0);
  s.VarPA = f32("Settings", "VarPA", 10.0);
  s.Pointing = f32("Settings", "Pointing", 5.0);
  s.Saturation = u16("Settings", "Saturation", 60000);
  s.NoFilter = boolean("Settings", "NoFilter", false);
  s.SkipCheck = boolean("Settings", "SkipCheck", false);
  s.SaveWCS = boolean("Settings", "SaveWCS", false);
  s.RADIANS = boolean("Settings", "RADIANS", false);
  s.SplitImages = boolean("Settings", "SplitImages", false);
  // The Given flags record whether the key is present, so an explicit 0 or 1 is told apart from an
  // absent key. SaveSettings leaves these keys as they are in the file.
  s.BZEROGiven = cfg.ValueExists("Settings", "BZERO");
  s.BZERO = s.BZEROGiven ? f32("Settings", "BZERO", 0.0) : 0.0f;
  s.BSCALEGiven = cfg.ValueExists("Settings", "BSCALE");
  s.BSCALE = s.BSCALEGiven ? f32("Settings", "BSCALE", 1.0) : 1.0f;
  s.TimePrecision = f32("Settings", "TimePrecision", 1.0);
  s.TimeOffset = f32("Settings", "TimeOffset", 0.0);
  s.TimeMode = u8("Settings", "TimeMode", 0);
  s.ExpTimeMode = u8("Settings", "ExpTimeMode", 1);
  s.FlipHoriz = boolean("Settings", "FlipHoriz", false);
  s.FlipVert = boolean("Settings", "FlipVert", false);
  // These integer keys are Color0 to Color6, separate from the single-character Color key above.
  const int32_t kColorDefaults[7] = {0x0000FF, 0xC0C0C0, 0xFF0000, 0x00FF00,
                                     0x00FFFF, 0x0000FF, 0xFF00FF};
  for (int k = 0; k < 7; ++k)
    s.Colors[k] = int32_t(cfg.ReadInteger("Settings", "Color" + std::to_string(k), kColorDefaults[k]));
  s.CheckAtStart = boolean("Settings", "CheckAtStart", true);
  s.AskOnClose = boolean("Settings", "AskOnClose", true);

  s.MPCCode = str("ObservingSite", "MPCCode");
  // A missing code, or any code not exactly 3 characters long, becomes "XXX".
  if (s.MPCCode.size() != 3) s.MPCCode = "XXX";
  s.Longitude = f32("ObservingSite", "Longitude", 0.0);
  s.Latitude = f32("ObservingSite", "Latitude", 0.0);
  s.Height = f32("ObservingSite", "Height", 0.0);
  s.IncludeContact = boolean("ObservingSite", "IncludeContact", false);
  s.Contact1 = str("ObservingSite", "Contact1");
  s.Contact2 = str("ObservingSite", "Contact2");
  s.eMail = str("ObservingSite", "eMail");
  s.Observer = str("ObservingSite", "Observer");
  s.Measurer = str("ObservingSite", "Measurer");
  s.Telescope = str("ObservingSite", "Telescope");
  s.TelescopeID = FirstChar(str("ObservingSite", "TelescopeID", " "), ' ');
  // Reads MPCCode above, so the default CCDCode follows the observatory code.
  s.CCDCode = FirstChar(str("ObservingSite", "CCDCode", DefaultCCDCode(s.MPCCode).c_str()), 'C');
  s.DeltaT = f32("Ephemeris", "DeltaT", 65.0);

  // The default ".\\" resolves to the program folder.
  s.CCDDir = ResolveFolder(str("Paths", "CCDDir", ".\\"), ".\\");
  s.StarCat = ResolveFolder(str("Paths", "StarCat", ".\\"), ".\\");
  s.MPCOrbDir = ResolveFolder(str("Paths", "MPCOrbDir", ".\\"), ".\\");
  s.OutDir = ResolveFolder(str("Paths", "OutDir", ".\\"), ".\\");
  // ImageDir and ExportDir are not read from the file; both start at CCDDir.
  s.ImageDir = s.ExportDir = s.CCDDir;
  // The catalog folders default to StarCat, which must therefore be resolved first.
  s.USNOA2Dir = ResolveFolder(str("Catalogs", "USNOA2Dir", s.StarCat.c_str()), s.StarCat);
  s.USNOB1Dir = ResolveFolder(str("Catalogs", "USNOB1Dir", s.StarCat.c_str()), s.StarCat);
  s.UCAC2Dir = ResolveFolder(str("Catalogs", "UCAC2Dir", s.StarCat.c_str()), s.StarCat);
  s.UCAC3Dir = ResolveFolder(str("Catalogs", "UCAC3Dir", s.StarCat.c_str()), s.StarCat);
  s.CMC14Dir = ResolveFolder(str("Catalogs", "CMC14Dir", s.StarCat.c_str()), s.StarCat);
  s.USNOB1Mode = u8("Catalogs", "USNOB1Mode", 0);
  s.UCAC3Mode = u8("Catalogs", "UCAC3Mode", 0);
  s.CMC14Mode = u8("Catalogs", "CMC14Mode", 0);

  s.MailAdr = str("Internet", "MailAdr");
  s.MailServer = str("Internet", "MailServer");
  s.MailLogin = str("Internet", "MailLogin");
  std::string stored_pwd = str("Internet", "MailPwd");
  // MailPwd holds the encoded form; when it is empty, the older plain MailPassword key is read,
  // kept in memory and removed from the file at once.
  if (!stored_pwd.empty()) {
    s.MailPwd = DecodePassword(stored_pwd);
  } else {
    s.MailPwd = str("Internet", "MailPassword");
    if (!s.MailPwd.empty()) {  // the older plain key: drop it, the next save obfuscates it
      cfg.DeleteKey("Internet", "MailPassword");
      cfg.UpdateFile();
    }
  }
  for (int k = 0; k < 5; ++k) s.CCAdress[k] = str("Internet", ("CCAdress" + std::to_string(k + 1)).c_str());
  s.MailPort = int32_t(cfg.ReadInteger("Internet", "MailPort", 25));
  s.ProxyServer = str("Internet", "ProxyServer");
  s.ProxyPort = int32_t(cfg.ReadInteger("Internet", "ProxyPort", 80));
  s.VizierMax = int32_t(cfg.ReadInteger("Internet", "VizierMax", 9999));
  // A default-built TSettings supplies the defaults for the server strings.
  TSettings defaults;
  s.VizierServer = str("Internet", "VizierServer", defaults.VizierServer.c_str());
  s.VizierPath = str("Internet", "VizierPath", defaults.VizierPath.c_str());
  s.MPCAdr = str("Internet", "MPCAdr", defaults.MPCAdr.c_str());
  s.MPCServer = str("Internet", "MPCServer", defaults.MPCServer.c_str());
  s.MPCOrbPath = str("Internet", "MPCOrbPath", defaults.MPCOrbPath.c_str());
  s.MPCOrbFile = str("Internet", "MPCOrbFile", defaults.MPCOrbFile.c_str());
  s.MPCLogin = str("Internet", "MPCLogin");
  s.MPCPassword = str("Internet", "MPCPassword");
  s.CMTOrbFile = str("Internet", "CMTOrbFile", defaults.CMTOrbFile.c_str());
  s.DLYOrbFile = str("Internet", "DLYOrbFile", defaults.DLYOrbFile.c_str());
  s.NEAOrbFile = str("Internet", "NEAOrbFile", defaults.NEAOrbFile.c_str());
  s.DSTOrbFile = str("Internet", "DSTOrbFile", defaults.DSTOrbFile.c_str());
  s.UNUOrbFile = str("Internet", "UNUOrbFile", defaults.UNUOrbFile.c_str());

  std::string version = str("Program", "Version", GetVersionString().c_str());
  // When the stored version does not begin with "4.2" and MPCOrbFile is MPCORB.DAT in any case, it
  // is switched to MPCORB.ZIP; a file without Version counts as the running version.
  if (version.substr(0, 3) != "4.2" && UpperCaseStr(s.MPCOrbFile) == "MPCORB.DAT")
    s.MPCOrbFile = "MPCORB.ZIP";
}

// The display file is always written and flushed first; display_only stops before the main
// configuration is touched.
void SaveSettings(bool display_only, UserInterface& ui) {
  BusyCursor busy(ui);
  const TSettings& s = Settings;
  TAIniFile ini(g_ini_path);
  // The configuration path is stored absolute, so the next LoadDisplaySettings finds it from any
  // working directory.
  ini.WriteString("CFGFile", "File", fs::absolute(s.CfgFileName).lexically_normal().string());
  ini.WriteInteger("Settings", "BlinkFreq", s.BlinkFreq);
  ini.WriteBool("Settings", "InvertDisplay", s.InvertDisplay);
  for (int k = 0; k <= 4; ++k)
    ini.WriteInteger("Settings", "Mark" + std::to_string(k),
                     (s.MarkShown[k] ? 1 : 0) + (k >= 3 && s.MarkBlink[k] ? 2 : 0));
  ini.WriteBool("Settings", "MarkResid", s.MarkResid);
  ini.WriteInteger("Settings", "ResidScale", s.ResidScale);
  ini.WriteInteger("Settings", "VerifyZoom", s.VerifyZoom);
  ini.WriteInteger("Settings", "VerifyMode", s.VerifyMode);
  ini.WriteInteger("Settings", "ZoomWinZoom", s.ZoomWinZoom);
  ini.WriteInteger("WindowPos", "Top", s.WinTop);
  ini.WriteInteger("WindowPos", "Left", s.WinLeft);
  ini.WriteInteger("WindowPos", "Width", s.WinWidth);
  ini.WriteInteger("WindowPos", "Height", s.WinHeight);
  ini.WriteInteger("WindowPos", "State", s.WinState);
  ini.WriteString("Program", "Version", GetVersionString());
  ini.UpdateFile();
  if (display_only) return;

  TAIniFile cfg(s.CfgFileName);
  // f always writes to the Settings section, taking the number of decimals for WriteFloatPrec;
  // floats in other sections call cfg directly.
  auto f = [&](const char* key, int decimals, float value) {
    cfg.WriteFloatPrec("Settings", key, decimals, value);
  };
  auto i = [&](const char* section, const char* key, int64_t value) {
    cfg.WriteInteger(section, key, value);
  };
  auto b = [&](const char* section, const char* key, bool value) {
    cfg.WriteBool(section, key, value);
  };
  auto str = [&](const char* section, const char* key, const std::string& value) {
    cfg.WriteString(section, key, value);
  };
  i("Settings", "ApertureRadius", s.ApertureRadius);
  f("SigmaLimit", 1, s.SigmaLimit);
  f("SearchRadius", 2, s.SearchRadius);
  f("MinFWHM", 2, s.MinFWHM);
  f("FitRMS", 2, s.FitRMS);
  f("PosResidual", 2, s.PosResidual);
  f("MagResidual", 2, s.MagResidual);
  i("Settings", "BkGround", s.BkGround);
  i("Settings", "FitOrder", s.FitOrder);
  f("MatchRadius", 2, s.MatchRadius);
  f("Distortion", 2, s.Distortion);
  i("Settings", "NoMatch", s.NoMatch);
  i("Settings", "NoAlign", s.NoAlign);
  i("Settings", "AlignPixels", s.AlignPixels);
  b("Settings", "SplitLine", s.SplitLine);
  b("Settings", "IncludeMag", s.IncludeMag);
  b("Settings", "ExtraDigitMag", s.ExtraDigitMag);
  b("Settings", "ExtraDigit", s.ExtraDigit);
  i("Settings", "Catalog", s.Catalog);
  i("Settings", "USNOMode", s.USNOMode);  // always written, so turning it off sticks
  f("MinMag", 1, s.MinMag);
  f("MaxMag", 1, s.MaxMag);
  str("Settings", "Color", std::string(1, s.Color));
  f("PixelWide", 4, s.PixelWide);
  f("PixelHigh", 4, s.PixelHigh);
  f("FocalLength", 1, s.FocalLength);
  f("VarFocalLen", 1, s.VarFocalLen);
  f("PA", 1, s.PA);
  f("VarPA", 1, s.VarPA);
  f("Pointing", 1, s.Pointing);
  i("Settings", "Saturation", s.Saturation);
  b("Settings", "NoFilter", s.NoFilter);
  b("Settings", "SkipCheck", s.SkipCheck);
  b("Settings", "SaveWCS", s.SaveWCS);
  f("TimePrecision", 2, s.TimePrecision);
  f("TimeOffset", 2, s.TimeOffset);
  i("Settings", "TimeMode", s.TimeMode);
  i("Settings", "ExpTimeMode", s.ExpTimeMode);
  b("Settings", "FlipHoriz", s.FlipHoriz);
  b("Settings", "FlipVert", s.FlipVert);
  for (int k = 0; k < 7; ++k) i("Settings", ("Color" + std::to_string(k)).c_str(), s.Colors[k]);
  b("Settings", "CheckAtStart", s.CheckAtStart);
  b("Settings", "AskOnClose", s.AskOnClose);

  // Each folder is resolved again with itself as the fallback, so it is stored absolute,
  // normalized and with a trailing '/'.
  auto folder = [](const std::string& path) { return ResolveFolder(path, path); };
  str("Catalogs", "USNOA2Dir", folder(s.USNOA2Dir));
  str("Catalogs", "USNOB1Dir", folder(s.USNOB1Dir));
  str("Catalogs", "UCAC2Dir", folder(s.UCAC2Dir));
  str("Catalogs", "UCAC3Dir", folder(s.UCAC3Dir));
  str("Catalogs", "CMC14Dir", folder(s.CMC14Dir));
  i("Catalogs", "USNOB1Mode", s.USNOB1Mode);
  i("Catalogs", "UCAC3Mode", s.UCAC3Mode);
  i("Catalogs", "CMC14Mode", s.CMC14Mode);

  str("ObservingSite", "MPCCode", s.MPCCode);
  cfg.WriteFloatPrec("ObservingSite", "Longitude", 4, s.Longitude);
  cfg.WriteFloatPrec("ObservingSite", "Latitude", 4, s.Latitude);
  cfg.WriteFloatPrec("ObservingSite", "Height", 1, s.Height);
  b("ObservingSite", "IncludeContact", s.IncludeContact);
  str("ObservingSite", "Contact1", s.Contact1);
  str("ObservingSite", "Contact2", s.Contact2);
  str("ObservingSite", "eMail", s.eMail);
  str("ObservingSite", "Observer", s.Observer);
  str("ObservingSite", "Measurer", s.Measurer);
  str("ObservingSite", "Telescope", s.Telescope);
  str("ObservingSite", "TelescopeID", std::string(1, s.TelescopeID));
  str("ObservingSite", "CCDCode", std::string(1, s.CCDCode));
  cfg.WriteFloatPrec("Ephemeris", "DeltaT", 1, s.DeltaT);

  // StarCat, ImageDir and ExportDir are not written here.
  str("Paths", "CCDDir", folder(s.CCDDir));
  str("Paths", "MPCOrbDir", folder(s.MPCOrbDir));
  str("Paths", "OutDir", folder(s.OutDir));

  str("Internet", "MailAdr", s.MailAdr);
  str("Internet", "MailServer", s.MailServer);
  str("Internet", "MailLogin", s.MailLogin);
  // An empty password is stored empty; any other is encoded into the hex form DecodePassword
  // reads.
  str("Internet", "MailPwd", s.MailPwd.empty() ? "" : EncodePassword(s.MailPwd));
  for (int k = 0; k < 5; ++k) str("Internet", ("CCAdress" + std::to_string(k + 1)).c_str(), s.CCAdress[k]);
  i("Internet", "MailPort", s.MailPort);
  str("Internet", "ProxyServer", s.ProxyServer);
  i("Internet", "ProxyPort", s.ProxyPort);
  i("Internet", "VizierMax", s.VizierMax);
  str("Internet", "VizierServer", s.VizierServer);
  str("Internet", "VizierPath", s.VizierPath);
  str("Internet", "MPCAdr", s.MPCAdr);
  str("Internet", "MPCServer", s.MPCServer);
  str("Internet", "MPCOrbPath", s.MPCOrbPath);
  str("Internet", "MPCOrbFile", s.MPCOrbFile);
  str("Internet", "MPCLogin", s.MPCLogin);
  str("Internet", "MPCPassword", s.MPCPassword);
  str("Internet", "CMTOrbFile", s.CMTOrbFile);
  str("Internet", "DLYOrbFile", s.DLYOrbFile);
  str("Internet", "NEAOrbFile", s.NEAOrbFile);
  str("Internet", "DSTOrbFile", s.DSTOrbFile);
  str("Internet", "UNUOrbFile", s.UNUOrbFile);
  // The running version goes into both files.
  str("Program", "Version", GetVersionString());
  // Nothing reaches the configuration file until this call.
  cfg.UpdateFile();
}

}  // namespace qm
