#include "quillmere/core/orbit_database.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "common/atomic_file.h"
#include "common/folders.h"
#include "quillmere/core/parallel_chunks.h"
#include "quillmere/core/text_format.h"
#include "quillmere/core/time_coords.h"

namespace qm {
namespace {

constexpr char kMinorPlanetFile[] = "MPCOrb.dat";
constexpr char kCometFile[] = "Comet.dat";
constexpr char kUserFile[] = "User.dat";
constexpr size_t kKeyLength = 7;  // update lines replace minor-planet lines with the same key
constexpr double kGaussDegPerDay = 0.985607668601425;

// Columns [first, first + count) counted from 1; what lies past the end of the line is absent.
std::string_view Columns(std::string_view line, size_t first, size_t count) {
  return first - 1 < line.size() ? line.substr(first - 1, count) : std::string_view();
}

std::string_view WithoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

// Packed-designation characters; "~" leads the packed numbers from 620000 on.
bool IsDesignationChar(char c) { return PackedCharToInt(c) >= 0 || c == '~'; }

// The leading designation characters (blanks dropped when `skip_blanks`), at most 10.
std::string_view LeadingDesignation(std::string_view field, bool skip_blanks, std::string& scratch) {
  scratch.clear();
  for (char c : field) {
    if (c == ' ' && skip_blanks) continue;
    if (!IsDesignationChar(c) || scratch.size() == 10) break;
    scratch += c;
  }
  return scratch;
}

// Readable name: leading blanks skipped, then characters of code 14 and above, at most 30.
std::string ReadableName(std::string_view field) {
  size_t start = field.find_first_not_of(' ');
  std::string name;
  for (size_t k = start; k < field.size() && name.size() < 30; ++k) {
    if (uint8_t(field[k]) < 14) break;
    name += field[k];
  }
  return TrimBoth(name);
}

std::optional<double> Number(std::string_view field) {
  ParsedFloat p = StrToFloatFlag(field, true, true);
  if (!p.ok()) return std::nullopt;
  return p.value;
}

std::optional<int64_t> Integer(std::string_view field) {
  ParsedInt p = StrToIntFlag(field, true);
  if (!p.ok()) return std::nullopt;
  return p.value;
}

// A number that must be there; else the record is damaged.
double Required(std::string_view field, const char* message, std::string_view name) {
  std::optional<double> value = Number(field);
  if (!value) throw std::runtime_error(std::string(message) + " " + std::string(name));
  return *value;
}

// Magnitude-like fields: empty, unreadable or 0 take the default.
double OrDefault(std::string_view field, double fallback) {
  std::optional<double> value = Number(field);
  return value && *value != 0 ? *value : fallback;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

// A minor-planet element line starts with a packed designation followed by a blank (within the
// first 8 columns) and holds the packed epoch in columns 21-25, e.g. "K205V".
bool IsMinorPlanetRecord(std::string_view line) {
  if (line.size() < 103 || !IsDesignationChar(line[0])) return false;
  size_t end = 0;
  while (end < 8 && IsDesignationChar(line[end])) ++end;
  if (end == 8 || line[end] != ' ') return false;
  return PackedCharToInt(line[20]) >= 0 && IsAllDigits(line.substr(21, 2)) &&
         PackedCharToInt(line[23]) >= 1 && PackedCharToInt(line[24]) >= 1;
}

// A comet element line holds the year and month of perihelion in columns 15-18 and 20-21.
bool IsCometRecord(std::string_view line) {
  if (line.size() < 79) return false;
  return Integer(line.substr(14, 4)) && Integer(line.substr(19, 2));
}

// Julian date of a packed epoch ("K205V": 2020 May 31, 0 h). Most lines of a file share a few
// epochs, so each thread remembers the last one.
double PackedEpoch(std::string_view packed, std::string_view name) {
  thread_local std::string last_packed;
  thread_local double last_jd = 0;
  if (packed == last_packed) return last_jd;
  const std::optional<int64_t> year = Integer(packed.substr(1, 2));
  if (!year) throw std::runtime_error("Error reading Epoch for " + std::string(name));
  last_jd = DateTimeToJD(PackedCharToInt(packed[0]) * 100 + int(*year), PackedCharToInt(packed[3]),
                         PackedCharToInt(packed[4]), 0, 0, 0, 0);
  last_packed = packed;
  return last_jd;
}

}  // namespace

bool ParseMinorPlanetLine(std::string_view line, TOrbElem& elem) {
  line = WithoutLineEnd(line);
  if (!IsMinorPlanetRecord(line)) return false;
  std::string scratch;
  elem.designation = LeadingDesignation(line.substr(0, 10), false, scratch);
  elem.name.assign(ReadableName(Columns(line, 166, 29)));
  const std::string_view name = elem.name.view().empty() ? elem.designation.view() : elem.name.view();
  elem.H = float(OrDefault(Columns(line, 9, 5), 14.0));
  elem.G = float(OrDefault(Columns(line, 15, 5), 0.15));

  const double epoch = PackedEpoch(line.substr(20, 5), name);
  const double m = Required(Columns(line, 27, 9), "Error reading Anomaly for", name);
  double n = Required(Columns(line, 81, 11), "Error reading mean Motion for", name);
  elem.peri_deg = Required(Columns(line, 38, 9), "Error reading Longitude of Peihelion for", name);
  elem.node_deg = Required(Columns(line, 49, 9), "Error reading Longitude of Node for", name);
  elem.incl_deg = Required(Columns(line, 60, 9), "Error reading Inclination for", name);
  elem.e = Required(Columns(line, 71, 9), "Error reading Excentricity for", name);
  std::optional<double> a = Number(Columns(line, 92, 12));
  if (!a) a = n > 0 ? std::pow(kGaussDegPerDay / n, 2.0 / 3.0) : 0.0;
  if (n <= 0 && *a > 0) n = kGaussDegPerDay / (*a * std::sqrt(*a));  // motion missing, axis given
  elem.q_au = (1 - elem.e) * *a;
  // Without any motion the orbit has q = 0 and is never used; keep T finite all the same.
  elem.perihelion_jd = n <= 0 ? epoch : m < 180 ? epoch - m / n : epoch + (360 - m) / n;

  const std::string_view flags = Columns(line, 162, 4);
  elem.flags = 0;
  for (size_t k = 0; k < 4; ++k) elem.flags = uint16_t(elem.flags * 16 + (k < flags.size() ? HexDigit(flags[k]) : 0));
  return true;
}

bool ParseCometLine(std::string_view line, TOrbElem& elem) {
  line = WithoutLineEnd(line);
  if (!IsCometRecord(line)) return false;
  std::string scratch;
  elem.designation = LeadingDesignation(Columns(line, 1, 14), true, scratch);
  elem.name.assign(ReadableName(Columns(line, 101, 30)));
  const std::string_view name = elem.name.view().empty() ? elem.designation.view() : elem.name.view();
  elem.flags = kCometFlags;

  const std::optional<int64_t> year = Integer(Columns(line, 15, 4));
  const std::optional<int64_t> month = Integer(Columns(line, 20, 2));
  const std::optional<double> day = Number(Columns(line, 23, 7));
  if (!year || !month || !day) throw std::runtime_error("Error reading Perihelion Time for " + std::string(name));
  elem.perihelion_jd = CalendarToJD(int(*year), int(*month), *day);
  elem.q_au = Required(Columns(line, 30, 10), "Error reading Peihelion Distance for", name);
  elem.e = Required(Columns(line, 41, 9), "Error reading Excentricity for", name);
  elem.peri_deg = Required(Columns(line, 52, 8), "Error reading Longitude of Peihelion for", name);
  elem.node_deg = Required(Columns(line, 62, 8), "Error reading Longitude of Node for", name);
  elem.incl_deg = Required(Columns(line, 72, 8), "Error reading Inclination for", name);
  elem.H = float(OrDefault(Columns(line, 91, 5), 14.0));
  elem.G = float(2.5 * OrDefault(Columns(line, 97, 4), 4.0));
  return true;
}

void SortOrbitList(OrbitList& orbits) {
  // Sorting small keys and then moving each element once is much faster than sorting the
  // elements themselves (over a hundred bytes each). A key holds the comet flag and the
  // designation's bytes big-endian in two integers, so integer order is byte order (a shorter
  // designation, padded with NUL, sorts before its extensions, as with strings).
  struct Key {
    uint64_t high;  // comet flag, designation bytes 1-7
    uint32_t low;   // designation bytes 8-10
    uint32_t index;
    bool operator<(const Key& o) const {
      return high != o.high ? high < o.high : low != o.low ? low < o.low : index < o.index;
    }
  };
  std::vector<Key> keys(orbits.size());
  ParallelChunks(orbits.size(), 0, 65536, [&](size_t begin, size_t end) {
    for (size_t k = begin; k < end; ++k) {
      uint8_t bytes[12] = {};
      bytes[0] = orbits[k].IsComet();
      const std::string_view d = orbits[k].designation.view();
      std::copy(d.begin(), d.end(), bytes + 1);
      uint64_t high = 0;
      uint32_t low = 0;
      for (int b = 0; b < 8; ++b) high = high << 8 | bytes[b];
      for (int b = 8; b < 12; ++b) low = low << 8 | bytes[b];
      keys[k] = {high, low, uint32_t(k)};
    }
  });
  if (std::is_sorted(keys.begin(), keys.end())) return;
  std::sort(keys.begin(), keys.end());
  // Apply the permutation cycle by cycle: position k takes the element keys[k].index.
  for (size_t start = 0; start < keys.size(); ++start) {
    if (keys[start].index == start) continue;
    TOrbElem held = orbits[start];
    size_t k = start;
    while (keys[k].index != start) {
      const size_t from = keys[k].index;
      orbits[k] = orbits[from];
      keys[k].index = uint32_t(k);
      k = from;
    }
    orbits[k] = held;
    keys[k].index = uint32_t(k);
  }
}

TMPCOrbFile::TMPCOrbFile(const std::filesystem::path& orbit_dir, UserInterface& ui,
                         std::function<void(const std::string&)> log)
    : minor_planet_path_(orbit_dir / kMinorPlanetFile),
      comet_path_(orbit_dir / kCometFile),
      user_path_(orbit_dir / kUserFile),
      ui_(ui),
      log_(std::move(log)) {}

namespace {

// The file of the orbit directory whatever the case of its name, as Windows would open it.
std::optional<std::filesystem::path> Find(const std::filesystem::path& path) {
  return sky::FindCaseInsensitive(path.parent_path(), path.filename().string());
}

int64_t FileBytes(const std::filesystem::path& path) {
  std::error_code error;
  const uintmax_t bytes = std::filesystem::file_size(path, error);
  return error ? 0 : int64_t(bytes);
}

}  // namespace

std::optional<std::filesystem::path> TMPCOrbFile::Locate(const std::filesystem::path& path) {
  std::optional<std::filesystem::path> found = Find(path);
  if (!found) ui_.ShowMessage(MessageKind::Error, "Error", "File '" + path.string() + "' not found.");
  return found;
}

namespace {

void ShowIOError(UserInterface& ui, const std::filesystem::path& path, int error) {
  ui.ShowMessage(MessageKind::Error, "Error",
                 "I/O-Error " + std::to_string(error) + " accessing " + path.string() + "\n(" +
                     std::strerror(error) + ")");
}

}  // namespace

void TMPCOrbFile::ReadElements(const std::filesystem::path& path, bool comets, bool skip_zero_q,
                               OrbitList& orbits, const std::function<void(int64_t)>& bytes_read) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return ShowIOError(ui_, path, errno);
  // Blocks of whole lines, each parsed on all cores: a line is parsed alone into its own slot,
  // and the slots are taken in file order, so the list does not depend on the thread count.
  constexpr size_t kBlockBytes = 16 << 20;
  std::unique_ptr<char[]> block(new char[kBlockBytes]);  // not zeroed: read over at once
  size_t filled = 0;  // bytes of an unfinished line carried over from the last block
  std::vector<std::string_view> lines;
  std::vector<uint8_t> keep;
  std::vector<std::string> errors;  // of damaged records, by line
  int64_t done = 0;
  for (bool end = false; !end;) {
    in.read(block.get() + filled, std::streamsize(kBlockBytes - filled));
    const size_t got = size_t(in.gcount());
    if (in.bad()) throw std::runtime_error("I/O-Error reading " + path.string());
    filled += got;
    end = filled < kBlockBytes;
    const std::string_view data(block.get(), filled);
    // Whole lines only; a block without any line feed is no record and goes whole.
    size_t cut = end ? filled : data.rfind('\n') + 1;
    if (cut == 0) cut = filled;

    lines.clear();
    for (size_t start = 0; start < cut;) {
      size_t lf = data.find('\n', start);
      if (lf == std::string::npos || lf >= cut) lf = cut;
      lines.push_back(data.substr(start, lf - start));
      start = lf + 1;
    }
    // Parse straight into the list, then close the gaps of lines that hold no element.
    const size_t base = orbits.size();
    orbits.resize(base + lines.size());
    keep.assign(lines.size(), 0);
    errors.assign(lines.size(), std::string());
    ParallelChunks(lines.size(), 0, 4096, [&](size_t begin, size_t finish) {
      for (size_t k = begin; k < finish; ++k) {
        TOrbElem& elem = orbits[base + k];
        try {
          keep[k] = comets ? ParseCometLine(lines[k], elem) : ParseMinorPlanetLine(lines[k], elem);
          if (skip_zero_q && elem.q_au == 0) keep[k] = 0;
        } catch (const std::runtime_error& e) {
          errors[k] = e.what();
        }
      }
    });
    size_t kept = base;
    for (size_t k = 0; k < lines.size(); ++k) {
      if (!errors[k].empty() && log_) log_("Skipped a damaged record in " + path.string() + ": " + errors[k]);
      if (keep[k] && kept != base + k) orbits[kept] = orbits[base + k];
      kept += keep[k];
    }
    orbits.resize(kept);
    std::memmove(block.get(), block.get() + cut, filled - cut);
    filled -= cut;
    done += int64_t(got);
    if (bytes_read) bytes_read(done);
  }
}

OrbitList TMPCOrbFile::Load(const std::function<void(int percent)>& progress) {
  OrbitList orbits;
  if (progress) progress(0);
  const std::optional<std::filesystem::path> minor_planets = Locate(minor_planet_path_);
  const std::optional<std::filesystem::path> comets = Locate(comet_path_);
  const int64_t minor_planet_bytes = minor_planets ? FileBytes(*minor_planets) : 0;
  const int64_t comet_bytes = comets ? FileBytes(*comets) : 0;
  const int64_t total = std::max<int64_t>(1, minor_planet_bytes + comet_bytes);
  // An element line has about 200 bytes (comet lines 160): room for all without regrowing.
  orbits.reserve(size_t(minor_planet_bytes / 195 + comet_bytes / 150 + 16));

  BusyCursor busy(ui_);
  auto report = [&](int64_t offset) {
    return [&progress, &total, offset](int64_t bytes) {
      if (progress) progress(int(std::lround(double(offset + bytes) / double(total) * 100)));
    };
  };
  if (minor_planets) ReadElements(*minor_planets, false, true, orbits, report(0));
  if (comets) ReadElements(*comets, true, false, orbits, report(minor_planet_bytes));
  if (std::optional<std::filesystem::path> user = Find(user_path_))
    ReadElements(*user, false, false, orbits, {});
  SortOrbitList(orbits);
  return orbits;
}

bool TMPCOrbFile::ReadUpdateFile(const std::filesystem::path& path) {
  if (!std::filesystem::exists(path)) {
    ui_.ShowMessage(MessageKind::Error, "Error", "File '" + path.string() + "' not found.");
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ShowIOError(ui_, path, errno);
    return false;
  }
  BusyCursor busy(ui_);
  std::string line;
  while (std::getline(in, line)) {
    std::string_view record = WithoutLineEnd(line);
    if (IsMinorPlanetRecord(record))
      pending_.insert_or_assign(std::string(record.substr(0, kKeyLength)), std::string(record));
  }
  if (in.bad()) {
    ShowIOError(ui_, path, EIO);
    return false;
  }
  return true;
}

std::optional<UpdateCounts> TMPCOrbFile::Update(TProgressWin* progress) {
  const std::optional<std::filesystem::path> path = Locate(minor_planet_path_);
  if (!path) return std::nullopt;
  std::ifstream in(*path, std::ios::binary);
  if (!in) {
    ShowIOError(ui_, *path, errno);
    return std::nullopt;
  }
  BusyCursor busy(ui_);
  const double size = double(std::max<int64_t>(1, FileBytes(*path)));
  std::unordered_map<std::string, std::string> pending = pending_;
  UpdateCounts counts;
  sky::AtomicFile out(*path);
  std::string buffer, line;
  std::string line_end = "\n";  // of the file's first line; new lines take it too
  bool first = true;
  auto flush = [&] {
    out.Write(buffer);
    buffer.clear();
  };
  int64_t position = 0;
  while (std::getline(in, line)) {
    position += int64_t(line.size()) + 1;
    const bool had_lf = !in.eof();
    const bool had_cr = !line.empty() && line.back() == '\r';
    std::string_view text = WithoutLineEnd(line);
    if (first) line_end = had_cr ? "\r\n" : "\n";
    first = false;
    auto match = IsMinorPlanetRecord(text) ? pending.find(std::string(text.substr(0, kKeyLength)))
                                           : pending.end();
    if (match != pending.end()) {
      ++counts.updated;
      buffer += match->second;
      pending.erase(match);
    } else {
      buffer += text;
    }
    if (had_lf) buffer += had_cr ? "\r\n" : "\n";
    else if (!pending.empty()) buffer += line_end;  // the last line gets an end before new lines
    if (buffer.size() >= (1 << 20)) flush();
    if (progress) progress->SetFraction(double(position) / size);
  }
  if (in.bad()) throw std::runtime_error("I/O-Error reading " + path->string());
  std::vector<const std::string*> added;
  for (const auto& [key, text] : pending) added.push_back(&text);
  std::sort(added.begin(), added.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
  for (const std::string* text : added) buffer += *text + line_end;
  counts.added = int(added.size());
  flush();
  out.Commit();
  pending_.clear();
  return counts;
}

}  // namespace qm
