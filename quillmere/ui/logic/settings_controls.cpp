/*
 * Moves settings between TSettings and the settings dialog's controls, which are kept as text by
 * key. InitControls formats each setting into its control's text, and Set filters typed text by
 * the rules in kControls. ApplyControls parses and range-checks the controls in the dialog's order
 * into a copy of the global Settings. The first failure returns that control's key and leaves
 * Settings unchanged. On success the copy replaces Settings, the log and report file names are
 * refreshed, and the user may be asked to save. Two server list files supply the names shown in
 * the server lists and the fields copied into the settings.
 */
#include "quillmere/ui/logic/settings_controls.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "common/folders.h"
#include "quillmere/core/globals.h"
#include "quillmere/core/log_file.h"
#include "quillmere/core/text_format.h"
#include "quillmere/reduction/reduction_state.h"
#include "quillmere/reduction/report.h"

namespace qm {
namespace {

// What a control accepts as the user types: an edit's length limit and upper case, or the
// values a check box, radio group, list or colour box can hold.
enum class Kind { Edit, Choice, Number };
// One entry per control key. `page` indexes kSettingsPages.
struct ControlEntry {
  std::string_view key;
  int page;
  Kind kind = Kind::Edit;
  std::string_view choices = {};  // Choice: the one-character values it holds
  size_t max_length = 0;          // Edit: 0 for no limit
  bool upper = false;
};

// Check boxes hold "0" or "1".
constexpr std::string_view kCheck = "01";
// Set rejects a key missing from this table. An entry with only a key and a page is an edit with
// no length limit.
constexpr ControlEntry kControls[] = {
    {"MPCCode", 0, Kind::Edit, {}, 4, true},
    {"Longitude", 0, Kind::Edit, {}, 8},
    {"East", 0, Kind::Choice, kCheck},
    {"Latitude", 0, Kind::Edit, {}, 7},
    {"South", 0, Kind::Choice, kCheck},
    {"Height", 0, Kind::Edit, {}, 6},
    {"Contact1", 0},
    {"Contact2", 0},
    {"eMail", 0},
    {"Observer", 0, Kind::Edit, {}, 75},
    {"Measurer", 0, Kind::Edit, {}, 75},
    {"Telescope", 0, Kind::Edit, {}, 75},
    {"TelescopeID", 0, Kind::Edit, {}, 1, true},
    {"IncludeContact", 0, Kind::Choice, kCheck},
    {"FocalLength", 1},
    {"VarFocalLen", 1},
    {"PA", 1},
    {"VarPA", 1},
    {"Pointing", 1},
    {"FlipHoriz", 1, Kind::Choice, kCheck},
    {"FlipVert", 1, Kind::Choice, kCheck},
    {"SaveWCS", 1, Kind::Choice, kCheck},
    {"PixelWide", 1},
    {"PixelHigh", 1},
    {"Saturation", 1},
    {"ExpTimeMode", 1, Kind::Choice, "012"},
    {"TimeMode", 1, Kind::Choice, "012"},
    {"TimeOffset", 1},
    {"TimePrecision", 1},
    {"SkipCheck", 1, Kind::Choice, kCheck},
    {"Color", 1, Kind::Choice, "RVB"},
    {"NoFilter", 1, Kind::Choice, kCheck},
    {"Catalog", 2, Kind::Choice, "0123456"},
    {"MaxMag", 2},
    {"MinMag", 2},
    {"ApertureRadius", 2},
    {"SigmaLimit", 2},
    {"FitRMS", 2},
    {"MinFWHM", 2},
    {"SearchRadius", 2},
    {"BkGround", 2, Kind::Choice, kCheck},
    {"NoMatch", 2},
    {"MatchRadius", 2},
    {"Distortion", 2},
    {"NoAlign", 2},
    {"AlignPixels", 2},
    {"PosResidual", 2},
    {"MagResidual", 2},
    {"IncludeMag", 2, Kind::Choice, kCheck},
    {"ExtraDigit", 2, Kind::Choice, kCheck},
    {"ExtraDigitMag", 2, Kind::Choice, kCheck},
    {"FitOrder", 2, Kind::Choice, "12345678"},
    {"CCDDir", 3},
    {"MPCOrbDir", 3},
    {"OutDir", 3},
    {"CheckAtStart", 3, Kind::Choice, kCheck},
    {"Color0", 3, Kind::Number},
    {"Color1", 3, Kind::Number},
    {"Color2", 3, Kind::Number},
    {"Color3", 3, Kind::Number},
    {"Color4", 3, Kind::Number},
    {"Color5", 3, Kind::Number},
    {"Color6", 3, Kind::Number},
    {"USNOA2Dir", 4},
    {"USNOB1Dir", 4},
    {"UCAC2Dir", 4},
    {"UCAC3Dir", 4},
    {"CMC14Dir", 4},
    {"USNOB1Mode", 4, Kind::Choice, kCheck},
    {"UCAC3Mode", 4, Kind::Choice, kCheck},
    {"CMC14Mode", 4, Kind::Choice, kCheck},
    {"MailAdr", 5},
    {"MailServer", 5},
    {"MailPort", 5},
    {"MailLogin", 5},
    {"MailPwd", 5},
    {"CCAdress1", 5},
    {"CCAdress2", 5},
    {"CCAdress3", 5},
    {"CCAdress4", 5},
    {"CCAdress5", 5},
    {"ProxyServer", 5},
    {"ProxyPort", 5},
    {"MPCServerName", 5},
    {"VizierServerName", 5},
};

// A linear search returns the first entry with the key, or nullptr for an unknown key.
const ControlEntry* FindControl(std::string_view key) {
  for (const ControlEntry& control : kControls)
    if (control.key == key) return &control;
  return nullptr;
}

// Catalogue id -> list position; the inverse is searched.
constexpr int kCatalogListIndex[] = {0, 1, 2, 3, 5, 6, 4};
// These ids trigger the warning, in ApplyControls, that the catalogue has no B magnitudes.
constexpr int kUcac2Id = 3, kCmc14Id = 5;

std::string Fixed(double value, int decimals) { return FloatToStrFix(0, decimals, false, value); }
std::string Flag(bool value) { return value ? "1" : "0"; }

// A '/' is added only to a non-empty path that lacks one, so "a/" stays as it is.
std::string WithSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Only upper-case letters count. The MPCCode edit upper-cases its text in Set.
bool IsLetterOrDigit(char c) { return IsDigit(c) || (c >= 'A' && c <= 'Z'); }

bool StationCodeAccepted(const std::string& code, bool new_format) {
  // "XXX" and "XXXX" are accepted in either format. Otherwise a code is three characters, a letter
  // or digit then two digits (e.g. "A12"), or, in the new format only, two letters or digits then
  // two digits (e.g. "AB12").
  if (code == "XXX" || code == "XXXX") return true;
  if (new_format && code.size() == 4)
    return IsLetterOrDigit(code[0]) && IsLetterOrDigit(code[1]) && IsDigit(code[2]) &&
           IsDigit(code[3]);
  return code.size() == 3 && IsLetterOrDigit(code[0]) && IsDigit(code[1]) && IsDigit(code[2]);
}

// Thrown at the first failed check and caught in ApplyControls, which returns this key.
struct CheckFailed {
  std::string key;
};

// Checks the controls in the dialog's order into a copy of the settings, noting changes.
class Apply {
 public:
  Apply(const SettingsControls& controls, TSettings& s) : c_(controls), s_(s) {}

  void Fail(std::string_view key) const { throw CheckFailed{std::string(key)}; }
  const std::string& Text(std::string_view key) const { return c_.Get(key); }
  // Only the exact text "1" counts as checked; empty or any other text is unchecked.
  bool Checked(std::string_view key) const { return Text(key) == "1"; }

  // The tolerant parser: a parse error fails like a range error.
  double Number(std::string_view key, bool decimals, bool sign) const {
    // With `decimals` the float parser is used, and otherwise the integer parser. Either parse
    // failing fails the key.
    if (decimals) {
      ParsedFloat p = StrToFloatFlag(Text(key), true, sign);
      if (!p.ok()) Fail(key);
      return p.value;
    }
    ParsedInt p = StrToIntFlag(Text(key), sign);
    if (!p.ok()) Fail(key);
    return double(p.value);
  }
  // A number that must satisfy `accepted`.
  template <class Accepted>
  double Checked(std::string_view key, bool decimals, bool sign, Accepted accepted) const {
    double v = Number(key, decimals, sign);
    if (!accepted(v)) Fail(key);
    return v;
  }

  void Store(float& field, double value) {
    // The tolerance keeps a value that only went through the dialog's rounding from counting as a
    // change. For example, 12.34567 shown as "12.3457" differs by about 0.00003, so nothing is
    // marked changed, yet the field takes the new value.
    if (std::fabs(double(field) - value) > 0.0001) changed = true;
    field = float(value);
  }
  template <class T, class V>
  void Store(T& field, V value) {
    // The comparison is made after conversion to the field's type.
    if (field != T(value)) changed = true;
    field = T(value);
  }

  // `changed` notes any stored field that differs. ApplyControls narrows `colors_changed` to the
  // seven colours.
  bool changed = false;
  bool colors_changed = false;

 private:
  const SettingsControls& c_;
  TSettings& s_;
};

}  // namespace

std::string_view SettingsPageOf(std::string_view key) {
  const ControlEntry* control = FindControl(key);
  // An unknown key gives an empty view.
  return control ? kSettingsPages[control->page] : std::string_view();
}

int CatalogIdToListIndex(int id) {
  // The top bit is dropped before lookup, so 0x83 maps like 3. Ids 7 to 127 throw. For example, id
  // 4 gives list position 5 and id 6 gives 4.
  id &= 0x7F;
  if (id < 0 || id >= int(std::size(kCatalogListIndex)))
    throw std::runtime_error("GetCatalogIndex: Unhandeled Catalog");
  return kCatalogListIndex[id];
}

int ListIndexToCatalogId(int index) {
  // This is the inverse search of the table: for example, position 4 gives id 6.
  for (int id = 0; id < int(std::size(kCatalogListIndex)); ++id)
    if (kCatalogListIndex[id] == index) return id;
  throw std::runtime_error("GetCatalogIndex: Unhandeled Catalog");
}

std::vector<std::string> ServerList::Names() const {
  std::vector<std::string> names;
  for (const std::string& line : lines) {
    // The name is the trimmed text before the first ';'. Lines without ';' and empty names are
    // skipped.
    size_t semicolon = line.find(';');
    if (semicolon == std::string::npos) continue;  // no ";": an empty name
    std::string name = TrimBoth(line.substr(0, semicolon));
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

std::vector<std::string> ServerList::FieldsOf(std::string_view name) const {
  if (name.empty()) return {};
  for (const std::string& line : lines) {
    size_t semicolon = line.find(';');
    if (semicolon == std::string::npos || TrimBoth(line.substr(0, semicolon)) != name) continue;
    // A field whose ";" is missing is empty; the last takes what is left.
    std::string rest = line.substr(semicolon + 1);
    std::vector<std::string> fields;
    // Exactly field_count fields come back, and they are not trimmed. For example, with 4 fields,
    // "Srv; a;b" gives " a", "", "", "b": once no ';' is left, the middle fields are empty and the
    // remainder goes to the last.
    for (int k = 0; k + 1 < field_count; ++k) {
      size_t end = rest.find(';');
      if (end == std::string::npos) {
        fields.emplace_back();
        continue;
      }
      fields.push_back(rest.substr(0, end));
      rest.erase(0, end + 1);
    }
    fields.push_back(rest);
    return fields;
  }
  return {};
}

ServerLists LoadServerLists(const std::string& folder, UserInterface& ui) {
  ServerLists lists;
  lists.mpc_orb = {"MPCOrbServers.dat", 4};
  lists.vizier = {"VizierServers.dat", 2};
  std::string missing;
  for (ServerList* list : {&lists.mpc_orb, &lists.vizier}) {
    // When a file is not found or will not open, its list is marked missing. The missing paths are
    // joined with "\r" into one warning after both lists.
    auto path = sky::FindCaseInsensitive(folder, list->file_name);
    std::ifstream in;
    if (path) in.open(*path, std::ios::binary);
    if (!in.is_open()) {
      list->missing = true;
      missing += (missing.empty() ? "" : "\r") + (std::filesystem::path(folder) / list->file_name).string();
      continue;
    }
    for (std::string line; std::getline(in, line);) {
      // Lines are read in binary mode, so the '\r' of a CRLF ending is removed here.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      list->lines.push_back(line);
    }
  }
  if (!missing.empty())
    ui.ShowMessage(MessageKind::Warning, "Warning",
                   "Server list not found, the list stays empty:\r" + missing);
  return lists;
}

void SettingsControls::Set(std::string_view key, std::string_view value) {
  const ControlEntry* control = FindControl(key);
  if (!control) throw std::invalid_argument("no control shows the setting " + std::string(key));
  std::string v(value);
  // The text is stored only when accepted. An edit is upper-cased when required and then cut to
  // its limit, so "ab123" in MPCCode becomes "AB12". A choice must be exactly one of its
  // characters, and a number must parse as an integer.
  switch (control->kind) {
    case Kind::Edit:
      if (control->upper) v = UpperCaseStr(v);
      if (control->max_length && v.size() > control->max_length) v.resize(control->max_length);
      break;
    case Kind::Choice:
      if (v.size() != 1 || control->choices.find(v[0]) == std::string_view::npos)
        throw std::invalid_argument(std::string(key) + " holds one of \"" +
                                    std::string(control->choices) + "\"");
      break;
    case Kind::Number:
      if (!StrToIntFlag(v, false).ok()) throw std::invalid_argument(std::string(key) + " holds a number");
      break;
  }
  text[std::string(key)] = v;
}

const std::string& SettingsControls::Get(std::string_view key) const {
  // An unknown key gets a reference to a static empty string, which stays valid.
  static const std::string kEmpty;
  auto it = text.find(key);
  return it == text.end() ? kEmpty : it->second;
}

SettingsControls InitControls(const TSettings& s, const ServerLists& servers) {
  SettingsControls c;
  auto& t = c.text;
  t["MPCCode"] = s.MPCCode;
  // The control shows the magnitude with a separate East flag. For example, -12.5 shows "12.5000"
  // with East "1", and ApplyControls negates the value back when East is checked.
  t["Longitude"] = Fixed(std::fabs(s.Longitude), 4);
  t["East"] = Flag(s.Longitude < 0);
  t["Latitude"] = Fixed(std::fabs(s.Latitude), 4);
  t["South"] = Flag(s.Latitude < 0);
  t["Height"] = Fixed(s.Height, 1);
  t["Contact1"] = s.Contact1;
  t["Contact2"] = s.Contact2;
  t["eMail"] = s.eMail;
  t["Observer"] = s.Observer;
  t["Measurer"] = s.Measurer;
  t["Telescope"] = s.Telescope;
  t["TelescopeID"] = std::string(1, s.TelescopeID);
  t["IncludeContact"] = Flag(s.IncludeContact);

  t["FocalLength"] = Fixed(s.FocalLength, 1);
  t["VarFocalLen"] = Fixed(s.VarFocalLen, 1);
  t["PA"] = Fixed(s.PA, 1);
  t["VarPA"] = Fixed(s.VarPA, 1);
  t["Pointing"] = Fixed(s.Pointing, 1);
  t["FlipHoriz"] = Flag(s.FlipHoriz);
  t["FlipVert"] = Flag(s.FlipVert);
  t["SaveWCS"] = Flag(s.SaveWCS);
  // Pixel sizes are shown times 1000, and ApplyControls divides by 1000 again. For example, 0.009
  // shows "9.0".
  t["PixelWide"] = Fixed(s.PixelWide * 1000.0, 1);
  t["PixelHigh"] = Fixed(s.PixelHigh * 1000.0, 1);
  t["Saturation"] = std::to_string(s.Saturation);
  // Modes above 2 are shown as 2, the last choice of "012".
  t["ExpTimeMode"] = std::to_string(std::min<int>(s.ExpTimeMode, 2));
  t["TimeMode"] = std::to_string(std::min<int>(s.TimeMode, 2));
  t["TimeOffset"] = Fixed(s.TimeOffset, 2);
  t["TimePrecision"] = Fixed(s.TimePrecision, 2);
  t["SkipCheck"] = Flag(s.SkipCheck);
  // Any colour other than 'R' or 'B' is shown as 'V'.
  t["Color"] = std::string(1, s.Color == 'R' || s.Color == 'B' ? s.Color : 'V');
  t["NoFilter"] = Flag(s.NoFilter);

  // The control holds the list position, not the catalogue id.
  t["Catalog"] = std::to_string(CatalogIdToListIndex(s.Catalog));
  t["MaxMag"] = Fixed(s.MaxMag, 1);
  t["MinMag"] = Fixed(s.MinMag, 1);
  t["ApertureRadius"] = std::to_string(s.ApertureRadius);
  t["SigmaLimit"] = Fixed(s.SigmaLimit, 1);
  t["FitRMS"] = Fixed(s.FitRMS, 2);
  t["MinFWHM"] = Fixed(s.MinFWHM, 2);
  t["SearchRadius"] = Fixed(s.SearchRadius, 2);
  // Only a BkGround value of 1 shows as checked.
  t["BkGround"] = Flag(s.BkGround == 1);
  t["NoMatch"] = std::to_string(s.NoMatch);
  t["MatchRadius"] = Fixed(s.MatchRadius, 2);
  t["Distortion"] = Fixed(s.Distortion, 2);
  t["NoAlign"] = std::to_string(s.NoAlign);
  t["AlignPixels"] = std::to_string(s.AlignPixels);
  t["PosResidual"] = Fixed(s.PosResidual, 2);
  t["MagResidual"] = Fixed(s.MagResidual, 2);
  t["IncludeMag"] = Flag(s.IncludeMag);
  t["ExtraDigit"] = Flag(s.ExtraDigit);
  t["ExtraDigitMag"] = Flag(s.ExtraDigitMag);
  // A FitOrder outside 1..8 is shown as 1.
  t["FitOrder"] = std::to_string(s.FitOrder >= 1 && s.FitOrder <= 8 ? s.FitOrder : 1);

  t["CCDDir"] = s.CCDDir;
  t["MPCOrbDir"] = s.MPCOrbDir;
  t["OutDir"] = s.OutDir;
  t["CheckAtStart"] = Flag(s.CheckAtStart);
  // Colours are shown as unsigned decimals, so -1 shows "4294967295".
  for (int k = 0; k < 7; ++k) t["Color" + std::to_string(k)] = std::to_string(uint32_t(s.Colors[k]));

  t["USNOA2Dir"] = s.USNOA2Dir;
  t["USNOB1Dir"] = s.USNOB1Dir;
  t["UCAC2Dir"] = s.UCAC2Dir;
  t["UCAC3Dir"] = s.UCAC3Dir;
  t["CMC14Dir"] = s.CMC14Dir;
  t["USNOB1Mode"] = Flag(s.USNOB1Mode != 0);
  t["UCAC3Mode"] = Flag(s.UCAC3Mode != 0);
  t["CMC14Mode"] = Flag(s.CMC14Mode != 0);

  t["MailAdr"] = s.MailAdr;
  t["MailServer"] = s.MailServer;
  t["MailPort"] = std::to_string(s.MailPort);
  t["MailLogin"] = s.MailLogin;
  t["MailPwd"] = s.MailPwd;
  for (int k = 0; k < 5; ++k) t["CCAdress" + std::to_string(k + 1)] = s.CCAdress[k];
  t["ProxyServer"] = s.ProxyServer;
  t["ProxyPort"] = std::to_string(s.ProxyPort);

  // Each list selects the first line naming the current server (its first entry when none does).
  auto select = [](const ServerList& list, const std::string& server) {
    std::vector<std::string> names = list.Names();
    for (const std::string& line : list.lines) {
      if (server.empty() || line.find(server) == std::string::npos) continue;
      std::string name = TrimBoth(line.substr(0, line.find(';')));
      if (line.find(';') != std::string::npos && !name.empty()) return std::pair(names, name);
    }
    return std::pair(names, names.empty() ? std::string() : names.front());
  };
  std::tie(c.mpc_server_names, t["MPCServerName"]) = select(servers.mpc_orb, s.MPCServer);
  std::tie(c.vizier_server_names, t["VizierServerName"]) = select(servers.vizier, s.VizierServer);
  return c;
}

void SetDefaultColors(SettingsControls& controls) {
  // The colours come from a default-constructed TSettings.
  const TSettings defaults;
  for (int k = 0; k < 7; ++k)
    controls.text["Color" + std::to_string(k)] = std::to_string(uint32_t(defaults.Colors[k]));
}

ApplyOutcome ApplyControls(const SettingsControls& controls, const ServerLists& servers, bool ask,
                           UserInterface& ui) {
  // Checks work on a copy, so a failure leaves the global Settings untouched.
  TSettings s = Settings;
  Apply a(controls, s);
  // `in` includes both limits, `above` excludes the low one and `below` the high one. For example,
  // below(0, 90) accepts 0 but not 90.
  auto in = [](double lo, double hi) { return [=](double v) { return v >= lo && v <= hi; }; };
  auto above = [](double lo, double hi) { return [=](double v) { return v > lo && v <= hi; }; };
  auto below = [](double lo, double hi) { return [=](double v) { return v >= lo && v < hi; }; };
  try {
    std::string code = controls.Get("MPCCode");
    if (!StationCodeAccepted(code, s.NewFormat)) a.Fail("MPCCode");
    a.Store(s.MPCCode, code);
    // Station codes 260, 261 and 262 give CCDCode 'P', and all others 'C'.
    a.Store(s.CCDCode, code == "260" || code == "261" || code == "262" ? 'P' : 'C');
    double lon = a.Checked("Longitude", true, false, in(0, 180));
    a.Store(s.Longitude, a.Checked("East") ? -lon : lon);
    double lat = a.Checked("Latitude", true, false, below(0, 90));
    a.Store(s.Latitude, a.Checked("South") ? -lat : lat);
    a.Store(s.Height, a.Checked("Height", true, true, below(-300, 5000)));
    for (auto [key, field, limit] : {std::tuple{"Contact1", &s.Contact1, 100},
                                     std::tuple{"Contact2", &s.Contact2, 100},
                                     std::tuple{"eMail", &s.eMail, 50}}) {
      // Set puts no length limit on these edits, so their limits are checked here.
      if (a.Text(key).size() > size_t(limit)) a.Fail(key);
      a.Store(*field, a.Text(key));
    }
    a.Store(s.Observer, a.Text("Observer"));
    a.Store(s.Measurer, a.Text("Measurer"));
    a.Store(s.Telescope, a.Text("Telescope"));
    const std::string& id = a.Text("TelescopeID");
    // An empty telescope id is stored as a blank.
    a.Store(s.TelescopeID, id.empty() ? ' ' : id[0]);
    a.Store(s.IncludeContact, a.Checked("IncludeContact"));

    a.Store(s.FocalLength, a.Checked("FocalLength", true, false, above(0, 99999)));
    a.Store(s.VarFocalLen, a.Checked("VarFocalLen", true, false, above(0, 50)));
    a.Store(s.PA, a.Checked("PA", true, true, below(-180, 360)));
    a.Store(s.VarPA, a.Checked("VarPA", true, false, above(0, 45)));
    a.Store(s.Pointing, a.Checked("Pointing", true, false, in(0, 30)));
    a.Store(s.FlipHoriz, a.Checked("FlipHoriz"));
    a.Store(s.FlipVert, a.Checked("FlipVert"));
    auto pixel = [](double v) { return v > 0 && v < 100; };
    a.Store(s.PixelWide, a.Checked("PixelWide", true, false, pixel) / 1000.0);
    a.Store(s.PixelHigh, a.Checked("PixelHigh", true, false, pixel) / 1000.0);
    a.Store(s.Saturation, a.Checked("Saturation", false, false, above(0, 65535)));

    // The Catalog choice holds one digit 0-6, which maps back to an id.
    int catalog_index = std::stoi(controls.Get("Catalog"));
    int catalog_id = ListIndexToCatalogId(catalog_index);
    // This is only a warning, and the apply goes on.
    if ((catalog_id == kUcac2Id || catalog_id == kCmc14Id) && controls.Get("Color") == "B")
      ui.ShowMessage(MessageKind::Warning, "Warning",
                     "The " + std::string(kCatalogNames[catalog_index]) +
                         " catalogue has no B magnitudes.\rPlease choose another catalogue or "
                         "color band.");
    // A choice control holds exactly one character, so [0] is its value.
    a.Store(s.Color, a.Text("Color")[0]);
    a.Store(s.TimeMode, std::stoi(a.Text("TimeMode")));
    a.Store(s.ExpTimeMode, std::stoi(a.Text("ExpTimeMode")));
    a.Store(s.TimeOffset, a.Checked("TimeOffset", true, true, in(-24, 24)));
    a.Store(s.TimePrecision, a.Checked("TimePrecision", true, false, above(0, 99.99)));
    a.Store(s.NoFilter, a.Checked("NoFilter"));
    a.Store(s.SkipCheck, a.Checked("SkipCheck"));
    a.Store(s.SaveWCS, a.Checked("SaveWCS"));

    a.Store(s.ApertureRadius, a.Checked("ApertureRadius", false, false, in(2, 30)));
    a.Store(s.SigmaLimit, a.Checked("SigmaLimit", true, false, in(2.5, 10)));
    a.Store(s.FitRMS, a.Checked("FitRMS", true, false, below(0, 1)));
    // s.ApertureRadius was stored just above, so this check must stay after it.
    a.Store(s.MinFWHM, a.Checked("MinFWHM", true, false, [&](double v) {
      return v > 0 && v < s.ApertureRadius;  // the radius just accepted
    }));
    a.Store(s.SearchRadius, a.Checked("SearchRadius", true, false, in(0.1, 5)));
    a.Store(s.BkGround, a.Checked("BkGround") ? 1 : 0);
    a.Store(s.NoMatch, a.Checked("NoMatch", false, false,
                                 [](double v) { return v == 0 || (v >= 10 && v <= 9999); }));
    a.Store(s.MatchRadius, a.Checked("MatchRadius", true, false, above(0.5, 30)));
    // Distortion only has to parse; no range applies.
    a.Store(s.Distortion, a.Number("Distortion", true, true));
    a.Store(s.MaxMag, a.Checked("MaxMag", true, false, in(0, 20)));
    // MinMag must be at least the MaxMag stored just before it. For example, MaxMag 18 allows
    // MinMag 18..25.
    a.Store(s.MinMag, a.Checked("MinMag", true, false, in(s.MaxMag, 25)));
    a.Store(s.NoAlign, a.Checked("NoAlign", false, false, in(5, 999)));
    a.Store(s.AlignPixels, a.Checked("AlignPixels", false, false,
                                     [](double v) { return v == 0 || (v >= 100 && v <= 9999); }));
    a.Store(s.IncludeMag, a.Checked("IncludeMag"));
    a.Store(s.ExtraDigit, a.Checked("ExtraDigit"));
    a.Store(s.ExtraDigitMag, a.Checked("ExtraDigitMag"));
    a.Store(s.PosResidual, a.Checked("PosResidual", true, false, below(0.1, 10)));
    a.Store(s.MagResidual, a.Checked("MagResidual", true, false, below(0.05, 10)));
    a.Store(s.FitOrder, std::stoi(a.Text("FitOrder")));
    a.Store(s.Catalog, catalog_id);

    for (auto [key, field] : {std::pair{"USNOA2Dir", &s.USNOA2Dir}, std::pair{"USNOB1Dir", &s.USNOB1Dir},
                              std::pair{"UCAC2Dir", &s.UCAC2Dir}, std::pair{"UCAC3Dir", &s.UCAC3Dir},
                              std::pair{"CMC14Dir", &s.CMC14Dir}})
      a.Store(*field, a.Text(key).size() < 2 ? s.DataDir : WithSlash(a.Text(key)));
    a.Store(s.USNOB1Mode, a.Checked("USNOB1Mode") ? 1 : 0);
    a.Store(s.UCAC3Mode, a.Checked("UCAC3Mode") ? 1 : 0);
    a.Store(s.CMC14Mode, a.Checked("CMC14Mode") ? 1 : 0);
    for (auto [key, field] : {std::pair{"CCDDir", &s.CCDDir}, std::pair{"MPCOrbDir", &s.MPCOrbDir},
                              std::pair{"OutDir", &s.OutDir}}) {
      // These three folders are required, and text shorter than 2 characters fails.
      if (a.Text(key).size() < 2) a.Fail(key);
      a.Store(*field, WithSlash(a.Text(key)));
    }
    // ImageDir is set without Store, so it never counts as a change.
    s.ImageDir = s.CCDDir;
    a.Store(s.CheckAtStart, a.Checked("CheckAtStart"));
    // The flag is saved and reset so that `colors_changed` sees only the colour stores. The saved
    // value is merged back after them.
    bool before = a.changed;
    a.changed = false;
    for (int k = 0; k < 7; ++k)
      a.Store(s.Colors[k], int32_t(uint32_t(a.Number("Color" + std::to_string(k), false, false))));
    a.colors_changed = a.changed;
    a.changed |= before;

    // An unknown name gives no fields and keeps the old server. A known one gives exactly 4 fields
    // here and 2 for Vizier, so the indices below exist.
    std::vector<std::string> orbit = servers.mpc_orb.FieldsOf(controls.Get("MPCServerName"));
    if (!orbit.empty()) {
      a.Store(s.MPCServer, orbit[0]);
      a.Store(s.MPCOrbPath, orbit[1]);
      a.Store(s.MPCLogin, orbit[2]);
      a.Store(s.MPCPassword, orbit[3]);
    }
    std::vector<std::string> vizier = servers.vizier.FieldsOf(controls.Get("VizierServerName"));
    if (!vizier.empty()) {
      a.Store(s.VizierServer, vizier[0]);
      a.Store(s.VizierPath, vizier[1]);
    }

    a.Store(s.MailAdr, a.Text("MailAdr"));
    a.Store(s.MailServer, a.Text("MailServer"));
    a.Store(s.MailPort, a.Checked("MailPort", false, false, in(0, 65535)));
    a.Store(s.MailLogin, a.Text("MailLogin"));
    a.Store(s.MailPwd, a.Text("MailPwd"));
    for (int k = 0; k < 5; ++k) a.Store(s.CCAdress[k], a.Text("CCAdress" + std::to_string(k + 1)));
    a.Store(s.ProxyServer, a.Text("ProxyServer"));
    a.Store(s.ProxyPort, a.Checked("ProxyPort", false, false, in(0, 65535)));
  } catch (const CheckFailed& failed) {
    // On failure nothing is committed and both change flags are reported false.
    return {false, failed.key, false, false};
  }

  // The log and report file names are refreshed only after the new settings are in place.
  Settings = std::move(s);
  if (Log) Log->UpdateFileName();
  if (Report) Report->SetFileName();
  ApplyOutcome outcome{true, {}, a.changed, a.colors_changed};
  // The user is asked only when `ask` is set and something changed, and the settings are saved
  // only on Yes. The outcome is returned either way.
  if (ask && outcome.settings_changed &&
      ui.Ask("Confirmation", "Save changes?", Buttons::YesNo) == ModalResult::Yes)
    SaveSettings(false, ui);
  return outcome;
}

}  // namespace qm
