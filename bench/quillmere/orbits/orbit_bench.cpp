// The orbit database at full size: a generated minor-planet file of 1.4 million element lines
// in the published layout is loaded through the harness (time and peak memory against `cat`
// reading the same file), then the ephemeris of every orbit is computed for one instant on one
// thread and on all cores, and PyEphem's rate is measured on the first orbits of the same file
// (its places read, and the first of them checked against ours to 1").
//
// Usage: orbit_bench [--lines N] [--dir DIR] [--runs R]   (DIR default: $TMPDIR/orbit-bench;
// the files are generated there once and reused. The read and the load are timed R times,
// default 5, alternately: the minimum and the median stand for a machine shared with other work)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_options.h"
#include "common/folders.h"
#include "generated_orbits.h"
#include "quillmere/core/headless_ui.h"
#include "quillmere/core/orbit_elements.h"
#include "quillmere/core/sun_observer.h"
#include "quillmere/core/text_format.h"
#include "quillmere/reduction/orbit_database.h"

namespace fs = std::filesystem;

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// CPU time of this process, all threads [s]: unlike the wall time, not stretched by other work.
double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct ChildCost {
  double wall_s;    // elapsed
  double cpu_s;     // user + system time of the command, all its threads
  double peak_mib;  // its peak memory (resident)
};

double CpuSeconds(const rusage& u) {
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs a shell command. The CPU time does not depend on how busy the machine is; the wall time does.
ChildCost RunChild(const std::string& command) {
  auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("failed: " + command);
  return {Seconds(start), CpuSeconds(usage), usage.ru_maxrss / 1024.0};
}

// Angle between our place and (ra_deg, dec_deg) [arcsec].
double ArcsecApart(const qm::Ephemeris& ours, double ra_deg, double dec_deg) {
  const double r = M_PI / 180, a1 = ours.ra_h * 15 * r, d1 = ours.dec_deg * r, a2 = ra_deg * r, d2 = dec_deg * r;
  const double x = std::cos(d1) * std::cos(a1) - std::cos(d2) * std::cos(a2),
               y = std::cos(d1) * std::sin(a1) - std::cos(d2) * std::sin(a2), z = std::sin(d1) - std::sin(d2);
  return 2 * std::asin(std::sqrt(x * x + y * y + z * z) / 2) / r * 3600;
}

std::string Seconds3(double s) { return qm::FloatToStrFix(0, 3, false, s); }

// Minimum and median of the runs' wall and CPU times, and the peak memory.
struct Runs {
  std::vector<ChildCost> costs;

  static double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  }
  std::vector<double> Walls() const {
    std::vector<double> v;
    for (const ChildCost& c : costs) v.push_back(c.wall_s);
    return v;
  }
  double MinWall() const {
    const std::vector<double> walls = Walls();
    return *std::min_element(walls.begin(), walls.end());
  }
  double MedianWall() const { return Median(Walls()); }
  double MedianCpu() const {
    std::vector<double> cpu;
    for (const ChildCost& c : costs) cpu.push_back(c.cpu_s);
    return Median(cpu);
  }
  std::string Describe() const {
    double peak = 0;
    for (const ChildCost& c : costs) peak = std::max(peak, c.peak_mib);
    return "min " + Seconds3(MinWall()) + " s, median " + Seconds3(MedianWall()) + " s (CPU median " +
           Seconds3(MedianCpu()) + " s), peak " + qm::FloatToStrFix(0, 1, false, peak) + " MiB";
  }
};

}  // namespace

int main(int argc, char** argv) {
  const bench::Options options(argc, argv, "orbit_bench [--lines N] [--dir DIR] [--runs R]",
                              {"--lines", "--dir", "--runs"});
  const long lines = options.Number("--lines", 1400000);
  const int runs = int(options.Number("--runs", 5));
  const fs::path dir =
      fs::path(options.Text("--dir", (sky::SystemTempFolder() / "orbit-bench").string())) / std::to_string(lines);
  const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
  if (!fs::exists(dir / "MPCOrb.dat")) bench::WriteGeneratedOrbitFiles(dir, lines);
  const fs::path file = dir / "MPCOrb.dat";
  std::cout << "file: " << file.string() << " (" << fs::file_size(file) / 1048576 << " MiB, " << lines
            << " element lines)\n";

  RunChild("cat '" + file.string() + "' > /dev/null");  // warm the page cache
  Runs cat, load;
  for (int run = 0; run < runs; ++run) {
    cat.costs.push_back(RunChild("cat '" + file.string() + "' > /dev/null"));
    load.costs.push_back(RunChild("'" + (bin / "qmtool").string() + "' orbits --dir '" + dir.string() + "' > /dev/null"));
  }
  std::cout << "read (cat), " << runs << " runs:    " << cat.Describe() << '\n'
            << "load (qmtool), " << runs << " runs: " << load.Describe() << "\n  "
            << qm::FloatToStrFix(0, 2, false, load.MinWall() / cat.MinWall()) << "x the read time (minima), "
            << qm::FloatToStrFix(0, 2, false, load.MedianWall() / cat.MedianWall()) << "x (medians); goal 3x\n";
  double load_avg[1] = {0};
  if (getloadavg(load_avg, 1) == 1)
    std::cout << "machine load average: " << qm::FloatToStrFix(0, 1, false, load_avg[0]) << " on "
              << std::thread::hardware_concurrency() << " cores\n";

  qm::HeadlessUserInterface ui(std::cerr);
  auto start = std::chrono::steady_clock::now();
  qm::OrbitList orbits = qm::TMPCOrbFile(dir, ui).Load();
  std::cout << "load (in process): " << qm::FloatToStrFix(0, 3, false, Seconds(start)) << " s, "
            << orbits.size() << " orbits\n";

  const double jd = 2460800.5;
  const qm::Vec3 sun = qm::EarthSunVector(jd);
  start = std::chrono::steady_clock::now();
  double cpu = ProcessCpuSeconds();
  qm::EphemerisList one = qm::EphemPosAll(orbits, 'V', jd, sun, 1);
  const double one_s = Seconds(start), one_cpu = ProcessCpuSeconds() - cpu;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  start = std::chrono::steady_clock::now();
  qm::EphemerisList all = qm::EphemPosAll(orbits, 'V', jd, sun, 0);
  const double all_s = Seconds(start);
  bool identical = one.size() == all.size();
  for (size_t k = 0; identical && k < one.size(); ++k)
    identical = std::memcmp(&one[k], &all[k], sizeof(qm::Ephemeris)) == 0;
  const double rate = double(orbits.size()) / one_cpu;
  std::cout << "ephemeris, 1 thread:  " << qm::FloatToStrFix(0, 3, false, one_s) << " s (CPU "
            << qm::FloatToStrFix(0, 3, false, one_cpu) << " s: " << qm::FloatToStrFix(0, 0, false, rate)
            << " objects per CPU second)\n"
            << "ephemeris, " << cores << " threads: " << qm::FloatToStrFix(0, 3, false, all_s)
            << " s (goal: under 1 s)\n"
            << "results identical on 1 and " << cores << " threads: " << (identical ? "yes" : "NO") << '\n';

  // The whole command on one thread: beyond the load (the orbits command), its CPU time is the
  // computation and the output.
  Runs ephem;
  for (int run = 0; run < runs; ++run)
    ephem.costs.push_back(RunChild("'" + (bin / "qmtool").string() + "' ephem --dir '" + dir.string() +
                                   "' --jd " + qm::FloatToStrFix(0, 1, false, jd) + " --threads 1 > /dev/null"));
  const double beyond_load = ephem.MedianCpu() - load.MedianCpu();
  std::cout << "qmtool ephem --threads 1, " << runs << " runs: " << ephem.Describe() << "\n  beyond the load: "
            << Seconds3(beyond_load) << " s CPU, " << qm::FloatToStrFix(0, 2, false, beyond_load / one_cpu)
            << "x the computation (goal 1.5x)\n";

  // PyEphem on the first lines of the same file at the same instant; its first places checked
  // against ours.
  const fs::path script = fs::path(__FILE__).parent_path() / "pyephem_rate.py";
  bool agree = true;
  if (FILE* p = popen(("/usr/bin/python3 '" + script.string() + "' '" + file.string() + "' 20000 " +
                       qm::FloatToStrFix(0, 1, false, jd)).c_str(), "r")) {
    char buffer[128] = {};
    const double pyephem = std::fgets(buffer, sizeof buffer, p) ? std::atof(buffer) : 0;
    double worst = 0;
    int compared = 0;
    while (std::fgets(buffer, sizeof buffer, p)) {  // designation,ra_deg,dec_deg
      char name[16] = {};
      double ra = 0, dec = 0;
      if (std::sscanf(buffer, "%15[^,],%lf,%lf", name, &ra, &dec) != 3) continue;
      auto it = std::find_if(orbits.begin(), orbits.end(), [&](const qm::TOrbElem& e) { return e.designation.view() == name; });
      if (it == orbits.end()) continue;
      worst = std::max(worst, ArcsecApart(one[size_t(it - orbits.begin())], ra, dec));
      ++compared;
    }
    if (pclose(p) == 0 && pyephem > 0) {
      agree = compared > 0 && worst < 1.0;
      std::cout << "PyEphem (places read): " << qm::FloatToStrFix(0, 0, false, pyephem)
                << " objects/s; 1 thread here is " << qm::FloatToStrFix(0, 1, false, rate / pyephem)
                << "x that; its first " << compared << " places within "
                << qm::FloatToStrFix(0, 3, false, worst) << "\" of ours" << (agree ? "" : " (NOT within 1\")") << '\n';
    }
  }
  return identical && agree ? 0 : 1;
}
