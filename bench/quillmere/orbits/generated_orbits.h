#pragma once
// A minor-planet orbit file at full size for the benchmarks: element lines in the published
// layout with random, plausible elements, numbered objects first.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "quillmere/core/text_format.h"

namespace bench {

// Packed number: 5 digits, then a letter for the ten-thousands, then "~" and four base-62 digits.
inline std::string PackedNumber(long n) {
  static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  if (n < 100000) return qm::ZeroPad(std::to_string(n), 5);
  if (n < 620000) return digits[n / 10000] + qm::ZeroPad(std::to_string(n % 10000), 4);
  n -= 620000;
  return std::string("~") + digits[n / 238328 % 62] + digits[n / 3844 % 62] + digits[n / 62 % 62] + digits[n % 62];
}

// Packed provisional designation number j: "K14A00A" (year 2000-2024, half-month, order in it).
inline std::string PackedProvisional(long j) {
  static const char letters[] = "ABCDEFGHJKLMNOPQRSTUVWXYZ";  // no I
  static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  const long order = j % 25, cycle = j / 25 % 620, half_month = j / 15500 % 24, year = j / 372000 % 25;
  return std::string("K") + qm::ZeroPad(std::to_string(year), 2) + letters[half_month] +
         digits[cycle / 10] + char('0' + cycle % 10) + letters[order];
}

inline void Put(std::string& line, size_t column, const std::string& text) { line.replace(column - 1, text.size(), text); }

// Writes MPCOrb.dat of `lines` element lines and a one-comet Comet.dat into `dir`. A line of
// `real_lines` takes the place of the generated line of its designation (columns 1-7).
inline void WriteGeneratedOrbitFiles(const std::filesystem::path& dir, long lines,
                                     const std::vector<std::string>& real_lines = {}) {
  namespace fs = std::filesystem;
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
    for (const std::string& real : real_lines)
      if (real.compare(0, 7, line, 0, 7) == 0) line = real;
    out << line << '\n';
  }
  std::ofstream comets(dir / "Comet.dat", std::ios::binary);
  comets << "    CK15A020  2015 08  1.8353  5.341055  1.000000  208.8369  258.5042  109.1696          "
            "  10.5  4.0  C/2015 A2 (PANSTARRS)                                    MPC 93587\n";
  if (!out || !comets) throw std::runtime_error("cannot write the benchmark files in " + dir.string());
}

}  // namespace bench
