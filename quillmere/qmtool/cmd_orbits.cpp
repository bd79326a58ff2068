// Orbit subcommands: orbits, ephem, sun, orbits-update.
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "command.h"
#include "quillmere/core/headless_ui.h"
#include "quillmere/core/orbit_elements.h"
#include "quillmere/core/settings.h"
#include "quillmere/core/sun_observer.h"
#include "quillmere/reduction/orbit_database.h"

namespace {

using qmtool::Args;
using qmtool::Fixed;
using qmtool::Print;

void LogToStderr(const std::string& text) { std::cerr << text << '\n'; }

qm::OrbitList LoadOrbits(const std::string& dir, qm::UserInterface& ui) {
  return qm::TMPCOrbFile(dir, ui, LogToStderr).Load();
}

std::string Required(Args& args, std::string_view option) {
  std::optional<std::string> value = args.TakeOption(option);
  if (!value) throw std::invalid_argument(std::string(option) + " is required");
  return *value;
}

int RunOrbits(Args& args) {
  std::string dir = Required(args, "--dir");
  args.Positional(0, 0);
  qm::HeadlessUserInterface ui(std::cerr);
  qm::OrbitList orbits = LoadOrbits(dir, ui);
  Print("count", std::to_string(orbits.size()));
  Print("first", orbits.empty() ? "" : orbits.front().designation.str());
  Print("last", orbits.empty() ? "" : orbits.back().designation.str());
  return 0;
}

struct Site {
  float longitude_deg, latitude_deg, height_m;
};

Site ParseSite(const std::string& text) {
  std::vector<double> values;
  std::stringstream words(text);
  for (std::string word; std::getline(words, word, ',');) values.push_back(qmtool::ParseDouble(word, "site"));
  if (values.size() != 3) throw std::invalid_argument("bad site: " + text);
  return {float(values[0]), float(values[1]), float(values[2])};
}

int RunEphem(Args& args) {
  std::string dir = Required(args, "--dir");
  double jd = qmtool::ParseDouble(Required(args, "--jd"), "JD");
  std::optional<std::string> site_text = args.TakeOption("--site");
  std::optional<std::string> object = args.TakeOption("--object");
  std::string band = args.TakeOption("--band").value_or("V");
  long long threads = qmtool::ParseInt(args.TakeOption("--threads").value_or("0"), "threads");
  args.Positional(0, 0);
  if (band.size() != 1) throw std::invalid_argument("bad band: " + band);
  if (threads < 0) throw std::invalid_argument("bad threads");

  qm::HeadlessUserInterface ui(std::cerr);
  qm::OrbitList orbits = LoadOrbits(dir, ui);
  if (object) {
    const qm::TOrbElem* found = qm::FindOrbit(orbits, *object);
    if (!found) throw std::invalid_argument("no orbit for " + *object);
    orbits = {*found};
  }
  // Geocentric without a site; at a site the settings' TT - UT gives the sidereal time.
  qm::Vec3 sun = qm::EarthSunVector(jd);
  if (site_text) {
    Site site = ParseSite(*site_text);
    qm::TopocentricCorrection(sun, jd - qm::Settings.DeltaT / 86400.0, site.longitude_deg,
                              site.latitude_deg, site.height_m);
  }
  qm::EphemerisList places = qm::EphemPosAll(orbits, band[0], jd, sun, unsigned(threads));
  std::string out = "designation,ra_deg,dec_deg,r_au,delta_au,mag\n";
  for (size_t k = 0; k < orbits.size(); ++k) {
    const qm::Ephemeris& p = places[k];
    out += orbits[k].designation.str() + ',' + Fixed(p.ra_h * 15, 8) + ',' + Fixed(p.dec_deg, 8) +
           ',' + Fixed(p.r_au, 9) + ',' + Fixed(p.delta_au, 9) + ',' + Fixed(p.mag, 3) + '\n';
  }
  std::cout << out;
  return 0;
}

int RunSun(Args& args) {
  double jd = qmtool::ParseDouble(Required(args, "--jd"), "JD");
  args.Positional(0, 0);
  qm::Vec3 sun = qm::EarthSunVector(jd);
  Print("x", sun.x, 12);
  Print("y", sun.y, 12);
  Print("z", sun.z, 12);
  return 0;
}

int RunOrbitsUpdate(Args& args) {
  std::string dir = Required(args, "--dir");
  std::vector<std::vector<std::string>> updates = args.TakeRepeated("--update", 1);
  args.Positional(0, 0);
  if (updates.empty()) throw std::invalid_argument("--update is required");
  qm::HeadlessUserInterface ui(std::cerr);
  qm::TMPCOrbFile file(dir, ui, LogToStderr);
  for (const auto& update : updates)
    if (!file.ReadUpdateFile(update[0])) throw std::runtime_error("cannot read " + update[0]);
  std::optional<qm::UpdateCounts> counts = file.Update();
  if (!counts) throw std::runtime_error("cannot read " + file.MinorPlanetPath().string());
  Print("updated", std::to_string(counts->updated));
  Print("added", std::to_string(counts->added));
  return 0;
}

qmtool::Register orbits{{"orbits", "--dir DIR", RunOrbits}};
qmtool::Register ephem{{"ephem",
                        "--dir DIR --jd JD_TT [--site LONGITUDE_WEST,LATITUDE,HEIGHT_M] "
                        "[--object DESIGNATION] [--band V] [--threads N]",
                        RunEphem}};
qmtool::Register sun{{"sun", "--jd JD_TT", RunSun}};
qmtool::Register orbits_update{{"orbits-update", "--dir DIR --update FILE [--update FILE...]", RunOrbitsUpdate}};

}  // namespace
