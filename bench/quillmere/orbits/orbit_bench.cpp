// The orbit database at full size: a generated minor-planet file of 1.4 million element lines
// in the published layout is loaded through the harness (time and peak memory against `cat`
// reading the same file), then the ephemeris of every orbit is computed for one instant on one
// thread and on all cores, and PyEphem's rate per object is measured for comparison.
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
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/folders.h"
#include "quillmere/core/headless_ui.h"
#include "quillmere/core/orbit_database.h"
#include "quillmere/core/orbit_elements.h"
#include "quillmere/core/sun_observer.h"
#include "quillmere/core/text_format.h"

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

// Packed number: 5 digits, then a letter for the ten-thousands, then "~" and four base-62 digits.
std::string PackedNumber(long n) {
  static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  if (n < 100000) return qm::ZeroPad(std::to_string(n), 5);
  if (n < 620000) return digits[n / 10000] + qm::ZeroPad(std::to_string(n % 10000), 4);
  n -= 620000;
  return std::string("~") + digits[n / 238328 % 62] + digits[n / 3844 % 62] + digits[n / 62 % 62] + digits[n % 62];
}

// Packed provisional designation number j: "K14A00A" (year 2000-2024, half-month, order in it).
std::string PackedProvisional(long j) {
  static const char letters[] = "ABCDEFGHJKLMNOPQRSTUVWXYZ";  // no I
  static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  const long order = j % 25, cycle = j / 25 % 620, half_month = j / 15500 % 24, year = j / 372000 % 25;
  return std::string("K") + qm::ZeroPad(std::to_string(year), 2) + letters[half_month] +
         digits[cycle / 10] + char('0' + cycle % 10) + letters[order];
}

void Put(std::string& line, size_t column, const std::string& text) { line.replace(column - 1, text.size(), text); }

void Generate(const fs::path& dir, long lines) {
  fs::create_directories(dir);
  std::ofstream out(dir / "MPCOrb.dat", std::ios::binary);
  out << "MINOR PLANET CENTER ORBIT DATABASE (MPCORB)\n\nGenerated for a benchmark.\n\n"
      << "Des'n     H     G   Epoch     M        Peri.      Node       Incl.       e            n"
         "           a        Reference #Obs #Opp    Arc    rms  Perts   Computer\n"
      << std::string(202, '-') << '\n';
  std::mt19937_64 rng(20261212);
  std::uniform_real_distribution<double> u(0, 1);
  std::string line;
  for (long k = 1; k <= lines; ++k) {
    line.assign(202, ' ');
    const double a = 1.2 + 4 * u(rng), e = 0.35 * u(rng) * u(rng);
    // Like the published file: numbered objects in order, then provisional designations in an
    // order the load has to sort.
    const long numbered = lines * 4 / 7;
    Put(line, 1, k <= numbered ? PackedNumber(k) : PackedProvisional((k - numbered) * 7919 % 9300000));
    Put(line, 9, qm::FloatToStrFix(5, 2, false, 10 + 10 * u(rng)));
    Put(line, 15, " 0.15");
    Put(line, 21, "K24AH");
    Put(line, 27, qm::FloatToStrFix(9, 5, false, 360 * u(rng)));
    Put(line, 38, qm::FloatToStrFix(9, 5, false, 360 * u(rng)));
    Put(line, 49, qm::FloatToStrFix(9, 5, false, 360 * u(rng)));
    Put(line, 60, qm::FloatToStrFix(9, 5, false, 35 * u(rng) * u(rng)));
    Put(line, 71, qm::FloatToStrFix(9, 7, false, e));
    Put(line, 81, qm::FloatToStrFix(11, 8, false, 0.985607668601425 / (a * std::sqrt(a))));
    Put(line, 93, qm::FloatToStrFix(11, 7, false, a));
    Put(line, 106, "0 MPO000000  1234  12 2001-2024 0.50 M-v 38h MPCLINUX   0000");
    Put(line, 167, "(" + std::to_string(k) + ") Bench");
    Put(line, 195, "20240101");
    out << line << '\n';
  }
  std::ofstream comets(dir / "Comet.dat", std::ios::binary);
  comets << "    CK15A020  2015 08  1.8353  5.341055  1.000000  208.8369  258.5042  109.1696          "
            "  10.5  4.0  C/2015 A2 (PANSTARRS)                                    MPC 93587\n";
  if (!out || !comets) throw std::runtime_error("cannot write the benchmark files in " + dir.string());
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
  std::string Describe() const {
    std::vector<double> cpu;
    double peak = 0;
    for (const ChildCost& c : costs) {
      cpu.push_back(c.cpu_s);
      peak = std::max(peak, c.peak_mib);
    }
    return "min " + Seconds3(MinWall()) + " s, median " + Seconds3(MedianWall()) + " s (CPU median " +
           Seconds3(Median(cpu)) + " s), peak " + qm::FloatToStrFix(0, 1, false, peak) + " MiB";
  }
};

}  // namespace

int main(int argc, char** argv) {
  long lines = 1400000;
  int runs = 5;
  fs::path dir = sky::SystemTempFolder() / "orbit-bench";
  for (int k = 1; k + 1 < argc; k += 2) {
    if (!std::strcmp(argv[k], "--lines")) lines = std::stol(argv[k + 1]);
    else if (!std::strcmp(argv[k], "--dir")) dir = argv[k + 1];
    else if (!std::strcmp(argv[k], "--runs")) runs = std::max(1, std::stoi(argv[k + 1]));
  }
  dir /= std::to_string(lines);
  const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
  if (!fs::exists(dir / "MPCOrb.dat")) Generate(dir, lines);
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

  const fs::path script = fs::path(__FILE__).parent_path() / "pyephem_rate.py";
  if (FILE* p = popen(("/usr/bin/python3 '" + script.string() + "' 20000").c_str(), "r")) {
    char buffer[64] = {};
    const bool got = std::fgets(buffer, sizeof buffer, p) != nullptr;
    if (pclose(p) == 0 && got) {
      const double pyephem = std::atof(buffer);
      std::cout << "PyEphem: " << qm::FloatToStrFix(0, 0, false, pyephem) << " objects/s; 1 thread here is "
                << qm::FloatToStrFix(0, 1, false, rate / pyephem) << "x that\n";
    }
  }
  return identical ? 0 : 1;
}
