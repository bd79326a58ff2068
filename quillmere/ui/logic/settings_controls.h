#pragma once
// The settings dialog without its windows: every control's text keyed by the setting it shows,
// filled from the settings record and checked and stored back. The dialog (settings_form.h) and
// `qmtool settings-apply` both work through this, so the checks are the same in both.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/core/settings.h"
#include "quillmere/core/user_interface.h"

namespace qm {

// The dialog's six pages, in tab order.
inline constexpr std::string_view kSettingsPages[] = {"Observing Site", "CCD",     "Program",
                                                      "Environment",    "Catalogs", "Internet"};

// The page a control lies on, by the key it shows ("MPCServerName" and "VizierServerName" are the
// two server lists, "East" and "South" the hemispheres); empty for an unknown key.
std::string_view SettingsPageOf(std::string_view key);

// Catalogue list: positions in the order the list shows them; ids as the catalogue code knows
// them. Both throw "GetCatalogIndex: Unhandeled Catalog" outside the table.
inline constexpr std::string_view kCatalogNames[] = {"USNO-SA 2.0", "USNO-A 2.0", "USNO-B 1.0",
                                                     "UCAC 2",      "UCAC 3",     "NOMAD",
                                                     "CMC-14"};
int CatalogIdToListIndex(int id);  // the id's top bit is ignored
int ListIndexToCatalogId(int index);

// "MPCOrbServers.dat" (name;server;path;login;password) or "VizierServers.dat"
// (name;server;path) as read from the program folder; a missing file is an empty list.
struct ServerList {
  std::string file_name;
  int field_count = 0;  // fields after the name
  std::vector<std::string> lines;
  bool missing = false;

  // The drop-down's entries: the trimmed name of every line that has one.
  std::vector<std::string> Names() const;
  // The fields after the name of the line whose name is exactly `name`; empty when none is.
  std::vector<std::string> FieldsOf(std::string_view name) const;
};

struct ServerLists {
  ServerList mpc_orb, vizier;
};
// Reads both lists from `folder`; each missing one is named in one warning.
ServerLists LoadServerLists(const std::string& folder, UserInterface& ui);

// The controls' state: check boxes, radio groups and lists hold what they store ("0"/"1", "V",
// the list position), edits their text.
struct SettingsControls {
  std::map<std::string, std::string, std::less<>> text;
  std::vector<std::string> mpc_server_names, vizier_server_names;

  // Sets a control as the user types: the edits' upper case and length limits apply. Throws
  // std::invalid_argument for a key that no control shows.
  void Set(std::string_view key, std::string_view value);
  const std::string& Get(std::string_view key) const;
};

// Settings -> controls.
SettingsControls InitControls(const TSettings& settings, const ServerLists& servers);

// The default marking colours of "Default Colors", Color0..Color6 as the settings store them.
void SetDefaultColors(SettingsControls& controls);

struct ApplyOutcome {
  bool ok = true;
  std::string failed_key;  // the first control whose check failed
  bool settings_changed = false;
  bool colors_changed = false;
};

// Controls -> the global settings record. Every control is checked first, in the dialog's order;
// only when all pass is anything stored (then the log and report file names follow the output
// folder). The colour-band warning is shown through `ui`. With `ask` and a change, asks
// "Save changes?" and saves on Yes.
ApplyOutcome ApplyControls(const SettingsControls& controls, const ServerLists& servers, bool ask,
                           UserInterface& ui);

}  // namespace qm
