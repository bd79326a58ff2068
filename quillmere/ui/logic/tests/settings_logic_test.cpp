/*
 * Unit tests for the settings logic. They cover the two-way mapping between catalog ids and list
 * positions, the parsing of server list files, typed setting controls with their page lookup, and
 * the help context map's file data round trip, its rejection of damaged data and its name hashing.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "quillmere/core/headless_ui.h"
#include "quillmere/ui/logic/help_context_map.h"
#include "quillmere/ui/logic/settings_controls.h"

namespace qm {
namespace {

TEST(CatalogList, MapsIdsAndPositionsBothWays) {
  // positions[id] is the list position of catalog id. Ids 4 to 6 are out of order (4 goes to 5, 5
  // to 6, 6 to 4), so both directions are checked on a mapping that is not the identity.
  const int positions[] = {0, 1, 2, 3, 5, 6, 4};
  for (int id = 0; id < 7; ++id) {
    EXPECT_EQ(CatalogIdToListIndex(id), positions[id]);
    EXPECT_EQ(CatalogIdToListIndex(id | 0x80), positions[id]) << "top bit ignored";
    EXPECT_EQ(ListIndexToCatalogId(positions[id]), id);
  }
  for (int bad : {7, 99}) {
    EXPECT_THROW(CatalogIdToListIndex(bad), std::runtime_error);
    EXPECT_THROW(ListIndexToCatalogId(bad), std::runtime_error);
  }
}

TEST(ServerList, NamesAndRecords) {
  // The 4 is the number of fields after the name. Blanks around a name are trimmed (" A " gives
  // "A"), and a line without ";" or with an empty name adds no name to Names().
  ServerList orbit{"MPCOrbServers.dat", 4, {"MA;m;/p;l;pw", " A ;srv", "no separator", ";empty", "A;second;x;y;z"}};
  EXPECT_EQ(orbit.Names(), (std::vector<std::string>{"MA", "A", "A"}));
  // The first line whose name is exactly "A", not the first containing it; missing ";" give
  // empty fields and the last takes the rest.
  EXPECT_EQ(orbit.FieldsOf("A"), (std::vector<std::string>{"", "", "", "srv"}));
  EXPECT_EQ(orbit.FieldsOf("MA"), (std::vector<std::string>{"m", "/p", "l", "pw"}));
  EXPECT_TRUE(orbit.FieldsOf("no separator").empty());
  EXPECT_TRUE(orbit.FieldsOf("").empty());
  ServerList vizier{"VizierServers.dat", 2, {"A;B;C;D"}};
  EXPECT_EQ(vizier.FieldsOf("A"), (std::vector<std::string>{"B", "C;D"}));
}

TEST(SettingsControls, TypedAsTheEditsAllow) {
  SettingsControls controls;
  controls.Set("MPCCode", "a12xyz");
  // MPCCode is upper-cased and cut to four characters, so "a12xyz" becomes "A12X".
  EXPECT_EQ(controls.Get("MPCCode"), "A12X");
  controls.Set("TelescopeID", "b");
  EXPECT_EQ(controls.Get("TelescopeID"), "B");
  // A value the control cannot hold, or a setting name that does not exist, throws instead of
  // being stored.
  EXPECT_THROW(controls.Set("Color", "X"), std::invalid_argument);
  EXPECT_THROW(controls.Set("FitOrder", "9"), std::invalid_argument);
  EXPECT_THROW(controls.Set("NoSuchSetting", "1"), std::invalid_argument);
  EXPECT_EQ(SettingsPageOf("VizierServerName"), "Internet");
  EXPECT_EQ(SettingsPageOf("USNOB1Mode"), "Catalogs");
}

TEST(HelpContextMap, FileDataRoundTripAndDamage) {
  std::ostringstream messages;
  HeadlessUserInterface ui(messages);
  THelpContextMap map;
  EXPECT_EQ(map.GetContext("IDH_MAIN"), 0) << "empty map";
  // SetFileData parses the raw bytes into records; the copy check below proves FileData() writes
  // back the same records.
  map.SetFileData(std::string("\x10\0\0\0", 4) + std::string("\x01\0\0\0\x64\0\0\0", 8) +
                  std::string("\x02\0\0\0\x65\0\0\0", 8));
  EXPECT_EQ(map.Records().size(), 2u);
  THelpContextMap copy;
  copy.SetFileData(map.FileData());
  EXPECT_EQ(copy.Records(), map.Records());
  // Malformed data throws, and a project file that cannot be read throws through SetFileName as
  // well.
  EXPECT_THROW(copy.SetFileData(std::string("\x20\0\0\0", 4) + std::string(8, '\0')), std::runtime_error);
  EXPECT_THROW(map.SetFileName("/no/such/map.hhp", ui), std::runtime_error);
  // The hash ignores letter case.
  EXPECT_EQ(HelpNameHash("IDH_Main"), HelpNameHash("idh_MAIN"));
}

}  // namespace
}  // namespace qm
