#include "quillmere/core/orbit_database.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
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
  std::string_view year = line.substr(14, 4), month = line.substr(19, 2);
  return TrimBoth(year).size() > 0 && Integer(year) && Integer(month);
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

  const std::optional<int64_t> year = Integer(Columns(line, 22, 2));
  if (!year) throw std::runtime_error("Error reading Epoch for " + std::string(name));
  const double epoch = DateTimeToJD(PackedCharToInt(line[20]) * 100 + int(*year),
                                    PackedCharToInt(line[23]), PackedCharToInt(line[24]), 0, 0, 0, 0);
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
  std::stable_sort(orbits.begin(), orbits.end(), [](const TOrbElem& a, const TOrbElem& b) {
    if (a.IsComet() != b.IsComet()) return b.IsComet();
    return a.designation.view() < b.designation.view();
  });
}

TMPCOrbFile::TMPCOrbFile(std::filesystem::path orbit_dir, UserInterface& ui,
                         std::function<void(const std::string&)> log)
    : orbit_dir_(std::move(orbit_dir)),
      minor_planet_path_(orbit_dir_ / kMinorPlanetFile),
      comet_path_(orbit_dir_ / kCometFile),
      user_path_(orbit_dir_ / kUserFile),
      ui_(ui),
      log_(std::move(log)) {}

std::optional<std::filesystem::path> TMPCOrbFile::Locate(const std::filesystem::path& path) {
  std::optional<std::filesystem::path> found =
      sky::FindCaseInsensitive(path.parent_path(), path.filename().string());
  if (!found) ui_.ShowMessage(MessageKind::Error, "Error", "File '" + path.string() + "' not found.");
  return found;
}

namespace {

void ShowIOError(UserInterface& ui, const std::filesystem::path& path, int error) {
  ui.ShowMessage(MessageKind::Error, "Error",
                 "I/O-Error " + std::to_string(error) + " accessing " + path.string() + "\n(" +
                     std::strerror(error) + ")");
}

struct ParsedLine {
  TOrbElem elem;
  bool record = false;
  std::string error;  // a damaged record: why
};

}  // namespace

void TMPCOrbFile::ReadElements(const std::filesystem::path& path, bool comets, bool skip_zero_q,
                               OrbitList& orbits, const std::function<void(int64_t)>& bytes_read) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return ShowIOError(ui_, path, errno);
  // Blocks of whole lines, each parsed on all cores: a line is parsed alone into its own slot,
  // and the slots are taken in file order, so the list does not depend on the thread count.
  constexpr size_t kBlockBytes = 16 << 20;
  std::string block, carry;
  std::vector<std::string_view> lines;
  std::vector<ParsedLine> parsed;
  int64_t done = 0;
  for (bool end = false; !end;) {
    block.swap(carry);
    const size_t kept = block.size();
    block.resize(kept + kBlockBytes);
    in.read(block.data() + kept, std::streamsize(kBlockBytes));
    const size_t got = size_t(in.gcount());
    if (in.bad()) throw std::runtime_error("I/O-Error reading " + path.string());
    block.resize(kept + got);
    end = got < kBlockBytes;
    const size_t cut = end ? block.size() : block.rfind('\n') + 1;  // npos + 1 = 0: carry it all
    carry.assign(block, cut);
    block.resize(cut);

    lines.clear();
    for (size_t start = 0; start < block.size();) {
      size_t lf = block.find('\n', start);
      if (lf == std::string::npos) lf = block.size();
      lines.emplace_back(block.data() + start, lf - start);
      start = lf + 1;
    }
    parsed.assign(lines.size(), ParsedLine());
    ParallelChunks(lines.size(), 0, 4096, [&](size_t begin, size_t finish) {
      for (size_t k = begin; k < finish; ++k) {
        try {
          parsed[k].record = comets ? ParseCometLine(lines[k], parsed[k].elem)
                                    : ParseMinorPlanetLine(lines[k], parsed[k].elem);
        } catch (const std::runtime_error& e) {
          parsed[k].error = e.what();
        }
      }
    });
    for (ParsedLine& p : parsed) {
      if (!p.error.empty() && log_) log_("Skipped a damaged record in " + path.string() + ": " + p.error);
      if (p.record && !(skip_zero_q && p.elem.q_au == 0)) orbits.push_back(p.elem);
    }
    done += int64_t(got);
    if (bytes_read) bytes_read(done);
  }
}

OrbitList TMPCOrbFile::Load(const std::function<void(int percent)>& progress) {
  OrbitList orbits;
  if (progress) progress(0);
  const std::optional<std::filesystem::path> minor_planets = Locate(minor_planet_path_);
  const std::optional<std::filesystem::path> comets = Locate(comet_path_);
  std::error_code ignored;
  const int64_t minor_planet_bytes = minor_planets ? int64_t(std::filesystem::file_size(*minor_planets, ignored)) : 0;
  const int64_t comet_bytes = comets ? int64_t(std::filesystem::file_size(*comets, ignored)) : 0;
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
  if (std::optional<std::filesystem::path> user = sky::FindCaseInsensitive(orbit_dir_, kUserFile))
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
  std::error_code ignored;
  const double size = double(std::max<uintmax_t>(1, std::filesystem::file_size(*path, ignored)));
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
