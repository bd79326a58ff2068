#include "quillmere/reduction/orbit_database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <fstream>
#include <future>
#include <memory>
#include <span>
#include <stdexcept>
#include <thread>

#include "common/atomic_file.h"
#include "common/folders.h"
#include "quillmere/core/huge_page_allocator.h"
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

// PackedCharToInt looked up: the load asks it for several characters of every line.
class PackedDigits {
 public:
  PackedDigits() {
    for (int c = 0; c < 256; ++c) values_[c] = int8_t(PackedCharToInt(char(c)));
  }
  int operator()(char c) const { return values_[uint8_t(c)]; }

 private:
  int8_t values_[256];
};
const PackedDigits PackedDigit;

// Packed-designation characters; "~" leads the packed numbers from 620000 on.
bool IsDesignationChar(char c) { return PackedDigit(c) >= 0 || c == '~'; }

// The leading designation characters (blanks dropped when `skip_blanks`), at most 10.
ShortString<10> LeadingDesignation(std::string_view field, bool skip_blanks) {
  char chars[10];
  size_t count = 0;
  for (char c : field) {
    if (c == ' ' && skip_blanks) continue;
    if (!IsDesignationChar(c) || count == sizeof chars) break;
    chars[count++] = c;
  }
  return std::string_view(chars, count);
}

// Readable name: leading blanks skipped, then characters of code 14 and above, at most 30,
// without trailing blanks.
ShortString<30> ReadableName(std::string_view field) {
  const size_t begin = std::min(field.find_first_not_of(' '), field.size());
  size_t end = begin;
  while (end < field.size() && end - begin < 30 && uint8_t(field[end]) >= 14) ++end;
  while (end > begin && field[end - 1] == ' ') --end;
  return field.substr(begin, end - begin);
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
  return PackedDigit(line[20]) >= 0 && IsAllDigits(line.substr(21, 2)) && PackedDigit(line[23]) >= 1 &&
         PackedDigit(line[24]) >= 1;
}

// A comet element line holds the year and month of perihelion in columns 15-18 and 20-21.
bool IsCometRecord(std::string_view line) {
  if (line.size() < 79) return false;
  return Integer(line.substr(14, 4)) && Integer(line.substr(19, 2));
}

// The packed designation of an element line (one that IsMinorPlanetRecord or IsCometRecord
// accepts).
ShortString<10> RecordDesignation(std::string_view line, bool comet) {
  return comet ? LeadingDesignation(Columns(line, 1, 14), true) : LeadingDesignation(line.substr(0, 10), false);
}

// Julian date of a packed epoch ("K205V": 2020 May 31, 0 h). Most lines of a file share a few
// epochs, so each thread remembers the last one.
double PackedEpoch(std::string_view packed, std::string_view name) {
  thread_local char last_packed[5] = {};  // never a packed epoch, whose characters are not NUL
  thread_local double last_jd = 0;
  if (packed == std::string_view(last_packed, sizeof last_packed)) return last_jd;
  const std::optional<int64_t> year = Integer(packed.substr(1, 2));
  if (!year) throw std::runtime_error("Error reading Epoch for " + std::string(name));
  last_jd = DateTimeToJD(PackedCharToInt(packed[0]) * 100 + int(*year), PackedCharToInt(packed[3]),
                         PackedCharToInt(packed[4]), 0, 0, 0, 0);
  packed.copy(last_packed, sizeof last_packed);
  return last_jd;
}

}  // namespace

bool ParseMinorPlanetLine(std::string_view line, TOrbElem& elem) {
  line = WithoutLineEnd(line);
  if (!IsMinorPlanetRecord(line)) return false;
  elem.designation = RecordDesignation(line, false);
  elem.name = ReadableName(Columns(line, 166, 29));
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
  elem.designation = RecordDesignation(line, true);
  elem.name = ReadableName(Columns(line, 101, 30));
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

void ShowIOError(UserInterface& ui, const std::filesystem::path& path, int error) {
  ui.ShowMessage(MessageKind::Error, "Error",
                 "I/O-Error " + std::to_string(error) + " accessing " + path.string() + "\n(" +
                     std::strerror(error) + ")");
}

// Loading reads each orbit file twice, on all cores, in the same byte ranges ("chunks"): first
// for the keys of its element records, whose order gives every record its place in the sorted
// list, then to parse each record straight into its place. Reading the file twice through a
// small buffer costs less than holding it in memory, and parsing in place less than moving
// the parsed elements (over 100 bytes each) into order afterwards.

// Orders records as the list does: minor planets by packed designation in byte order, then
// comets likewise; equal designations in the order of the files and their lines.
struct OrbitKey {
  static constexpr int kRecordBits = 40;
  uint64_t high;  // comet flag, designation bytes 1-7, big-endian: integer order is byte order
  uint64_t low;   // designation bytes 8-10, then the record's number in the order of the files

  OrbitKey() = default;
  OrbitKey(bool comet, std::string_view designation, size_t record) {
    uint8_t bytes[11] = {comet};  // a shorter designation sorts before its extensions
    designation.copy(reinterpret_cast<char*>(bytes + 1), 10);
    high = low = 0;
    for (int b = 0; b < 8; ++b) high = high << 8 | bytes[b];
    for (int b = 8; b < 11; ++b) low = low << 8 | bytes[b];
    low = low << kRecordBits | record;
  }
  size_t Record() const { return size_t(low & ((uint64_t(1) << kRecordBits) - 1)); }
  friend bool operator<(const OrbitKey& a, const OrbitKey& b) {
    return a.high != b.high ? a.high < b.high : a.low < b.low;
  }
};

// Lines that start in [begin, end) of a file: their keys, then what became of them.
struct Chunk {
  int64_t begin = 0, end = 0;
  OrbitKey* keys = nullptr;          // of its element records, room for `room`
  size_t key_count = 0, room = 0;
  size_t first_record = 0;           // number of its first element record
  std::vector<size_t> dropped;       // places of records left out (q = 0, damaged)
  std::vector<std::string> damaged;  // the damaged records' messages, in line order
};

struct OrbitSource {
  OrbitSource(std::filesystem::path file, bool comet_file, bool skip_zero_q_orbits)
      : path(std::move(file)),
        comets(comet_file),
        skip_zero_q(skip_zero_q_orbits),
        fd(open(path.c_str(), O_RDONLY | O_CLOEXEC)),
        open_error(fd < 0 ? errno : 0) {}
  ~OrbitSource() {
    if (fd >= 0) close(fd);
  }
  OrbitSource(const OrbitSource&) = delete;
  OrbitSource& operator=(const OrbitSource&) = delete;

  // Chunks enough for every core to take several (lines of uneven cost, a busy machine), none
  // tiny, each with room for the keys of as many element lines as can start in it: such a line
  // has at least 103 characters (79 in a comet file) and, but for the file's last, a line feed.
  // Nothing when the file could not be opened.
  void SplitIntoChunks() {
    struct stat st {};
    if (fd < 0) return;
    if (fstat(fd, &st) != 0) throw std::runtime_error("I/O-Error reading " + path.string());
    bytes = st.st_size;
    const int64_t cores = std::max(1u, std::thread::hardware_concurrency());
    const int64_t count = std::clamp<int64_t>(bytes >> 20, 1, 4 * cores);
    const int64_t shortest_line = comets ? 80 : 104;
    chunks.resize(size_t(count));
    size_t rooms = 0;
    for (int64_t k = 0; k < count; ++k) {
      Chunk& chunk = chunks[size_t(k)];
      chunk.begin = bytes * k / count;
      chunk.end = bytes * (k + 1) / count;
      chunk.room = size_t((chunk.end - chunk.begin) / shortest_line + 1);
      rooms += chunk.room;
    }
    key_store = std::make_unique<HugePageArray<OrbitKey>>(rooms);
    OrbitKey* keys = key_store->data();
    for (Chunk& chunk : chunks) {
      chunk.keys = keys;
      keys += chunk.room;
    }
  }

  std::filesystem::path path;
  bool comets, skip_zero_q;
  int fd, open_error;
  int64_t bytes = 0;
  std::vector<Chunk> chunks;
  std::unique_ptr<HugePageArray<OrbitKey>> key_store;
};

// The parsers look at no column past 210, so a line longer than this is handed over cut.
constexpr size_t kReadBytes = 256 << 10;

// Calls line(text) for each line that starts in [chunk.begin, chunk.end) of the file, in file
// order, with its line end.
template <typename Line>
void ForEachLine(const OrbitSource& source, const Chunk& chunk, const Line& line) {
  const std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(kReadBytes);
  char* const data = buffer.get();
  // The line running into `begin` belongs to the chunk before: start a byte early and skip to
  // the first line feed (at once when a line starts right at `begin`).
  int64_t position = std::max<int64_t>(chunk.begin - 1, 0);  // of data[0] in the file
  bool skip = chunk.begin > 0, at_end = false;
  size_t filled = 0, start = 0;  // data[start, filled) is not handed over yet
  for (;;) {
    const char* lf = static_cast<const char*>(std::memchr(data + start, '\n', filled - start));
    const bool last = !lf && at_end && start < filled;  // the file's last line has no line feed
    if (lf || last) {
      const size_t stop = lf ? size_t(lf - data) : filled;
      if (!skip) {
        if (position + int64_t(start) >= chunk.end) return;
        line(std::string_view(data + start, stop - start));
      }
      skip = false;
      start = stop + 1;
      if (last) return;
      continue;
    }
    if (at_end || (!skip && position + int64_t(start) >= chunk.end)) return;
    if (start == 0 && filled == kReadBytes) {  // a line that fills the buffer
      if (!skip) line(std::string_view(data, filled));
      skip = true;
      position += int64_t(filled);
      filled = 0;
    } else {
      std::memmove(data, data + start, filled - start);
      position += int64_t(start);
      filled -= start;
      start = 0;
    }
    const ssize_t got = pread(source.fd, data + filled, kReadBytes - filled, position + int64_t(filled));
    if (got < 0 && errno != EINTR) throw std::runtime_error("I/O-Error reading " + source.path.string());
    at_end = got == 0;
    filled += size_t(std::max<ssize_t>(got, 0));
  }
}

// First pass: the keys of the element records, numbered from `records` on in file order.
void ReadKeys(OrbitSource& source, size_t& records) {
  ParallelTasks(source.chunks.size(), [&source](size_t c) {
    Chunk& chunk = source.chunks[c];
    ForEachLine(source, chunk, [&](std::string_view text) {
      text = WithoutLineEnd(text);
      if (!(source.comets ? IsCometRecord(text) : IsMinorPlanetRecord(text))) return;
      if (chunk.key_count == chunk.room) throw std::logic_error("more element lines than room");
      chunk.keys[chunk.key_count++] = OrbitKey(source.comets, RecordDesignation(text, source.comets).view(), 0);
    });
  });
  for (Chunk& chunk : source.chunks) {
    chunk.first_record = records;
    records += chunk.key_count;
  }
}

// The place of every record in the sorted list, by record number; none when the records are
// in order already. The chunks' keys get their record numbers and are sorted in place.
std::unique_ptr<HugePageArray<size_t>> SortedPlaces(std::deque<OrbitSource>& sources, size_t records) {
  std::vector<Chunk*> chunks;
  for (OrbitSource& source : sources)
    for (Chunk& chunk : source.chunks)
      if (chunk.key_count > 0) chunks.push_back(&chunk);
  std::vector<std::span<OrbitKey>> runs(chunks.size());
  std::atomic<bool> in_order = true;
  ParallelTasks(chunks.size(), [&](size_t r) {
    const Chunk& chunk = *chunks[r];
    for (size_t k = 0; k < chunk.key_count; ++k) chunk.keys[k].low |= chunk.first_record + k;
    runs[r] = std::span(chunk.keys, chunk.key_count);
    if (std::is_sorted(runs[r].begin(), runs[r].end())) return;
    in_order = false;
    std::sort(runs[r].begin(), runs[r].end());
  });
  for (size_t r = 1; r < runs.size() && in_order; ++r) in_order = runs[r - 1].back() < runs[r].front();
  if (in_order) return nullptr;

  // Merge the sorted runs: the key range is cut into parts at keys sampled from the runs, and
  // each part takes its keys from every run. A key's place is the number of smaller keys, so
  // it does not depend on the cuts.
  const size_t parts = 4 * std::max(1u, std::thread::hardware_concurrency());
  std::vector<OrbitKey> samples, cuts;
  for (const std::span<OrbitKey>& run : runs)
    for (size_t k = 0; k < 16; ++k) samples.push_back(run[run.size() * k / 16]);
  std::sort(samples.begin(), samples.end());
  for (size_t p = 1; p < parts; ++p) cuts.push_back(samples[samples.size() * p / parts]);

  auto places = std::make_unique<HugePageArray<size_t>>(records);
  ParallelTasks(parts, [&](size_t part) {
    struct Cursor {
      const OrbitKey* at;
      const OrbitKey* end;
    };
    std::vector<Cursor> heap;
    size_t place = 0;
    for (const std::span<OrbitKey>& run : runs) {
      const OrbitKey* first = part == 0 ? run.data() : std::to_address(std::lower_bound(run.begin(), run.end(), cuts[part - 1]));
      const OrbitKey* last = part + 1 == parts ? run.data() + run.size() : std::to_address(std::lower_bound(run.begin(), run.end(), cuts[part]));
      place += size_t(first - run.data());
      if (first != last) heap.push_back({first, last});
    }
    const auto later = [](const Cursor& a, const Cursor& b) { return *b.at < *a.at; };
    std::make_heap(heap.begin(), heap.end(), later);
    while (!heap.empty()) {
      std::pop_heap(heap.begin(), heap.end(), later);
      Cursor& smallest = heap.back();
      (*places)[smallest.at->Record()] = place++;
      if (++smallest.at == smallest.end) heap.pop_back();
      else std::push_heap(heap.begin(), heap.end(), later);
    }
  });
  return places;
}

// Second pass: every element record parsed into its place.
void ReadElements(OrbitSource& source, const HugePageArray<size_t>* places, OrbitList& orbits) {
  ParallelTasks(source.chunks.size(), [&](size_t c) {
    Chunk& chunk = source.chunks[c];
    size_t record = chunk.first_record;
    const size_t end_record = record + chunk.key_count;
    TOrbElem elem;
    // The file must not have changed since the first pass (the same lines are records).
    const auto changed = [&source] { return std::runtime_error("I/O-Error reading " + source.path.string()); };
    ForEachLine(source, chunk, [&](std::string_view text) {
      bool keep = false;
      try {
        if (!(source.comets ? ParseCometLine(text, elem) : ParseMinorPlanetLine(text, elem))) return;
        keep = !(source.skip_zero_q && elem.q_au == 0);
      } catch (const std::runtime_error& e) {
        chunk.damaged.push_back(e.what());
      }
      if (record == end_record) throw changed();
      const size_t place = places ? (*places)[record] : record;
      ++record;
      if (keep) orbits[place] = elem;
      else chunk.dropped.push_back(place);
    });
    if (record != end_record) throw changed();
  });
}

// Closes the gaps of the records left out.
void RemoveDropped(const std::deque<OrbitSource>& sources, OrbitList& orbits) {
  std::vector<size_t> dropped;
  for (const OrbitSource& source : sources)
    for (const Chunk& chunk : source.chunks) dropped.insert(dropped.end(), chunk.dropped.begin(), chunk.dropped.end());
  if (dropped.empty()) return;
  std::sort(dropped.begin(), dropped.end());
  size_t kept = dropped.front(), next = 0;
  for (size_t k = dropped.front(); k < orbits.size(); ++k) {
    if (next < dropped.size() && dropped[next] == k) ++next;
    else orbits[kept++] = orbits[k];
  }
  orbits.resize(kept);
}

}  // namespace

std::optional<std::filesystem::path> TMPCOrbFile::Locate(const std::filesystem::path& path) {
  std::optional<std::filesystem::path> found = Find(path);
  if (!found) ui_.ShowMessage(MessageKind::Error, "Error", "File '" + path.string() + "' not found.");
  return found;
}

OrbitList TMPCOrbFile::Load(const std::function<void(int percent)>& progress) {
  if (progress) progress(0);
  const std::optional<std::filesystem::path> minor_planets = Locate(minor_planet_path_);
  const std::optional<std::filesystem::path> comets = Locate(comet_path_);
  BusyCursor busy(ui_);
  std::deque<OrbitSource> sources;
  if (minor_planets) sources.emplace_back(*minor_planets, false, true);
  if (comets) sources.emplace_back(*comets, true, false);
  if (std::optional<std::filesystem::path> user = Find(user_path_)) sources.emplace_back(*user, false, false);
  int64_t total = 0;
  for (OrbitSource& source : sources) {
    source.SplitIntoChunks();
    total += source.bytes;
  }
  // Each pass counts for half of the progress, by the bytes of the files.
  int64_t done = 0;
  auto passed = [&](const OrbitSource& source) {
    done += source.bytes;
    if (progress) progress(int(std::lround(double(done) / double(std::max<int64_t>(total, 1)) * 50)));
  };

  size_t records = 0;
  for (OrbitSource& source : sources) {
    ReadKeys(source, records);
    passed(source);
  }
  // The list's memory is faulted in and its elements made while the keys are sorted.
  std::future<OrbitList> made = std::async(std::launch::async, [records] { return OrbitList(records); });
  const std::unique_ptr<HugePageArray<size_t>> places = SortedPlaces(sources, records);
  OrbitList orbits = made.get();
  for (OrbitSource& source : sources) {
    ReadElements(source, places.get(), orbits);
    passed(source);
  }
  RemoveDropped(sources, orbits);

  // The messages in the order of the files and their lines.
  for (const OrbitSource& source : sources) {
    if (source.open_error) ShowIOError(ui_, source.path, source.open_error);
    if (!log_) continue;
    for (const Chunk& chunk : source.chunks)
      for (const std::string& message : chunk.damaged)
        log_("Skipped a damaged record in " + source.path.string() + ": " + message);
  }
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
