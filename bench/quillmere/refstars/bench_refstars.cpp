// bench_refstars [FOLDER]: reads the reference stars of three boxes from a USNO-B1.0 tree of
// 5 million generated records (made in FOLDER, default $TMPDIR/sky-bench-usnob, on first use)
// and times wcstools' scat on the same files and boxes. Prints one CSV line per box.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <random>
#include <sstream>
#include <stdlib.h>

#include "bench/bench_options.h"
#include "common/folders.h"
#include "quillmere/core/headless_ui.h"
#include "quillmere/core/settings.h"
#include "quillmere/reduction/star_catalogs.h"
#include "quillmere/reduction/tests/catalog_tree.h"

namespace fs = std::filesystem;

namespace {

// The tree holds 5 million records, spread over the whole sky.
constexpr int kStars = 5'000'000;

void MakeTree(const fs::path& dir) {
  // The "complete" marker is written only after the whole tree, so a partly written tree is
  // written again on the next run.
  fs::path done = dir / "complete";
  if (fs::exists(done)) return;
  std::cerr << "bench_refstars: writing " << kStars << " records to " << dir << "\n";
  // Seed 5 makes every generated tree the same.
  std::mt19937_64 gen(5);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<qm::testing::TruthStar> stars(kStars);
  for (auto& s : stars) {  // uniform over the sphere
    // RA is rounded to 1/1800000 h, that is 0.002 s of time. asin(2u - 1) spreads Dec evenly over
    // the sphere, and Dec is rounded to 0.01 arcsecond.
    s.ra_h = std::round(unit(gen) * 24 * 1800000) / 1800000;
    s.dec_deg = std::round(std::asin(2 * unit(gen) - 1) * 180 / M_PI * 360000) / 360000;
    // int(u * 120) is 0..119, so r runs from 8.0 to 19.9 in steps of 0.1.
    s.r = float(8 + 0.1 * int(unit(gen) * 120));
    s.b = s.r + 0.8f;
  }
  qm::testing::WriteUSNOB1Tree(dir, stars);
  qm::testing::WriteBytes(done, "");
}

template <class F>
double BestMillis(int repeats, F f) {
  double best = 1e300;
  for (int i = 0; i < repeats; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Options options(argc, argv, "bench_refstars [FOLDER]", {}, {}, 1);
  const fs::path dir =
      options.positional.empty() ? sky::SystemTempFolder() / "sky-bench-usnob" : fs::path(options.positional[0]);
  MakeTree(dir);
  qm::Settings.USNOB1Dir = dir.string() + "/";
  qm::Settings.USNOB1Mode = 1;
  std::ostringstream quiet;
  qm::HeadlessUserInterface ui(quiet);
  // scat is used only if its program exists and the temporary folder can be made.
  bool have_scat = fs::exists("/usr/bin/scat");
  // scat keeps catalogue paths in short fixed buffers: it gets a short link to the tree.
  char link_dir[] = "/tmp/scat-XXXXXX";
  // mkdtemp replaces the XXXXXX in link_dir in place, so link_dir then names the folder it
  // created.
  have_scat = have_scat && mkdtemp(link_dir) != nullptr;
  fs::path link = fs::path(link_dir) / "t";
  // The link points at the absolute path, so it resolves whatever scat's working folder is.
  if (have_scat) fs::create_directory_symlink(fs::absolute(dir), link);

  struct Box { const char* name; double ra_h, dec_deg, size_deg; };
  // The polar box at Dec 89.9 with a 0.5° side reaches the pole.
  const Box boxes[] = {{"30 arcmin", 6.0, 12.0, 0.5}, {"2 degrees", 14.0, -35.0, 2.0}, {"polar 30 arcmin", 3.0, 89.9, 0.5}};
  std::cout << "box,stars,ours_ms,scat_ms,scat_over_ours\n";
  for (const Box& b : boxes) {
    size_t count = 0;
    // Each repeat reads the catalogue afresh; count keeps the size from the last read.
    double ours = BestMillis(5, [&] {
      qm::CatalogStars stars;
      qm::ReadStarCat(qm::kUSNOB1, 'R', stars, 25, 2000, {b.ra_h, b.dec_deg, b.size_deg, b.size_deg}, ui);
      count = stars.size();
    });
    double scat = NAN;
    if (have_scat) {
      // The RA half-width is widened by 1/cos of the box's edge farther from the equator. For the
      // 2° box at -35, the edge is 36°, so 2 / 0.809 / 2 ≈ 1.24°. When |Dec| + size exceeds 89.95
      // (the polar box: 89.9 + 0.5), all 180° are used.
      double edge = std::min(89.99, std::fabs(b.dec_deg) + b.size_deg / 2);
      double half_ra = std::fabs(b.dec_deg) + b.size_deg > 89.95 ? 180 : b.size_deg / std::cos(edge * M_PI / 180) / 2;
      std::ostringstream command;
      // scat takes the half-widths in arcseconds and the centre in degrees; the command's output
      // is discarded.
      command << "env UB1_PATH='" << link.string() << "' /usr/bin/scat -c ub1 -d -n 20000 -rr " << half_ra * 3600
              << ',' << b.size_deg / 2 * 3600 << ' ' << b.ra_h * 15 << ' ' << b.dec_deg << " J2000 > /dev/null 2>&1";
      scat = BestMillis(5, [&] {
        // A failing scat only prints a warning, and its time is still counted.
        if (std::system(command.str().c_str()) != 0) std::cerr << "bench_refstars: scat failed\n";
      });
    }
    // Without scat, scat stays NAN, so the ratio prints as NAN too.
    std::cout << b.name << ',' << count << ',' << ours << ',' << scat << ',' << scat / ours << "\n";
  }
  if (have_scat) fs::remove_all(link_dir);  // the link, not the tree
  return 0;
}
