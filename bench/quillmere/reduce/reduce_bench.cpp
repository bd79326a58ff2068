// The data reduction of a night's series at full size: 5 frames of 4096 x 4096 16-bit FITS,
// about 3000 stars each and the minor planet (433) Eros moving through them, a USNO-B1.0 list
// of the field and an orbit file of 1.4 million element lines holding Eros's real elements.
// Times each stage as the driver runs it (load, detect, match, plate, search, identify), then
// the whole reduction through the driver as the program runs it, and checks that Eros was
// found and identified.
//
//   quillmere_reduce_bench [--dir DIR] [--orbits N] [--stars N] [--repeat N]
// DIR (default $TMPDIR/reduce-bench) keeps the generated files between runs.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_options.h"
#include "../orbits/generated_orbits.h"
#include "common/folders.h"
#include "quillmere/core/catalogs.h"
#include "quillmere/core/ccd_image.h"
#include "quillmere/core/globals.h"
#include "quillmere/core/headless_ui.h"
#include "quillmere/core/log_file.h"
#include "quillmere/core/orbit_elements.h"
#include "quillmere/core/pattern_match.h"
#include "quillmere/core/photometry.h"
#include "quillmere/core/plate.h"
#include "quillmere/core/settings.h"
#include "quillmere/core/text_format.h"
#include "quillmere/core/time_coords.h"
#include "quillmere/reduction/identification.h"
#include "quillmere/reduction/orbit_database.h"
#include "quillmere/reduction/reduction.h"
#include "quillmere/reduction/reduction_state.h"
#include "quillmere/reduction/report.h"
#include "quillmere/reduction/scripted_dialogs.h"
#include "quillmere/reduction/series_objects.h"
#include "quillmere/reduction/star_catalogs.h"
#include "quillmere/reduction/tests/catalog_tree.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The same side length sizes the generated frames, the catalogue's spread and the plate centre
// (kSide / 2 = 2048).
constexpr int kSide = 4096;
constexpr int kFrames = 5;
constexpr double kMinutesApart = 10;
constexpr double kExposureS = 60;
constexpr double kStartJD = 2459801.375;  // 2022-08-09 21:00 UTC, first exposure's start (DATE-OBS)
constexpr float kPixelMM = 0.009f, kFocalMM = 1000;
constexpr double kZeroPoint = 24.0;  // total counts 10^(-0.4 (m - zero point))
constexpr double kSigmaPx = 1.1;
// 0.009 mm / 1000 mm = 9e-6 rad per pixel, about 1.86 arcseconds.
constexpr double kRadPerPixel = kPixelMM / kFocalMM;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// CPU time of this process, all threads [s]: unlike the wall time, not stretched by other work.
double ProcessCpuSeconds() {
  timespec t{};
  // t starts at zero, so a failed clock_gettime returns 0 s.
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The orbit of the object: Eros, as in the test orbit file (real elements, epoch 2022-08-09).
std::string ErosLine() {
  // The line is read from the source tree's test data, so the benchmark needs SKY_SOURCE_DIR to
  // exist when it runs.
  const fs::path file = fs::path(SKY_SOURCE_DIR) / "quillmere/core/tests/data/orbits/MPCOrb.dat";
  std::ifstream in(file, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    // Drops a trailing carriage return, so a file with CRLF line ends gives the same line and the
    // prefix test still matches.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Returns the first line that starts with "00433" followed by two spaces. If no line matches,
    // the throw below ends Prepare and main.
    if (line.compare(0, 7, "00433  ") == 0) return line;
  }
  throw std::runtime_error("no (433) Eros in " + file.string());
}

// In Prepare's star list, x and y hold RA in hours and Dec in degrees; PixelOf turns them into
// pixel coordinates.
struct Source {
  double x, y, mag;
};

// Pixel of a sky place in a frame centred on (ra0, dec0): north up, east left.
Source PixelOf(double ra0, double dec0, double ra, double dec, double mag) {
  const qm::Standard s = qm::RaDecToStandard(ra0, dec0, ra, dec);
  // Standard coordinates are divided by the radians per pixel; Y is subtracted so that north is
  // up. For example, s.Y = 9e-6 rad lands on y = 2048 - 1 = 2047.
  return {kSide / 2.0 + s.X / kRadPerPixel, kSide / 2.0 - s.Y / kRadPerPixel, mag};
}

// A frame: sky 1000 with a gradient and noise, Gaussian stars, 16-bit with BZERO.
void WriteFrame(const fs::path& path, const std::vector<Source>& sources, int minute, uint32_t seed) {
  // Stars are added into float pixels first and quantised once at the end, so overlapping stars
  // sum without 16-bit overflow.
  std::vector<float> pixels(size_t(kSide) * kSide);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) pixels[size_t(y) * kSide + size_t(x)] = float(1000 + (x + y) / 256);
  for (const Source& s : sources) {
    // Total counts from the magnitude: m = 14 with zero point 24 gives 10^4 = 10000 counts.
    const double total = std::pow(10.0, -0.4 * (s.mag - kZeroPoint));
    // The peak of a 2-D Gaussian whose volume is the total: 10000 / (2π · 1.21) ≈ 1315 counts.
    const double peak = total / (2 * M_PI * kSigmaPx * kSigmaPx);
    // Each star is drawn in a ±7-pixel box, about 6.4 sigma. Pixels that fall outside the frame
    // are skipped.
    for (int y = int(s.y) - 7; y <= int(s.y) + 7; ++y)
      for (int x = int(s.x) - 7; x <= int(s.x) + 7; ++x) {
        if (x < 0 || y < 0 || x >= kSide || y >= kSide) continue;
        const double r2 = (x - s.x) * (x - s.x) + (y - s.y) * (y - s.y);
        pixels[size_t(y) * kSide + size_t(x)] += float(peak * std::exp(-r2 / (2 * kSigmaPx * kSigmaPx)));
      }
  }
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0, 1);
  // 65536 unit-normal values are drawn once; each pixel then takes one of them, indexed by the top
  // 16 bits of a fresh rng() value, rather than drawing from the normal distribution for every
  // pixel.
  std::vector<float> table(65536);
  for (float& n : table) n = noise(rng);
  char date[96];
  // minute is i * 10, so the cards run from 21:00 to 21:40 over the five frames.
  std::snprintf(date, sizeof date, "DATE-OBS= '2022-08-09T21:%02d:00'", minute);
  // Pads each header card with spaces to the 80 characters that FITS requires.
  auto card = [](std::string c) {
    c.resize(80, ' ');
    return c;
  };
  std::string header = card("SIMPLE  =                    T") + card("BITPIX  =                   16") +
                       card("NAXIS   =                    2") + card("NAXIS1  = " + std::to_string(kSide)) +
                       card("NAXIS2  = " + std::to_string(kSide)) + card("BZERO   =                32768") +
                       card("EXPTIME =                 60.0") + card(date) + card("END");
  // Pads the header to a whole 2880-byte block: the nine cards take 720 bytes and are padded to
  // 2880.
  header.resize((header.size() + 2879) / 2880 * 2880, ' ');
  std::string data(pixels.size() * 2, '\0');
  for (size_t i = 0; i < pixels.size(); ++i) {
    // The noise scales with the square root of the level; at a sky of 1000 its sigma is about 31.6
    // counts.
    const float v = pixels[i] + std::sqrt(pixels[i]) * table[(rng() >> 16) & 0xFFFF];
    // Rounds the value, clamps it to 0..65535 and subtracts BZERO, so it fits a signed 16-bit
    // value; 1000 is stored as -31768.
    const int stored = int(std::clamp(std::lround(v), 0L, 65535L)) - 32768;
    // High byte first: FITS data are big-endian.
    data[2 * i] = char((stored >> 8) & 0xFF);
    data[2 * i + 1] = char(stored & 0xFF);
  }
  // 4096 * 4096 * 2 = 33554432 bytes, which is not a whole number of blocks, so it is zero-padded
  // to 11651 * 2880 = 33554880.
  data.resize((data.size() + 2879) / 2880 * 2880, '\0');
  std::ofstream(path, std::ios::binary) << header << data;
}

void UseSettings(const fs::path& dir) {
  // Resets every setting to its default first, so nothing from an earlier call carries over. The
  // values below match the generated frames' camera, catalogue and site.
  qm::Settings = qm::TSettings{};
  qm::TSettings& s = qm::Settings;
  // Folders end in a slash because the settings hold them as prefixes.
  s.OutDir = (dir / "out").string() + "/";
  s.MPCOrbDir = (dir / "orbits").string() + "/";
  s.FocalLength = kFocalMM;
  s.PixelWide = s.PixelHigh = kPixelMM;
  s.Catalog = qm::kUSNOB1;
  s.USNOMode = 1;
  s.USNOB1Dir = dir.string() + "/";
  s.Color = 'R';
  s.SigmaLimit = 6;
  s.MPCCode = "XXX";
  s.Longitude = -11.5f;
  s.Latitude = 48;
  s.Height = 500;
  s.DeltaT = 69;
}

// Generates the series into `dir` unless it is there; returns the field centre [h, deg].
qm::RaDec Prepare(const fs::path& dir, long orbit_lines, int star_count) {
  const std::string eros = ErosLine();
  // Each orbit-line count gets its own folder, so runs with different --orbits keep separate
  // files. The file is generated only when its MPCOrb.dat is absent, with Eros's line included.
  const fs::path orbits = dir / "orbits" / std::to_string(orbit_lines);
  if (!fs::exists(orbits / "MPCOrb.dat")) bench::WriteGeneratedOrbitFiles(orbits, orbit_lines, {eros});
  fs::create_directories(dir / "out");

  qm::HeadlessUserInterface ui(std::cerr);
  // Eros's elements are read back from the generated file, so the frames show it where the
  // reduction's orbit list predicts.
  const qm::OrbitList real = qm::TMPCOrbFile(dir / "orbits" / std::to_string(orbit_lines), ui).Load();
  const qm::TOrbElem* elem = qm::FindOrbit(real, "00433");
  if (!elem) throw std::runtime_error("no Eros in the generated orbit file");
  const qm::TSettings& s = qm::Settings;
  std::vector<qm::Ephemeris> places;
  for (int i = 0; i < kFrames; ++i) {
    // JD of mid-exposure: the start, plus i * 10 minutes, plus 30 s. For i = 2 this adds 20/1440 +
    // 30/86400 days.
    const double mid_ut = kStartJD + i * kMinutesApart / 1440 + kExposureS / 2 / 86400;
    // The time passed in is shifted by DeltaT seconds (69 here).
    places.push_back(qm::ComputeEphemeris(*elem, s.Color, mid_ut + s.DeltaT / 86400, s.DeltaT, s.Longitude,
                                          s.Latitude, s.Height));
  }
  // The field centre is 0.002 h of RA and 0.01 degrees of Dec from Eros's place in the middle
  // frame (index 2).
  const qm::RaDec centre{places[kFrames / 2].ra_h + 0.002, places[kFrames / 2].dec_deg - 0.01};
  const fs::path stamp = dir / ("series-" + std::to_string(star_count));
  // The stamp is written only after all frames exist (see the end of this function). An
  // interrupted run therefore generates everything again, while the centre is still computed on
  // every call.
  if (fs::exists(stamp)) return centre;

  // Stars on the grid the catalogue list stores exactly, a little beyond the frame's edges.
  std::mt19937 rng(433);
  // Positions run 40 pixels past each edge; magnitudes run from 10.5 to 16.5.
  std::uniform_real_distribution<double> pos(-40, kSide + 40), mag(10.5, 16.5);
  std::vector<qm::testing::TruthStar> catalogue;
  std::vector<Source> stars;
  for (int k = 0; k < star_count; ++k) {
    const double x = pos(rng), y = pos(rng);
    qm::RaDec p = qm::StandardToRaDec((x - kSide / 2.0) * kRadPerPixel, -(y - kSide / 2.0) * kRadPerPixel,
                                      centre.ra_h, centre.dec_deg);
    // RA is rounded to a thousandth of a second of time and Dec to a hundredth of an arcsecond, so
    // each star is drawn where the catalogue places it.
    p.ra_h = std::round(p.ra_h * 3600 * 1000) / 3600 / 1000;
    p.dec_deg = std::round(p.dec_deg * 3600 * 100) / 3600 / 100;
    const float m = float(std::round(mag(rng) * 100) / 100);
    catalogue.push_back({p.ra_h, p.dec_deg, m + 0.5f, m, 0, 0});
    // Keeps RA and Dec, not pixels, in x and y, because each frame's pointing differs.
    stars.push_back({p.ra_h, p.dec_deg, m});
  }
  qm::testing::WriteUSNOBList(dir, catalogue);
  for (int i = 0; i < kFrames; ++i) {
    // The mount drifts a few pixels between frames.
    const qm::RaDec c = qm::StandardToRaDec((3.0 * i - 6) * kRadPerPixel, (-2.0 * i + 4) * kRadPerPixel,
                                            centre.ra_h, centre.dec_deg);
    std::vector<Source> sources;
    for (const Source& st : stars) sources.push_back(PixelOf(c.ra_h, c.dec_deg, st.x, st.y, st.mag));
    // Eros is appended last, with this frame's ephemeris place and magnitude.
    sources.push_back(PixelOf(c.ra_h, c.dec_deg, places[size_t(i)].ra_h, places[size_t(i)].dec_deg,
                              places[size_t(i)].mag));
    // Seed 100 + i gives each frame its own noise.
    WriteFrame(dir / ("frame" + std::to_string(i + 1) + ".fits"), sources, int(i * kMinutesApart), uint32_t(100 + i));
  }
  std::ofstream(stamp) << "generated\n";
  return centre;
}

// The frames as the program loads them.
std::vector<std::unique_ptr<qm::TCCD>> LoadFrames(const fs::path& dir, qm::UserInterface& ui) {
  // Uses the load options taken from the current settings, with the progress display turned off.
  qm::LoadImageOptions options = qm::LoadImageOptions::FromSettings();
  options.no_progress = true;
  std::vector<std::unique_ptr<qm::TCCD>> images;
  for (int i = 0; i < kFrames; ++i) {
    images.push_back(std::make_unique<qm::TCCD>());
    images.back()->LoadImage(ui, (dir / ("frame" + std::to_string(i + 1) + ".fits")).string(), options);
  }
  return images;
}

// Seconds per stage; Total() is used to pick the best repeat as a whole.
struct StageTimes {
  double load = 0, detect = 0, match = 0, plate = 0, search = 0, identify = 0;
  double Total() const { return load + detect + match + plate + search + identify; }
};

// The driver's stages one by one, with the same calls and settings, each timed.
StageTimes RunStages(const fs::path& dir, qm::RaDec centre, const qm::OrbitList& orbits, int& movers_found,
                     std::string& identified) {
  const qm::TSettings& s = qm::Settings;
  qm::HeadlessUserInterface ui(std::cerr);
  StageTimes t;
  auto start = Clock::now();
  // The load stage includes reading and converting all five FITS files.
  const std::vector<std::unique_ptr<qm::TCCD>> owned = LoadFrames(dir, ui);
  std::vector<qm::TCCD*> images;
  for (const auto& image : owned) images.push_back(image.get());
  t.load = Seconds(start);

  start = Clock::now();
  std::vector<std::unique_ptr<qm::TObjList>> owned_lists;
  std::vector<qm::TObjList*> lists;
  for (qm::TCCD* image : images) {
    owned_lists.push_back(std::make_unique<qm::TObjList>());
    owned_lists.back()->DetectObjects(*image, s.ApertureRadius, 0, nullptr, s.Saturation, s.SigmaLimit);
    owned_lists.back()->ApplyTransform();
    lists.push_back(owned_lists.back().get());
  }
  t.detect = Seconds(start);

  // Alignment, stationary objects, the catalogue, the pattern match and the reference stars.
  start = Clock::now();
  // Every frame is aligned against frame 0, and both lists are set to flux order before each
  // FindShift.
  for (size_t i = 1; i < lists.size(); ++i) {
    lists[0]->SetSortMode(qm::SortMode::ByFlux);
    lists[i]->SetSortMode(qm::SortMode::ByFlux);
    qm::FindShift(*lists[0], *lists[i], s.NoAlign, nullptr, false, float(kSide), s.NoAlign);
  }
  std::vector<int> stationary, matched;
  qm::MarkStationaryObjects(lists, stationary, s.SearchRadius);
  // Field width in degrees: 4096 · 9e-6 rad = 0.0369 rad ≈ 2.11°, plus twice the Pointing setting
  // divided by 60.
  const double field = kSide * kRadPerPixel * 180 / M_PI + 2 * s.Pointing / 60.0;
  qm::CatalogStars stars;
  // The catalogue is read for the year of frame 0's ObsTime, in a square box of that width around
  // the centre.
  qm::ReadStarCat(s.Catalog, s.Color, stars, s.MinMag, float(qm::JDToYear(images[0]->ObsTime)),
                  {centre.ra_h, centre.dec_deg, field, field}, ui);
  qm::TObjList catalogue;
  // Each catalogue star becomes a TObj of kind Reference, so it can be projected and matched like
  // a detected object.
  for (const qm::CatalogStar& c : stars) {
    auto star = std::make_unique<qm::TObj>();
    star->RA = c.ra_h;
    star->Dec = c.dec_deg;
    star->Mag = c.mag;
    star->Kind = qm::ObjKind::Reference;
    catalogue.Add(std::move(star));
  }
  catalogue.CatalogId = s.Catalog;
  // Projects the catalogue onto a 4096-pixel square using frame 0's pixel sizes and the focal
  // length and PA from the settings.
  qm::ProjectToImage(catalogue, kSide, kSide, centre.ra_h, centre.dec_deg, images[0]->PixelWidth,
                     images[0]->PixelHeight, s.FocalLength, s.PA, 0);
  // The catalogue goes into magnitude order and frame 0 into flux order before MatchPattern.
  catalogue.SetSortMode(qm::SortMode::ByMag);
  lists[0]->SetSortMode(qm::SortMode::ByFlux);
  const qm::PatternMatch match =
      qm::MatchPattern(*lists[0], catalogue, 0, nullptr, true, s.MatchRadius, float(kSide),
                       float(s.VarPA * M_PI / 180), s.VarFocalLen / 100, s.NoMatch, s.NoMatch,
                       catalogue.IndexOfMag(s.MaxMag));
  // The trial count from the match is passed on to the identification of reference stars across
  // all frames.
  qm::IdentifyReferenceStars(catalogue, lists, images, s.MatchRadius, s.MaxMag, s.MinMag, matched, true,
                             match.trials);
  t.match = Seconds(start);

  start = Clock::now();
  for (size_t i = 0; i < images.size(); ++i) {
    // The plate centre is pixel (2048, 2048) at the field centre. The fitted PlateX and PlateY are
    // stored on each image for the later stages.
    const qm::PlateCentre plate_centre{kSide / 2.0, kSide / 2.0, centre.ra_h, centre.dec_deg};
    const qm::AstrometryResult a =
        qm::ReduceReferenceStars(catalogue, *lists[i], s.FitOrder, s.PosResidual, plate_centre);
    images[i]->PlateX = a.plate.x;
    images[i]->PlateY = a.plate.y;
    qm::PhotometricReduction(catalogue, *lists[i], s.MagResidual);
  }
  t.plate = Seconds(start);

  start = Clock::now();
  std::vector<qm::TMoverInfo> movers;
  // Frame 0 is set back to flux order before the search. The search returns the number of movers
  // and fills movers.
  lists[0]->SetSortMode(qm::SortMode::ByFlux);
  movers_found = qm::DetectMovingObjects(lists, images, s.SearchRadius, s.ApertureRadius, movers);
  t.search = Seconds(start);

  start = Clock::now();
  // Uses the orbit list that main loaded once, so loading the orbit file is not part of this
  // stage.
  qm::IdentifyMinorPlanets(images, nullptr, centre.ra_h, centre.dec_deg, movers, orbits, nullptr);
  t.identify = Seconds(start);
  identified.clear();
  // Joins the movers' names with single spaces.
  for (const qm::TMoverInfo& m : movers) identified += (identified.empty() ? "" : " ") + m.Name;
  return t;
}

// The whole reduction through the driver, images loaded as the program loads them; the report's
// lines of Eros.
int RunDriver(const fs::path& dir, qm::RaDec centre, double& seconds, double& cpu_seconds) {
  qm::HeadlessUserInterface ui(std::cerr);
  // The old report, Report, Log and MoverInfos are cleared, so each repeat starts empty and the
  // report count below covers this run only.
  fs::remove(dir / "out" / "MPCReport.txt");
  qm::Report = std::make_unique<qm::TMPCReport>();
  qm::Log = std::make_unique<qm::TLogFile>();
  qm::MoverInfos.clear();
  auto start = Clock::now();
  // The CPU clock starts together with the wall clock, and both include loading.
  const double cpu = ProcessCpuSeconds();
  const std::vector<std::unique_ptr<qm::TCCD>> owned = LoadFrames(dir, ui);
  std::vector<qm::TCCD*> images;
  for (const auto& image : owned) images.push_back(image.get());
  // The reduction's dialogs are answered from this script rather than by a user.
  qm::AnswerScript answers = qm::AnswerScript::FromText("verify accept\n");
  std::ostringstream messages;
  qm::ScriptedReductionDialogs dialogs(answers, messages);
  std::array<std::unique_ptr<qm::TObjList>, qm::kSeriesSlotCount> lists;
  qm::DoDataReduction(ui, dialogs, centre.ra_h, centre.dec_deg, kSide / 2.0, kSide / 2.0, images, lists, kFrames,
                      true, true);
  seconds = Seconds(start);
  cpu_seconds = ProcessCpuSeconds() - cpu;
  int eros = 0;
  std::ifstream report(qm::Report->GetFileName(), std::ios::binary);
  // Counts report lines that start with "00433"; a complete run gives one per frame, that is 5.
  for (std::string line; std::getline(report, line);) eros += line.compare(0, 5, "00433") == 0;
  qm::MoverInfos.clear();
  return eros;
}

// Formats v with a fixed number of decimals.
std::string Fix(double v, int decimals) { return qm::FloatToStrFix(0, uint8_t(decimals), false, v); }

}  // namespace

int main(int argc, char** argv) {
  const bench::Options options(argc, argv,
                              "quillmere_reduce_bench [--dir DIR] [--orbits N] [--stars N] [--repeat R]",
                              {"--dir", "--orbits", "--stars", "--repeat"});
  // Defaults to reduce-bench under the system's temporary folder.
  const fs::path dir = options.Text("--dir", (sky::SystemTempFolder() / "reduce-bench").string());
  const long orbit_lines = options.Number("--orbits", 1400000);
  const int star_count = int(options.Number("--stars", 3000)), repeat = int(options.Number("--repeat", 3));
  try {
    UseSettings(dir);
    const qm::RaDec centre = Prepare(dir, orbit_lines, star_count);
    // After Prepare, the orbit folder is switched from orbits/ to the subfolder for this line
    // count.
    qm::Settings.MPCOrbDir = (dir / "orbits" / std::to_string(orbit_lines)).string() + "/";

    qm::HeadlessUserInterface ui(std::cerr);
    auto start = Clock::now();
    // The orbit list is loaded once, timed on its own and shared by every RunStages repeat.
    qm::OrbitDatabase = std::make_unique<qm::OrbitList>(qm::TMPCOrbFile(qm::Settings.MPCOrbDir, ui).Load());
    const double orbit_load = Seconds(start);
    std::cout << "series: " << kFrames << " frames of " << kSide << " x " << kSide << ", " << star_count
              << " stars and (433) Eros, in " << dir.string() << "\n"
              << "orbit file: " << qm::OrbitDatabase->size() << " orbits, loaded in " << Fix(orbit_load, 2)
              << " s (at program start, not part of the reduction)\n";

    StageTimes best;
    int movers = 0;
    std::string names;
    for (int r = 0; r < repeat; ++r) {
      const StageTimes t = RunStages(dir, centre, *qm::OrbitDatabase, movers, names);
      // The best repeat is chosen by its sum, so every printed stage comes from the same run.
      if (r == 0 || t.Total() < best.Total()) best = t;
    }
    std::cout << "stage times [s], best of " << repeat << ":\n"
              << "  load      " << Fix(best.load, 3) << "\n  detect    " << Fix(best.detect, 3) << "\n  match     "
              << Fix(best.match, 3) << "\n  plate     " << Fix(best.plate, 3) << "\n  search    "
              << Fix(best.search, 3) << "\n  identify  " << Fix(best.identify, 3)
              << " (goal: under 0.3 s on 8 cores)\n  sum       "
              << Fix(best.Total(), 3) << "\n"
              << "movers found: " << movers << " (" << names << ")\n";

    // driver starts at 1e9 s, so the first repeat always replaces it.
    double driver = 1e9, driver_cpu = 0;
    int eros_lines = 0;
    for (int r = 0; r < repeat; ++r) {
      double seconds = 0, cpu = 0;
      eros_lines = RunDriver(dir, centre, seconds, cpu);
      // The CPU time kept is the one from the run with the shortest wall time.
      if (seconds < driver) driver = seconds, driver_cpu = cpu;
    }
    std::cout << "end to end (load + driver with report and log), best of " << repeat << ": " << Fix(driver, 3)
              << " s, CPU " << Fix(driver_cpu, 3) << " s on all threads (goal: under 5 s)\n"
              << "report lines of (433) Eros: " << eros_lines << " of " << kFrames << '\n';
    double load_avg[3] = {0, 0, 0};
    // The load average is printed only when all three values are available.
    if (getloadavg(load_avg, 3) == 3)
      std::cout << "machine load average: " << Fix(load_avg[0], 2) << ' ' << Fix(load_avg[1], 2) << ' '
                << Fix(load_avg[2], 2) << " on " << std::thread::hardware_concurrency() << " cores\n";
    // The exit status is 0 only when the report holds an Eros line for each of the 5 frames.
    return eros_lines == kFrames ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "quillmere_reduce_bench: " << e.what() << '\n';
    return 1;
  }
}
