// The known-object overlay on 5 solved 4096 x 4096 frames with a generated orbit file of 1.4
// million element lines: per frame on 1 thread and on all cores, against the ephemeris of every
// orbit at the same instant (what qmtool ephem computes after its load), with the overlays
// compared across the thread counts; then a name filter of the object browser over the list.
// Goals: the overlay within 1.5x of the ephemeris run, identical results for any thread count,
// the filter under 0.5 s.
//
// Usage: known_bench [--lines N] [--dir DIR] [--runs R]   (DIR default: $TMPDIR/orbit-bench, shared
// with orbit_bench; each timing is the minimum of R runs, default 3, for a machine shared with
// other work)
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

#include "bench/bench_options.h"
#include "common/folders.h"
#include "generated_orbits.h"
#include "quillmere/core/ccd_image.h"
#include "quillmere/core/headless_ui.h"
#include "quillmere/core/objects.h"
#include "quillmere/core/settings.h"
#include "quillmere/core/sun_observer.h"
#include "quillmere/core/text_format.h"
#include "quillmere/reduction/known_objects.h"
#include "quillmere/reduction/orbit_database.h"
#include "quillmere/ui/logic/dialog_fields.h"

namespace fs = std::filesystem;

namespace {

double MinSeconds(int runs, const std::function<void()>& work) {
  double best = 1e30;
  for (int r = 0; r < runs; ++r) {
    const auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// A 4096 x 4096 frame solved at 1"/pixel about (ra_h, dec_deg), pixels left blank.
std::unique_ptr<qm::TCCD> SolvedFrame(double ra_h, double dec_deg, double jd) {
  auto image = std::make_unique<qm::TCCD>();
  image->Resize(4096, 4096);
  const double scale = 1.0 / 206264.806;
  image->PlateX[0] = image->PlateY[0] = 1e-12;
  image->PlateX[1] = -scale;
  image->PlateY[2] = -scale;
  image->PixelWidth = image->PixelHeight = 0.009f;
  image->CenterRA = ra_h;
  image->CenterDec = dec_deg;
  image->ObsTime = jd;
  return image;
}

std::string S3(double s) { return qm::FloatToStrFix(0, 3, false, s); }

}  // namespace

int main(int argc, char** argv) {
  const bench::Options options(argc, argv, "known_bench [--lines N] [--dir DIR] [--runs R]",
                               {"--lines", "--dir", "--runs"});
  const long lines = options.Number("--lines", 1400000);
  const int runs = int(options.Number("--runs", 3));
  const fs::path dir =
      fs::path(options.Text("--dir", (sky::SystemTempFolder() / "orbit-bench").string())) / std::to_string(lines);
  if (!fs::exists(dir / "MPCOrb.dat")) bench::WriteGeneratedOrbitFiles(dir, lines);
  qm::HeadlessUserInterface ui(std::cerr);
  const qm::OrbitList orbits = qm::TMPCOrbFile(dir, ui).Load();
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::cout << "orbits: " << orbits.size() << ", cores: " << cores << "\n";

  // Frames along the ecliptic, where the generated orbits crowd.
  const double jd = 2460400.5;
  std::vector<std::unique_ptr<qm::TCCD>> frames;
  for (int k = 0; k < 5; ++k) frames.push_back(SolvedFrame(0.5 + 2.3 * k, 3.0 + 4.0 * k, jd));

  qm::Vec3 sun = qm::EarthSunVector(jd + qm::Settings.DeltaT / 86400.0);
  qm::TopocentricCorrection(sun, jd, qm::Settings.Longitude, qm::Settings.Latitude, qm::Settings.Height);
  for (const unsigned threads : {1u, 0u}) {
    const std::string name = threads == 1 ? "1 thread" : std::to_string(cores) + " threads";
    const double ephem = MinSeconds(runs, [&] {
      qm::EphemPosAll(orbits, qm::Settings.Color, jd + qm::Settings.DeltaT / 86400.0, sun, threads);
    });
    double worst = 0;
    for (const auto& frame : frames) {
      qm::TObjList list;
      worst = std::max(worst, MinSeconds(runs, [&] { qm::PlaceKnownObjects(*frame, list, orbits, threads); }));
    }
    std::cout << name << ": ephemeris " << S3(ephem) << " s, overlay per frame at most " << S3(worst)
              << " s, ratio " << qm::FloatToStrFix(0, 2, false, worst / ephem) << " (goal 1.5)\n";
  }

  bool identical = true;
  size_t marked = 0;
  for (const auto& frame : frames) {
    const auto one = qm::KnownObjects(*frame, orbits, 1), all = qm::KnownObjects(*frame, orbits, 0);
    marked += one.size();
    identical = identical && one.size() == all.size();
    for (size_t i = 0; identical && i < one.size(); ++i)
      identical = one[i]->Designation == all[i]->Designation && one[i]->X == all[i]->X && one[i]->Y == all[i]->Y;
  }
  std::cout << "objects marked on the 5 frames: " << marked << ", identical on 1 and " << cores
            << " threads: " << (identical ? "yes" : "NO") << "\n";

  size_t matches = 0;
  const double filter = MinSeconds(runs, [&] { matches = qm::FilterOrbits(orbits, qm::LookupKey("12345"), "").size(); });
  std::cout << "browser name filter \"12345\": " << matches << " matches in " << S3(filter) << " s (goal 0.5)\n";
  return identical ? 0 : 1;
}
