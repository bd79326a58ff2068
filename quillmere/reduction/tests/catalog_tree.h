#pragma once
// Writes catalogue trees in the distribution layouts the readers take (USNO-A2.0, USNO-B1.0 and
// its text list, UCAC-2, UCAC-3, CMC-14) from one list of true stars, for the tests and the
// benchmark. Every zone file of a layout is written, empty where no star falls, so a reader
// never prompts for a disc. Positions should lie on a grid of 0.002 s of RA and 0.01" of Dec,
// which every layout stores exactly.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qm::testing {

struct TruthStar {
  double ra_h, dec_deg;  // J2000 [h, deg]
  float b, r;            // blue and red magnitudes, 0.1 mag steps for USNO-A [mag]
  float pm_ra, pm_dec;   // [mas/yr]; RA on the sky (cos Dec included), 2 mas/yr steps
};

inline void PutLittle32(std::string& out, int32_t v) {
  for (int i = 0; i < 4; ++i) out += char((uint32_t(v) >> (8 * i)) & 0xFF);
}
inline void PutBig32(std::string& out, int32_t v) {
  for (int i = 3; i >= 0; --i) out += char((uint32_t(v) >> (8 * i)) & 0xFF);
}
inline void SetLittle16(std::string& rec, size_t at, int v) {
  rec[at] = char(v & 0xFF), rec[at + 1] = char((v >> 8) & 0xFF);
}
inline void SetLittle32(std::string& rec, size_t at, int32_t v) {
  for (int i = 0; i < 4; ++i) rec[at + size_t(i)] = char((uint32_t(v) >> (8 * i)) & 0xFF);
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string Padded(long v, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*ld", width, v);
  return buf;
}

// Stars of each zone (zone_of gives 0-based zone or -1 outside the catalogue), sorted by RA.
template <class ZoneOf>
std::vector<std::vector<TruthStar>> ByZone(const std::vector<TruthStar>& stars, int zones, ZoneOf zone_of) {
  std::vector<std::vector<TruthStar>> out(static_cast<size_t>(zones));
  for (const TruthStar& s : stars) {
    int z = zone_of(s.dec_deg);
    if (z >= 0 && z < zones) out[size_t(z)].push_back(s);
  }
  for (auto& zone : out)
    std::stable_sort(zone.begin(), zone.end(), [](const TruthStar& a, const TruthStar& b) { return a.ra_h < b.ra_h; });
  return out;
}

inline int64_t Round(double v) { return int64_t(std::llround(v)); }

// Accelerator: per 0.25 h of RA, the start, the first record (1-based) and the count.
inline std::string Accelerator(const std::vector<TruthStar>& zone) {
  std::string text;
  size_t i = 0;
  for (int bin = 0; bin < 96; ++bin) {
    size_t first = i;
    while (i < zone.size() && zone[i].ra_h < (bin + 1) * 0.25) ++i;
    char line[64];
    std::snprintf(line, sizeof line, "%5.2f %8zu %8zu\n", bin * 0.25, first + 1, i - first);
    text += line;
  }
  return text;
}

inline int UsnoZoneOf(double dec, double width) { return int(std::floor((dec + 90) / width + 1e-9)); }

inline void WriteUSNOATree(const std::filesystem::path& dir, const std::vector<TruthStar>& stars) {
  auto zones = ByZone(stars, 24, [](double d) { return UsnoZoneOf(d, 7.5); });
  for (int z = 0; z < 24; ++z) {
    std::string cat;
    for (const TruthStar& s : zones[size_t(z)]) {
      PutBig32(cat, int32_t(Round(s.ra_h * 5400000)));
      PutBig32(cat, int32_t(Round((s.dec_deg + 90) * 360000)));
      PutBig32(cat, int32_t(Round(s.b * 10) * 1000 + Round(s.r * 10)));
    }
    std::string base = "zone" + Padded(z * 75, 4);  // lower case: the reader ignores case
    WriteBytes(dir / (base + ".cat"), cat);
    WriteBytes(dir / (base + ".acc"), Accelerator(zones[size_t(z)]));
  }
}

inline void WriteUSNOB1Tree(const std::filesystem::path& dir, const std::vector<TruthStar>& stars) {
  auto zones = ByZone(stars, 1800, [](double d) { return UsnoZoneOf(d, 0.1); });
  for (int z = 0; z < 1800; ++z) {
    std::string cat;
    cat.reserve(zones[size_t(z)].size() * 80);
    for (const TruthStar& s : zones[size_t(z)]) {
      PutLittle32(cat, int32_t(Round(s.ra_h * 5400000)));
      PutLittle32(cat, int32_t(Round((s.dec_deg + 90) * 360000)));
      int64_t mu_ra = Round((s.pm_ra / 1000.0 + 10) * 500), mu_dec = Round((s.pm_dec / 1000.0 + 10) * 500);
      PutLittle32(cat, int32_t(mu_dec * 10000 + mu_ra));
      PutLittle32(cat, 0);
      PutLittle32(cat, 0);
      for (float m : {s.b, s.r, s.b, s.r}) PutLittle32(cat, int32_t(Round(m * 100)));
      for (int w = 9; w < 20; ++w) PutLittle32(cat, 0);
    }
    std::string base = Padded(z / 10, 3) + "/b" + Padded(z, 4);
    WriteBytes(dir / (base + ".cat"), cat);
    WriteBytes(dir / (base + ".acc"), Accelerator(zones[size_t(z)]));
  }
}

// Counts of each zone's stars with RA below each 0.1 h bin's start.
inline std::vector<std::vector<int32_t>> BinStarts(const std::vector<std::vector<TruthStar>>& zones) {
  std::vector<std::vector<int32_t>> starts;
  for (const auto& zone : zones) {
    std::vector<int32_t> s(241);
    size_t i = 0;
    for (int bin = 0; bin <= 240; ++bin) {
      while (i < zone.size() && zone[i].ra_h < bin * 0.1) ++i;
      s[size_t(bin)] = int32_t(i);
    }
    starts.push_back(s);
  }
  return starts;
}

inline void WriteUCAC2Tree(const std::filesystem::path& dir, const std::vector<TruthStar>& stars) {
  auto zones = ByZone(stars, 288, [](double d) { return UsnoZoneOf(d, 0.5); });
  auto starts = BinStarts(zones);
  std::string index;
  int32_t total = 0;
  for (int z = 0; z < 288; ++z) {
    for (int bin = 0; bin < 240; ++bin) PutLittle32(index, total + starts[size_t(z)][size_t(bin) + 1]);
    total += int32_t(zones[size_t(z)].size());
    std::string cat;
    for (const TruthStar& s : zones[size_t(z)]) {
      std::string rec(44, '\0');
      SetLittle32(rec, 0, int32_t(Round(s.ra_h * 15 * 3600000)));
      SetLittle32(rec, 4, int32_t(Round(s.dec_deg * 3600000)));
      SetLittle16(rec, 8, int(Round((s.r + 0.2) * 100)));
      SetLittle32(rec, 20, int32_t(Round(s.pm_ra * 10)));
      SetLittle32(rec, 24, int32_t(Round(s.pm_dec * 10)));
      cat += rec;
    }
    WriteBytes(dir / "u2" / ("z" + Padded(z + 1, 3)), cat);
  }
  WriteBytes(dir / "u2" / "u2index.da", index);
}

inline void WriteUCAC3Tree(const std::filesystem::path& dir, const std::vector<TruthStar>& stars) {
  auto zones = ByZone(stars, 360, [](double d) { return UsnoZoneOf(d, 0.5); });
  auto starts = BinStarts(zones);
  std::string index;
  for (int bin = 0; bin < 240; ++bin)
    for (int z = 0; z < 360; ++z) PutLittle32(index, starts[size_t(z)][size_t(bin)]);
  WriteBytes(dir / "u3index.unf", index);
  for (int z = 0; z < 360; ++z) {
    std::string cat;
    for (const TruthStar& s : zones[size_t(z)]) {
      std::string rec(84, '\0');
      SetLittle32(rec, 0, int32_t(Round(s.ra_h * 15 * 3600000)));
      SetLittle32(rec, 4, int32_t(Round((s.dec_deg + 90) * 3600000)));
      SetLittle16(rec, 8, int(Round(s.r * 1000)));
      SetLittle16(rec, 10, int(Round(s.r * 1000)));
      SetLittle32(rec, 28, int32_t(Round(s.pm_ra * 10)));
      SetLittle32(rec, 32, int32_t(Round(s.pm_dec * 10)));
      SetLittle16(rec, 56, int(Round(s.b * 1000)));
      cat += rec;
    }
    WriteBytes(dir / ("z" + Padded(z + 1, 3)), cat);
  }
}

// "hh mm ss.sss" and "sdd mm ss.ss" of a position on the grid.
inline std::string RaText(double ra_h, int decimals) {
  int64_t units = Round(ra_h * 3600 * std::pow(10, decimals));
  int64_t per_s = Round(std::pow(10, decimals));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02lld %02lld %0*.*f", (long long)(units / per_s / 3600),
                (long long)(units / per_s / 60 % 60), decimals + 3, decimals, double(units % (60 * per_s)) / double(per_s));
  return buf;
}
inline std::string DecText(double dec) {
  int64_t cs = Round(std::fabs(dec) * 360000);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%c%02lld %02lld %05.2f", dec < 0 ? '-' : '+', (long long)(cs / 360000),
                (long long)(cs / 6000 % 60), double(cs % 6000) / 100);
  return buf;
}

// CMC-14: J and Ks are written so that J - Ks = 0.5 (fit for photometry).
inline void WriteCMC14Tree(const std::filesystem::path& dir, const std::vector<TruthStar>& stars) {
  auto zones = ByZone(stars, 17, [](double d) { return d < -30 ? -1 : int(std::floor((d + 30) / 5)); });
  for (int z = 0; z < 17; ++z) {
    std::string cat;
    for (const TruthStar& s : zones[size_t(z)]) {
      std::string rec(102, ' ');
      auto put = [&](int column, const std::string& text) { rec.replace(size_t(column) - 1, text.size(), text); };
      put(17, RaText(s.ra_h, 3));
      put(31, DecText(s.dec_deg));
      char mag[16];
      std::snprintf(mag, sizeof mag, "%6.3f", s.r);
      put(45, mag);
      std::snprintf(mag, sizeof mag, "%6.3f", s.r - 1.0);
      put(81, mag);
      std::snprintf(mag, sizeof mag, "%6.3f", s.r - 1.5);
      put(88, mag);
      rec[100] = '\r', rec[101] = '\n';
      cat += rec;
    }
    int n = z + 1;
    std::string suffix = n <= 6 ? "s" + std::to_string(6 - n) : n <= 16 ? "n" + std::to_string(n - 7) : "na";
    WriteBytes(dir / ("cmc14" + suffix + ".dat"), cat);
  }
}

// The text list "USNO-B.dat": a header whose labels mark the columns, then one star a line.
inline void WriteUSNOBList(const std::filesystem::path& dir, const std::vector<TruthStar>& stars) {
  std::string text = "USNO-B1.0 list of a field\n";
  text += "   id        |           RA|          DEC|  MuRA|  MuDEC|     B1|     R1|     B2|     R2|\n";
  for (const TruthStar& s : stars) {
    char line[160];
    std::snprintf(line, sizeof line, "%-13s %s  %s  %6.0f  %6.0f %7.2f %7.2f %7.2f %7.2f\n", "1234-0567890",
                  RaText(s.ra_h, 3).c_str(), DecText(s.dec_deg).c_str(), double(s.pm_ra), double(s.pm_dec),
                  double(s.b), double(s.r), double(s.b), double(s.r));
    text += line;
  }
  WriteBytes(dir / "USNO-B.dat", text);
}

}  // namespace qm::testing
