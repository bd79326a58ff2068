// Orbit subcommands: orbits, ephem, sun, orbits-update.
#include <algorithm>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "command.h"
#include "quillmere/core/headless_ui.h"
#include "quillmere/core/orbit_elements.h"
#include "quillmere/core/parallel_chunks.h"
#include "quillmere/core/settings.h"
#include "quillmere/core/sun_observer.h"
#include "quillmere/core/text_format.h"
#include "quillmere/reduction/orbit_database.h"

namespace {

using qmtool::Args;
using qmtool::Fixed;
using qmtool::Print;

void LogToStderr(const std::string& text) { std::cerr << text << '\n'; }

qm::OrbitList LoadOrbits(const std::string& dir, qm::UserInterface& ui) {
  // Every orbit load in this file logs through the same stderr callback.
  return qm::TMPCOrbFile(dir, ui, LogToStderr).Load();
}

// Takes the option out of args and returns its value, or throws "<option> is required" when it is
// absent.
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
  // An empty orbit list prints empty first and last fields instead of failing.
  Print("first", orbits.empty() ? "" : orbits.front().designation.str());
  Print("last", orbits.empty() ? "" : orbits.back().designation.str());
  return 0;
}

struct Site {
  float longitude_deg, latitude_deg, height_m;
};

// The site must be exactly three comma-separated numbers: "10.5,50.1,300" gives longitude 10.5,
// latitude 50.1 and height 300, each narrowed to float.
Site ParseSite(const std::string& text) {
  std::vector<double> values;
  std::stringstream words(text);
  for (std::string word; std::getline(words, word, ',');) values.push_back(qmtool::ParseDouble(word, "site"));
  if (values.size() != 3) throw std::invalid_argument("bad site: " + text);
  return {float(values[0]), float(values[1]), float(values[2])};
}

// The CSV rows of the places, formatted straight into character buffers on `threads` threads (0:
// all cores), a block of rows each, and written in order; the buffers are reused from block to
// block. A million rows built as strings number by number cost three times the computation.
void WriteEphemerisRows(const qm::OrbitList& orbits, const qm::EphemerisList& places, unsigned threads,
                        std::ostream& out) {
  constexpr size_t kBlockRows = 16384;
  // With 0 threads, hardware_concurrency is used; because that may itself return 0, at least one
  // worker is kept.
  const unsigned workers = threads ? threads : std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::string> texts(workers);
  // Each wave covers workers times kBlockRows rows. With 4 workers, a wave spans 65536 rows, and
  // worker w formats rows wave + w·16384 up to 16384 further.
  for (size_t wave = 0; wave < orbits.size(); wave += workers * kBlockRows) {
    qm::ParallelChunks(workers, workers, 1, [&](size_t first_worker, size_t end_worker) {
      char row[2048];  // five numbers of any size (a far comet's distance runs to hundreds of digits)
      for (size_t w = first_worker; w < end_worker; ++w) {
        std::string& text = texts[w];
        // Clearing keeps the string's capacity, so later waves reuse its memory.
        text.clear();
        // Both bounds are clamped to the orbit count. In the last wave, workers past the end get
        // an empty range and write nothing.
        const size_t begin = std::min(orbits.size(), wave + w * kBlockRows);
        const size_t end = std::min(orbits.size(), begin + kBlockRows);
        for (size_t k = begin; k < end; ++k) {
          const std::string_view name = orbits[k].designation.view();
          char* p = std::copy(name.begin(), name.end(), row);
          const qm::Ephemeris& e = places[k];
          const std::pair<double, int> fields[] = {
              {e.ra_h * 15, 8}, {e.dec_deg, 8}, {e.r_au, 9}, {e.delta_au, 9}, {e.mag, 3}};
          for (auto [value, decimals] : fields) {
            *p++ = ',';
            // Each number is bounded to 400 characters, so the name plus five fields stay within
            // the 2048-byte row.
            p = qm::FloatToCharsFix(p, p + 400, decimals, value);
          }
          *p++ = '\n';
          text.append(row, p);
        }
      }
    });
    // The texts are written only after the parallel step returns, and in worker order, so the rows
    // come out in orbit order.
    for (const std::string& text : texts) out.write(text.data(), std::streamsize(text.size()));
  }
}

int RunEphem(Args& args) {
  std::string dir = Required(args, "--dir");
  double jd = qmtool::ParseDouble(Required(args, "--jd"), "JD");
  std::optional<std::string> site_text = args.TakeOption("--site");
  std::optional<std::string> object = args.TakeOption("--object");
  std::string band = args.TakeOption("--band").value_or("V");
  long long threads = qmtool::ParseInt(args.TakeOption("--threads").value_or("0"), "threads");
  args.Positional(0, 0);
  // The band must be exactly one character, because only band[0] is passed on.
  if (band.size() != 1) throw std::invalid_argument("bad band: " + band);
  if (threads < 0) throw std::invalid_argument("bad threads");

  qm::HeadlessUserInterface ui(std::cerr);
  qm::OrbitList orbits = LoadOrbits(dir, ui);
  // With --object the list is narrowed to the single matching orbit, so the output has one row.
  if (object) {
    const qm::TOrbElem* found = qm::FindOrbit(orbits, *object);
    if (!found) throw std::invalid_argument("no orbit for " + *object);
    orbits = {*found};
  }
  // Geocentric without a site; at a site the settings' TT - UT gives the sidereal time.
  qm::Vec3 sun = qm::EarthSunVector(jd);
  if (site_text) {
    Site site = ParseSite(*site_text);
    // DeltaT is in seconds; dividing by 86400 gives days, so 69 s subtracts about 0.0008 d from
    // the JD.
    qm::TopocentricCorrection(sun, jd - qm::Settings.DeltaT / 86400.0, site.longitude_deg,
                              site.latitude_deg, site.height_m);
  }
  // The places are indexed like orbits, which WriteEphemerisRows relies on when it pairs orbits[k]
  // with places[k].
  qm::EphemerisList places = qm::EphemPosAll(orbits, band[0], jd, sun, unsigned(threads));
  std::cout << "designation,ra_deg,dec_deg,r_au,delta_au,mag\n";
  WriteEphemerisRows(orbits, places, unsigned(threads), std::cout);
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
  // Every --update takes one value, and the files are read in the order given.
  std::vector<std::vector<std::string>> updates = args.TakeRepeated("--update", 1);
  args.Positional(0, 0);
  if (updates.empty()) throw std::invalid_argument("--update is required");
  qm::HeadlessUserInterface ui(std::cerr);
  qm::TMPCOrbFile file(dir, ui, LogToStderr);
  for (const auto& update : updates)
    if (!file.ReadUpdateFile(update[0])) throw std::runtime_error("cannot read " + update[0]);
  std::optional<qm::UpdateCounts> counts = file.Update();
  // Empty counts are reported as a failure to read the main orbit file.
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
