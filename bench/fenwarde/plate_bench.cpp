// fenwarde_plate [HEADER]: one million conversions each way with the survey plate model on a
// real survey header, against astropy's all_pix2world/all_world2pix on the same points
// (bench/fenwarde/plate_astropy.py), with the ratios; and the catalogue's position search over
// the whole built-in catalogue. Not a pass/fail test. Goals: pixel to sky at least as fast as
// astropy, sky to pixel at least twice as fast, a position search under 1 ms.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <random>
#include <string>

#include "bench/bench_options.h"
#include "common/atomic_file.h"
#include "fenwarde/browser/core/catalogue.h"
#include "fenwarde/browser/core/plate_solution.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSide = 1000;  // kSide x kSide points

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

std::map<std::string, double> Peer(const std::string& header) {
  const std::string command =
      "/usr/bin/python3 '" FENWARDE_PLATE_PEER "' '" + header + "' " + std::to_string(kSide);
  std::map<std::string, double> values;
  FILE* peer = popen(command.c_str(), "r");
  if (!peer) return values;
  char key[64];
  double value = 0;
  while (std::fscanf(peer, "%63[^=]=%lf\n", key, &value) == 2) values[key] = value;
  pclose(peer);
  return values;
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Options options(argc, argv, "fenwarde_plate [HEADER]", {}, {}, 1);
  const std::string path = options.positional.empty() ? FENWARDE_PLATE_HEADER : options.positional[0];
  const std::string header = sky::ReadWholeFile(path);
  const auto wcs = fw::parseFitsHeader(header);
  if (!wcs) {
    std::fprintf(stderr, "fenwarde_plate: no plate solution in %s\n", path.c_str());
    return 1;
  }
  const fw::FitsHeaderCards cards(header);
  const double w = cards.number("NAXIS1").value_or(100), h = cards.number("NAXIS2").value_or(100);

  // The same points as the peer: the image and half its size around it.
  std::vector<double> ra(size_t(kSide) * kSide), dec(ra.size());
  Clock::time_point start = Clock::now();
  for (size_t i = 0; i < ra.size(); ++i) {
    const double x = -w / 2 + 2 * w * double(i % kSide) / (kSide - 1);
    const double y = -h / 2 + 2 * h * double(i / kSide) / (kSide - 1);
    fw::pixelToSky(*wcs, x, y, ra[i], dec[i]);
  }
  const double toSky = Seconds(start);
  double checksum = 0;
  start = Clock::now();
  for (size_t i = 0; i < ra.size(); ++i) {
    double x = 0, y = 0;
    fw::skyToPixel(*wcs, ra[i], dec[i], x, y);
    checksum += x + y;
  }
  const double toPixel = Seconds(start);

  const fw::NGCCatalog& catalogue = fw::NGCCatalog::shared();
  std::mt19937 rng(30);
  std::uniform_real_distribution<double> uniform(-1, 1);
  const int searches = 2000;
  size_t answered = 0;
  start = Clock::now();
  for (int i = 0; i < searches; ++i) {
    const fw::NGCCoord at(180 + 180 * uniform(rng), std::asin(uniform(rng)) * 180 / std::numbers::pi);
    answered += size_t(catalogue.findObjectNameAtCoord(at).size());
  }
  const double searchMs = Seconds(start) * 1000 / searches;

  const auto peer = Peer(path);
  std::printf("points=%zu (checksum %.6f)\n", ra.size(), checksum);
  std::printf("pix_to_sky_s=%.6f\nsky_to_pix_s=%.6f\n", toSky, toPixel);
  if (peer.count("pix_to_sky_s") && peer.count("sky_to_pix_s")) {
    std::printf("astropy_pix_to_sky_s=%.6f\nastropy_sky_to_pix_s=%.6f\n", peer.at("pix_to_sky_s"),
                peer.at("sky_to_pix_s"));
    std::printf("pix_to_sky_speedup=%.2f\nsky_to_pix_speedup=%.2f\n", peer.at("pix_to_sky_s") / toSky,
                peer.at("sky_to_pix_s") / toPixel);
  }
  std::printf("catalogue_lines=%lld\nfind_object_ms=%.4f (%zu name characters)\n",
              static_cast<long long>(catalogue.builtinCelestialObjectTable().size()), searchMs, answered);
  return 0;
}
