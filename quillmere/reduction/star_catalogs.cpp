/*
 * Collects catalogue stars for a star field. The USNO-B1.0 text list and the online modes go to
 * their own readers. Otherwise the field becomes an RA/Dec search box, and the declination zones
 * meeting it are selected. For each zone, the files are located (with a Retry/Cancel disc prompt),
 * a start record is found from an accelerator or index window refined by bisection on RA, and
 * records are scanned and decoded through the catalogue's Layout. Stars inside the box and not
 * fainter than the limit are appended; a read error is shown and ends only its zone.
 */
#include "quillmere/reduction/star_catalogs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "common/folders.h"
#include "quillmere/core/settings.h"
#include "quillmere/core/text_format.h"
#include "quillmere/reduction/online_query.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

constexpr double kDegToRad = M_PI / 180.0;

// The part of the sky to read. RA runs from ra_min (0..24) up to ra_max, which passes 24 when
// the field spans 0 h.
struct SearchBox {
  double ra_min, ra_max;    // [h]
  double dec_min, dec_max;  // [deg]
};

SearchBox BoxOf(const StarField& f) {
  // The declination band is the centre plus or minus half the height: dec 10 with height 1 gives
  // 9.5..10.5.
  SearchBox box{0, 24, f.dec_deg - f.height_deg / 2, f.dec_deg + f.height_deg / 2};
  // The RA half-width is taken at the box's edge nearest the pole, where a degree of sky spans
  // the most RA.
  double widest_dec = std::max(std::fabs(box.dec_min), std::fabs(box.dec_max));
  // Near a pole, or when the half width reaches 12 h, the box keeps the whole 0..24 h. Otherwise a
  // width of 1 deg at a widest dec of 60 gives 1 / cos 60 = 2 deg, /15 = 0.1333 h, so a half width
  // of 0.0667 h.
  if (std::fabs(f.dec_deg) + f.height_deg <= 89.95) {
    double half_ra = f.width_deg / std::cos(widest_dec * kDegToRad) / 15 / 2;
    if (half_ra < 12) {
      box.ra_min = f.ra_h - half_ra;
      box.ra_max = f.ra_h + half_ra;
      // Keeps ra_min in 0..24 and lets ra_max pass 24. For example, ra_h 0.05 with half width 0.1
      // gives -0.05..0.15, which becomes 23.95..24.15; ScanZone reads that to the file's end and
      // then wraps.
      if (box.ra_min < 0) box.ra_min += 24, box.ra_max += 24;
    }
  }
  return box;
}

// Assembles the little-endian bytes through uint32_t, so the shift into the top bit is done
// unsigned before the cast to a signed value.
int32_t LittleInt32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
int16_t LittleInt16(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }
// The big-endian counterpart, used by the USNO-A layout.
int32_t BigInt32(const uint8_t* p) {
  return int32_t(uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24);
}

// A read that failed: shown to the user, ends the zone.
struct IoError {
  int code;
  std::string file;
};

// A file of fixed-size records, read in blocks: the search jumps, the scan streams.
class RecordFile {
 public:
  // The file stays open for the object's life. A failed open or fstat throws IoError with the
  // errno value, and the record count rounds down.
  RecordFile(const fs::path& path, size_t record_size) : path_(path), size_(record_size) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd_ < 0 || fstat(fd_, &st) != 0) throw IoError{errno, path.string()};
    count_ = size_t(st.st_size) / size_;  // a damaged tail shorter than a record is ignored
  }
  ~RecordFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  size_t Count() const { return count_; }
  // The pointer points into the shared block buffer, so a later Record call that loads another
  // block changes what it points at; decode a record before reading the next one.
  const uint8_t* Record(size_t index) {
    if (index < first_ || index >= first_ + loaded_) Load(index);
    return buffer_.data() + (index - first_) * size_;
  }

 private:
  void Load(size_t index) {
    // Loads one more record than fits in 64 KiB, clipped at the file's end. For example, 80-byte
    // records give 65536 / 80 + 1 = 820 records. Callers pass an index below Count().
    size_t n = std::min(kBlockBytes / size_ + 1, count_ - index);
    buffer_.resize(n * size_);
    size_t done = 0;
    while (done < buffer_.size()) {
      // pread reads at an absolute offset, and the loop repeats on short reads and EINTR. End of
      // file (0 bytes) throws IoError with EIO, since errno is not set then.
      ssize_t got = pread(fd_, buffer_.data() + done, buffer_.size() - done,
                          off_t(index * size_ + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) throw IoError{got < 0 ? errno : EIO, path_.string()};
      done += size_t(got);
    }
    first_ = index;
    loaded_ = n;
  }

  static constexpr size_t kBlockBytes = 64 * 1024;
  fs::path path_;
  size_t size_;
  int fd_ = -1;
  size_t count_ = 0;
  std::vector<uint8_t> buffer_;
  size_t first_ = 0, loaded_ = 0;
};

// One local catalogue layout: how a record decodes and how its files are named and prompted for.
struct Layout {
  size_t record_size;
  std::function<double(const uint8_t*)> sort_ra;  // catalogue RA the file is sorted by [h]
  std::function<std::optional<CatalogStar>(const uint8_t*)> decode;  // nothing: a damaged record
};

// The first record in [first, end) whose RA is at least ra_min, by bisection. A window that does
// not hold the answer (a damaged accelerator or index) widens to the whole file.
size_t FirstRecordFrom(RecordFile& file, const Layout& layout, double ra_min, size_t first,
                       size_t end) {
  // The window is clamped into the file before its ends are checked.
  end = std::min(end, file.Count());
  first = std::min(first, end);
  auto ra = [&](size_t i) { return layout.sort_ra(file.Record(i)); };
  // The window is used only when it brackets the answer: the record before `first` lies below
  // ra_min and the record at `end` lies at or above it. Otherwise bisection runs over the whole
  // file.
  bool brackets = (first == 0 || ra(first - 1) < ra_min) && (end == file.Count() || ra(end) >= ra_min);
  if (!brackets) first = 0, end = file.Count();
  // Lower-bound bisection: records before `first` stay below ra_min and records from `end` on stay
  // at or above it, so both meet at the first record with RA >= ra_min.
  while (first < end) {
    size_t mid = first + (end - first) / 2;
    if (ra(mid) < ra_min)
      first = mid + 1;
    else
      end = mid;
  }
  return first;
}

// Reads from `start` up to the box's east edge, through 0 h once when the box spans it, and keeps
// the stars inside the box not fainter than the limit.
void ScanZone(RecordFile& file, const Layout& layout, size_t start, SearchBox box, float mag_limit,
              CatalogStars& stars) {
  bool wrapped = false;
  for (size_t i = start;; ++i) {
    if (i >= file.Count()) {
      // At the file's end, the scan stops unless the box passes 24 h and has not wrapped yet. Then
      // the box shifts by -24 h and the scan restarts at record 0. For example, 23.95..24.15
      // continues as -0.05..0.15, which reads the records from 0 h up to 0.15 h.
      if (wrapped || box.ra_max <= 24) return;
      wrapped = true;
      box.ra_min -= 24, box.ra_max -= 24;
      i = 0;
      if (file.Count() == 0) return;
    }
    const uint8_t* record = file.Record(i);
    double ra = layout.sort_ra(record);
    if (!(ra >= 0 && ra < 24)) continue;  // a damaged record: skipped, whatever its place
    // The file is sorted by RA, so the first valid record past the east edge ends the zone.
    if (ra > box.ra_max) return;
    if (ra < box.ra_min) continue;  // out of order in a damaged file
    std::optional<CatalogStar> star = layout.decode(record);
    // A record that fails to decode, or whose declination lies outside -90..90, is skipped. The
    // box and the magnitude limit then drop the rest, fainter meaning a larger magnitude.
    if (!star || !(star->dec_deg >= -90 && star->dec_deg <= 90)) continue;
    if (star->dec_deg < box.dec_min || star->dec_deg > box.dec_max || star->mag > mag_limit) continue;
    stars.push_back(*star);
  }
}

// Strips trailing '/' and '\' but keeps at least one character, so "/" stays "/" and "cat//"
// becomes "cat".
std::string FolderWithoutDelimiter(const std::string& folder) {
  std::string f = folder;
  while (f.size() > 1 && (f.back() == '/' || f.back() == '\\')) f.pop_back();
  return f;
}

// `relative` ("u2/z001") under `folder`, every name matched ignoring case as Windows would.
std::optional<fs::path> FindCatalogFile(const std::string& folder, const std::string& relative) {
  // Each '/'-separated part is looked up case-insensitively inside the path found so far. The loop
  // runs while start <= size, so the part after the last slash is also looked up.
  fs::path path = FolderWithoutDelimiter(folder);
  size_t start = 0;
  while (start <= relative.size()) {
    size_t slash = relative.find('/', start);
    if (slash == std::string::npos) slash = relative.size();
    auto found = sky::FindCaseInsensitive(path, relative.substr(start, slash - start));
    if (!found) return std::nullopt;
    path = *found;
    start = slash + 1;
  }
  // A match that is a folder is not returned, so it leads to the disc prompt like a missing file.
  return fs::is_regular_file(path) ? std::optional<fs::path>(path) : std::nullopt;
}

// The disc a missing file is on, as the prompt names it.
using DiscPrompt = std::function<std::string(const std::string& path, const std::string& drive)>;

// The file, or nothing when the user cancels the Retry/Cancel prompt for it. The first of
// `candidates` found wins; the prompt names the first.
std::optional<fs::path> LocateFile(const std::string& folder,
                                   const std::vector<std::string>& candidates,
                                   const DiscPrompt& prompt, UserInterface& ui) {
  // Tries every candidate on each pass. Only Retry searches again; any other choice returns
  // nothing.
  for (;;) {
    for (const std::string& relative : candidates)
      if (auto found = FindCatalogFile(folder, relative)) return found;
    std::string drive = FolderWithoutDelimiter(folder);
    std::string shown = drive + "/" + candidates.front();
    if (ui.Ask("Error", prompt(shown, drive), Buttons::RetryCancel) != ModalResult::Retry)
      return std::nullopt;
  }
}

// e.code holds an errno value (or EIO), so strerror gives its text.
void ShowIoError(const IoError& e, UserInterface& ui) {
  ui.ShowMessage(MessageKind::Error, "Error",
                 "I/O-Error " + std::to_string(e.code) + " reading " + e.file + "\r(" +
                     std::strerror(e.code) + ")");
}

int32_t ReadIndexEntry(const fs::path& path, size_t entry) {
  // The index file is read as 4-byte little-endian entries. An entry past its end throws IoError
  // with EIO.
  RecordFile index(path, 4);
  if (entry >= index.Count()) throw IoError{EIO, path.string()};
  return LittleInt32(index.Record(entry));
}

// The accelerator's window (0-based first record, count) for ra_min: lines of RA start [h],
// first record (1-based) and count, in steps of 0.25 h.
std::pair<size_t, size_t> AcceleratorWindow(const fs::path& path, double ra_min) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw IoError{errno ? errno : EIO, path.string()};
  std::string line;
  while (std::getline(in, line)) {
    std::vector<double> v;
    size_t pos = 0;
    // Reads at most the first three whitespace-separated words of each line as numbers.
    while (v.size() < 3) {
      pos = line.find_first_not_of(" \t\r", pos);
      if (pos == std::string::npos) break;
      size_t end = line.find_first_of(" \t\r", pos);
      v.push_back(StrToFloatFlag(line.substr(pos, end - pos), true, true).value);
      pos = end;
    }
    // The first usable line whose RA start exceeds ra_min - 0.25 is the 0.25 h step holding
    // ra_min. With ra_min 1.6 and steps starting at 0, that is the line starting at 1.5; its
    // 1-based first record becomes 0-based. A window that misses the answer is widened later by
    // FirstRecordFrom.
    if (v.size() == 3 && v[0] > ra_min - 0.25 && v[1] >= 1 && v[2] >= 0)
      return {size_t(v[1]) - 1, size_t(v[2])};
  }
  return {0, SIZE_MAX};  // beyond the last line: the whole file
}

// The zones whose declination band meets the box.
struct ZoneTable {
  int count;
  double first_centre, step, margin;  // [deg]
};
std::vector<int> ZonesOf(const ZoneTable& t, const SearchBox& box) {
  // Zone z's centre is first_centre + (z - 1) * step, and the zone is taken when it lies within
  // the box's half height plus the margin. For USNO-A and a box of 9.5..10.5: zone 13's centre of
  // 3.75 is 6.25 away, more than 4.5, so it is skipped; zone 14's centre of 11.25 is 1.25 away, so
  // it is kept.
  double centre_dec = (box.dec_min + box.dec_max) / 2, half_height = (box.dec_max - box.dec_min) / 2;
  std::vector<int> zones;
  for (int z = 1; z <= t.count; ++z)
    if (std::fabs(t.first_centre + (z - 1) * t.step - centre_dec) <= half_height + t.margin)
      zones.push_back(z);
  return zones;
}

// ---- the layouts ----

Layout USNOALayout(char band) {
  if (band != 'B' && band != 'R' && band != 'V')
    throw std::invalid_argument("ReadUSNORec: Invalid Color Band");
  // Records are 12 bytes, and the RA word at offset 0 is divided by 5400000 to give hours, the
  // order the file is sorted in.
  return {12, [](const uint8_t* r) { return BigInt32(r) / 5400000.0; },
          [band](const uint8_t* r) -> std::optional<CatalogStar> {
            int32_t m = BigInt32(r + 8);
            if (m == INT32_MIN) return std::nullopt;  // no magnitude word has this value
            m = std::abs(m);
            // After abs, the lowest three decimal digits are red and the next three blue, both
            // times 0.1. For example, 145163 gives red 16.3 and blue 14.5. V is then 14.5 - (-1.8
            // * 0.571 + 0.03) = 15.4978.
            float red = float(m % 1000) / 10, blue = float((m / 1000) % 1000) / 10;
            float mag = band == 'B' ? blue : band == 'R' ? red : blue - ((blue - red) * 0.571f + 0.03f);
            // The Dec word is divided to degrees and shifted by -90.
            return CatalogStar{BigInt32(r) / 5400000.0, BigInt32(r + 4) / 360000.0 - 90, mag, false};
          }};
}

Layout USNOB1Layout(char band, float epoch) {
  return {80, [](const uint8_t* r) { return LittleInt32(r) / 5400000.0; },
          [band, epoch](const uint8_t* r) {
            // The declination used for the RA's cos is the catalogue one, because dec is moved
            // only after ra.
            double ra = LittleInt32(r) / 5400000.0, dec = LittleInt32(r + 4) / 360000.0 - 90;
            int32_t pm = LittleInt32(r + 8);
            // The lowest four decimal digits are the RA motion and the next four the Dec motion,
            // each /500 - 10, applied as arcsec per year. For example, 5050 gives 0.1, so epoch
            // 2010 moves dec by 1/3600 deg.
            double mu_ra = (pm % 10000) / 500.0 - 10, mu_dec = ((pm / 10000) % 10000) / 500.0 - 10;
            ra += (epoch - 2000) * mu_ra / std::cos(dec * kDegToRad) / 3600 / 15;
            dec += (epoch - 2000) * mu_dec / 3600;
            float m[4];
            for (int i = 0; i < 4; ++i) {
              // Four magnitudes at offsets 20, 24, 28 and 32, from their lowest four digits /100.
              // A 0 becomes kNoCatalogMagnitude, and USNOBMagnitude receives them as b1, r1, b2,
              // r2.
              m[i] = float(LittleInt32(r + 20 + 4 * i) % 10000) / 100;
              if (m[i] == 0) m[i] = kNoCatalogMagnitude;
            }
            return CatalogStar{ra, dec, USNOBMagnitude(band, m[0], m[1], m[2], m[3]), false};
          }};
}

// UCAC-2 and UCAC-3 share positions in mas and proper motions in 0.1 mas/yr, the RA one
// including cos Dec.
CatalogStar UCACStar(double ra_mas, double dec_mas, double pm_ra, double pm_dec, float epoch,
                     float mag) {
  double dec0 = dec_mas / 1000 / 3600;
  // Proper motions are in 0.1 mas/yr, hence /10. The RA shift is divided by cos of the catalogue
  // declination because the stored RA motion includes it; the result is then converted from mas to
  // hours or degrees.
  double ra = (ra_mas + (epoch - 2000) * pm_ra / 10 / std::cos(dec0 * kDegToRad)) / 1000 / 3600 / 15;
  double dec = (dec_mas + (epoch - 2000) * pm_dec / 10) / 1000 / 3600;
  return {ra, dec, mag, false};
}

// Magnitudes for bands R and V.
Layout UCAC2Layout(float epoch) {
  // 44-byte records. The magnitude is the 16-bit value at offset 8 in hundredths, minus 0.2; the
  // motions sit at offsets 20 and 24.
  return {44, [](const uint8_t* r) { return LittleInt32(r) / 3600000.0 / 15; },
          [epoch](const uint8_t* r) {
            return UCACStar(LittleInt32(r), LittleInt32(r + 4), LittleInt32(r + 20),
                            LittleInt32(r + 24), epoch, LittleInt16(r + 8) / 100.0f - 0.2f);
          }};
}

Layout UCAC3Layout(char band, float epoch) {
  // 84-byte records. The declination is stored from the south pole, hence the subtraction of 90
  // deg in mas; the magnitudes at offsets 56 and 10 are in thousandths.
  return {84, [](const uint8_t* r) { return LittleInt32(r) / 3600000.0 / 15; },
          [band, epoch](const uint8_t* r) {
            float mag = UCAC3Magnitude(band, LittleInt16(r + 56) / 1000.0f, LittleInt16(r + 10) / 1000.0f);
            return UCACStar(LittleInt32(r), LittleInt32(r + 4) - 90.0 * 3600000, LittleInt32(r + 28),
                            LittleInt32(r + 32), epoch, mag);
          }};
}

double CMC14Ra(std::string_view rec) {
  // Fixed 1-based columns: hours at 17, minutes at 20 and seconds at 23 (7 characters), combined
  // as ((s / 60 + m) / 60 + h).
  return (FieldToFloat(rec, 23, 7) / 60 + FieldToFloat(rec, 20, 2)) / 60 + FieldToFloat(rec, 17, 2);
}

Layout CMC14Layout(char band) {
  // The 102 bytes are viewed as text without needing a terminator, so the fixed columns can be
  // read directly.
  auto text = [](const uint8_t* r) { return std::string_view(reinterpret_cast<const char*>(r), 102); };
  return {102, [text](const uint8_t* r) { return CMC14Ra(text(r)); },
          [band, text](const uint8_t* r) {
            std::string_view rec = text(r);
            // Degrees at column 32, minutes at 35 and seconds at 38. The sign character rec[30] is
            // column 31, and it is applied after the fields are combined, because they are read
            // unsigned.
            double dec = (FieldToFloat(rec, 38, 6) / 60 + FieldToFloat(rec, 35, 2)) / 60 + FieldToFloat(rec, 32, 2);
            if (rec[30] == '-') dec = -dec;
            // A blank or zero field counts as a missing magnitude.
            auto mag = [&](int start) {
              float m = float(FieldToFloat(rec, start, 6));
              return m == 0 ? kNoCatalogMagnitude : m;
            };
            CMC14Mag m = CMC14Magnitude(band, mag(45), mag(81), mag(88));
            return CatalogStar{CMC14Ra(rec), dec, m.mag, m.no_photometry};
          }};
}

// ---- the zone readers ----

struct ZoneJob {
  // All members are references: a job must not outlive the folder, layout, box, stars and UI it
  // was made from. ReadStarCat's read helper keeps them alive across its zone loop.
  const std::string& folder;
  const Layout& layout;
  const SearchBox& box;
  float mag_limit;
  CatalogStars& stars;
  UserInterface& ui;
};

// The records to bisect for the start (0-based first, count), or nothing when the user cancels.
using WindowFinder = std::function<std::optional<std::pair<size_t, size_t>>()>;
// The window for files without an accelerator or index: bisection then starts over the whole file.
const WindowFinder kWholeFile = [] { return std::optional<std::pair<size_t, size_t>>({0, SIZE_MAX}); };

// Finds the window (accelerator or index), locates the data file, bisects for the start record
// and scans. Cancel on a prompt skips the zone; a read error is shown and ends it.
void ReadZone(const ZoneJob& job, const WindowFinder& window,
              const std::vector<std::string>& data_names, const DiscPrompt& prompt) {
  try {
    // The window is found first, so its accelerator or index prompt comes before the data file's.
    // Cancel at either prompt skips the zone without a message.
    auto w = window();
    if (!w) return;
    auto data = LocateFile(job.folder, data_names, prompt, job.ui);
    if (!data) return;
    RecordFile file(*data, job.layout.record_size);
    size_t first = std::min(w->first, file.Count());
    // Adding `first` after the min keeps SIZE_MAX from overflowing. For example, the window {0,
    // SIZE_MAX} gives end = Count().
    size_t end = std::min(w->second, file.Count() - first) + first;
    size_t start = FirstRecordFrom(file, job.layout, job.box.ra_min, first, end);
    ScanZone(file, job.layout, start, job.box, job.mag_limit, job.stars);
  } catch (const IoError& e) {
    ShowIoError(e, job.ui);
  }
}

WindowFinder AcceleratorOf(const ZoneJob& job, const std::string& name, const DiscPrompt& prompt) {
  // Captures the job by reference, so the finder may only run while the job lives, as it does
  // inside ReadZone.
  return [&job, name, prompt]() -> std::optional<std::pair<size_t, size_t>> {
    auto acc = LocateFile(job.folder, {name}, prompt, job.ui);
    if (!acc) return std::nullopt;
    return AcceleratorWindow(*acc, job.box.ra_min);
  };
}

std::string Pad(long value, int width) { return ZeroPad(std::to_string(value), width); }

// The prompts' texts: the first %s is the file, the second the drive, %d the disc.
std::string Format(const char* pattern, const std::string& path, const std::string& drive, int disc = -1) {
  // Every character other than a "%s" or "%d" pair is copied. A '%' at the pattern's end sees '\0'
  // after it and is copied as it stands.
  std::string out;
  int strings = 0;
  for (const char* p = pattern; *p; ++p) {
    if (p[0] == '%' && p[1] == 's') out += strings++ == 0 ? path : drive, ++p;
    else if (p[0] == '%' && p[1] == 'd') out += std::to_string(disc), ++p;
    else out += *p;
  }
  return out;
}

void ReadUSNOAZone(uint8_t id, int zone, const ZoneJob& job) {
  // The disc number shown in the prompt for each of the 24 zones, indexed by zone - 1.
  static constexpr int kCd[24] = {1, 1, 9, 7, 5, 4, 3, 2, 1, 6, 7, 10, 9, 8, 8, 11, 10, 11, 6, 4, 2, 3, 3, 2};
  DiscPrompt prompt = [id, zone](const std::string& path, const std::string& drive) {
    return id == kUSNOSA2
               ? Format("File %s not found.\rPlease insert USNO-SA2.0 CD in drive %s", path, drive)
               : Format("File %s not found.\rPlease insert USNO-A2.0 CD %d in drive %s", path, drive, kCd[zone - 1]);
  };
  // The file name carries the zone's (zone - 1) * 75, for example 75 for zone 2, padded to four
  // digits.
  std::string base = "ZONE" + Pad((zone - 1) * 75, 4);
  ReadZone(job, AcceleratorOf(job, base + ".ACC", prompt), {base + ".CAT"}, prompt);
}

void ReadUSNOB1Zone(int zone, const ZoneJob& job) {
  DiscPrompt prompt = [](const std::string& path, const std::string& drive) {
    return Format("File %s not found.\rPlease insert USNO-B1.0 disk in drive %s", path, drive);
  };
  // The folder comes from (zone - 1) / 10 and the file from zone - 1. For example, zone 1235 uses
  // 123 and b1234.
  std::string base = Pad((zone - 1) / 10, 3) + "/b" + Pad(zone - 1, 4);
  ReadZone(job, AcceleratorOf(job, base + ".acc", prompt), {base + ".cat"}, prompt);
}

void ReadUCAC2Zone(int zone, const ZoneJob& job) {
  int cd = zone <= 106 ? 1 : zone <= 182 ? 2 : 3;
  DiscPrompt prompt = [cd](const std::string& path, const std::string& drive) {
    return Format("File %s not found.\rPlease insert UCAC CD %d in drive %s", path, drive, cd);
  };
  WindowFinder window = [&]() -> std::optional<std::pair<size_t, size_t>> {
    auto index = LocateFile(job.folder, {"u2/u2index.da"}, prompt, job.ui);
    if (!index) return std::nullopt;
    // Entry (z-1)*240 + j counts the catalogue's stars up to RA bin j (0.1 h) of zone z.
    size_t k = size_t(job.box.ra_min * 10);
    // In the first bin the zone starts at record 0, and no index entry is read.
    if (k == 0) return std::pair<size_t, size_t>{0, SIZE_MAX};
    size_t zone_start = size_t(zone - 1) * 240;
    int64_t before_zone = zone > 1 ? ReadIndexEntry(*index, zone_start - 1) : 0;
    // The entries are cumulative over the whole catalogue, so the count up to the previous zone is
    // subtracted. Entry zone_start - 1 + k counts up to bin k - 1, which makes `start` the zone's
    // first record of bin k. For zone 2 with k 16, entries 239 and 255 are read.
    int64_t start = ReadIndexEntry(*index, zone_start - 1 + k) - before_zone;
    // The count SIZE_MAX lets the window run to the file's end; a negative start is clamped to 0.
    return std::pair<size_t, size_t>{size_t(std::max<int64_t>(start, 0)), SIZE_MAX};
  };
  ReadZone(job, window, {"u2/z" + Pad(zone, 3)}, prompt);
}

void ReadUCAC3Zone(int zone, const ZoneJob& job) {
  int side = zone <= 144 ? 1 : 2;
  DiscPrompt prompt = [side](const std::string& path, const std::string& drive) {
    return Format("File %s not found.\rPlease insert UCAC 3 DVD Side %d in drive %s", path, drive, side);
  };
  WindowFinder window = [&]() -> std::optional<std::pair<size_t, size_t>> {
    auto index = LocateFile(job.folder, {"UCAC3B/u3index.unf", "u3index.unf"}, prompt, job.ui);
    if (!index) return std::nullopt;
    // Entries are laid out bin-major: bin times 360 zones plus zone - 1. For example, ra_min 1.67
    // in zone 100 gives 16 * 360 + 99 = 5859; a negative entry starts at record 0.
    size_t entry = size_t(job.box.ra_min * 10) * 360 + size_t(zone) - 1;
    return std::pair<size_t, size_t>{size_t(std::max(ReadIndexEntry(*index, entry), 0)), SIZE_MAX};
  };
  std::string name = "z" + Pad(zone, 3);
  // The file is looked for in the subfolder first and then directly in the folder; the prompt
  // names the first place.
  ReadZone(job, window, {"UCAC3B/" + name, name}, prompt);
}

void ReadCMC14Zone(int zone, const ZoneJob& job) {
  // Zones 1..6 map to s5..s0, 7..16 to n0..n9 and 17 to "na". For example, zone 8 reads
  // cmc14n1.dat.
  std::string suffix = zone <= 6 ? "s" + std::to_string(6 - zone)
                       : zone <= 16 ? "n" + std::to_string(zone - 7)
                                    : std::string("na");
  DiscPrompt prompt = [](const std::string& path, const std::string& drive) {
    return "File " + path + " not found.\rPlease insert CMC-14 disk in drive " + drive;
  };
  ReadZone(job, kWholeFile, {"cmc14" + suffix + ".dat"}, prompt);
}

// ---- the USNO-B1.0 text star list ----

void ReadUSNOBList(const std::string& folder, char band, float epoch, CatalogStars& stars, UserInterface& ui) {
  // The band is checked before any file is looked for, so a bad band never prompts.
  if (band != 'B' && band != 'R' && band != 'V') throw std::invalid_argument("ReadUSNORec: Invalid Color Band");
  DiscPrompt prompt = [](const std::string& path, const std::string& drive) {
    return Format("File %s not found.\rPlease insert USNO-B1.0 disk in drive %s", path, drive);
  };
  auto path = LocateFile(folder, {"USNO-B.dat"}, prompt, ui);
  if (!path) return;
  std::ifstream in(*path, std::ios::binary);
  std::string line;
  std::optional<std::string> header;
  // The header is the first line of at least 76 characters containing '|'. Without one the whole
  // file is read and an error is thrown.
  while (!header && std::getline(in, line))
    if (line.size() >= 76 && line.find('|') != std::string::npos) header = line;
  if (!header) throw std::runtime_error("Error reading USNO Star List: List Header not found");
  auto column = [&](const char* label) {
    size_t at = header->find(label);
    return at == std::string::npos ? -1 : int(at) + 1;  // 1-based
  };
  // The labels include their padding and '|', so a match gives the 1-based column where the field
  // starts. A missing label gives -1, and the checks below reject it.
  int ra_c = column("           RA|"), dec_c = column("          DEC|"), mura_c = column("  MuRA|"),
      mudec_c = column(" MuDEC");
  int b1_c = column("     B1|"), r1_c = column("     R1|"), b2_c = column("     B2|"), r2_c = column("     R2|");
  if (ra_c < 0 || dec_c < 0 || mura_c < 0 || mudec_c < 0)
    throw std::runtime_error("Error reading USNO Star List: Missing astrometric Data");
  if (b1_c < 0 || r1_c < 0 || b2_c < 0 || r2_c < 0)
    throw std::runtime_error("Error reading USNO Star List: Missing photometric Data");
  while (std::getline(in, line)) {
    // Data lines are at least 76 characters long and contain no '|', so repeated headers and short
    // lines are skipped.
    if (line.size() < 76 || line.find('|') != std::string::npos) continue;
    double ra = (FieldToFloat(line, ra_c + 6, 7) / 60 + FieldToFloat(line, ra_c + 3, 2)) / 60 +
                FieldToFloat(line, ra_c, 2);
    double dec = (FieldToFloat(line, dec_c + 7, 6) / 60 + FieldToFloat(line, dec_c + 4, 2)) / 60 +
                 FieldToFloat(line, dec_c + 1, 2);
    // The declination's sign sits at column dec_c, before the degrees at dec_c + 1, and is applied
    // after the fields are combined.
    if (size_t(dec_c) <= line.size() && line[size_t(dec_c) - 1] == '-') dec = -dec;
    // The motions are read as mas per year: /1000 gives arcsec, and /3600 degrees.
    ra += (epoch - 2000) * FieldToFloat(line, mura_c, 6) / std::cos(dec * kDegToRad) / 1000 / 3600 / 15;
    dec += (epoch - 2000) * FieldToFloat(line, mudec_c, 6) / 1000 / 3600;
    auto mag = [&](int c) {
      float m = float(FieldToFloat(line, c, 7));
      return m == 0 ? kNoCatalogMagnitude : m;
    };
    float b1 = mag(b1_c), r1 = mag(r1_c), b2 = mag(b2_c), r2 = mag(r2_c);
    // The first-epoch magnitude is used unless it is 30 or more (missing), then the second. V is
    // blue minus 0.556 of the colour.
    float blue = b1 >= 30 ? b2 : b1, red = r1 >= 30 ? r2 : r1;
    float m = band == 'B' ? blue : band == 'R' ? red : blue - (blue - red) * 0.556f;
    stars.push_back({ra, dec, m, false});
  }
}

}  // namespace

double FieldToFloat(std::string_view line, int start, int count) {
  // Returns 0 when start lies outside the line, count is not positive, or the field is blank or
  // unparsable. substr clips a field running past the line's end.
  if (start < 1 || size_t(start) > line.size() || count <= 0) return 0;
  std::string text = TrimBoth(line.substr(size_t(start) - 1, size_t(count)));
  if (text.empty()) return 0;
  ParsedFloat parsed = StrToFloatFlag(text, true, true);
  return parsed.ok() ? parsed.value : 0;
}

float USNOBMagnitude(char band, float b1, float r1, float b2, float r2) {
  auto combined = [](float first, float second) {
    // Both epochs below 30 are averaged; otherwise the valid one is used, or kNoCatalogMagnitude
    // when neither is valid.
    if (first < 30 && second < 30) return (first + second) / 2;
    if (first < 30) return first;
    return second < 30 ? second : kNoCatalogMagnitude;
  };
  float blue = combined(b1, b2), red = combined(r1, r2);
  switch (band) {
    case 'B': return blue;
    case 'R': return red;
    case 'V':
      // V prefers the first-epoch pair and then the combined values, weighted 0.444 and 0.556. For
      // example, b1 15 and r1 14 give 6.66 + 7.784 = 14.444.
      if (b1 < 30 && r1 < 30) return 0.444f * b1 + 0.556f * r1;
      if (blue < 30 && red < 30) return 0.444f * blue + 0.556f * red;
      return kNoCatalogMagnitude;
    default: return kNoCatalogMagnitude;
  }
}

float UCAC3Magnitude(char band, float b_mag, float aperture_mag) {
  if (band == 'B') return b_mag;
  // R and V both take the aperture magnitude; any other band gets kNoCatalogMagnitude.
  return band == 'R' || band == 'V' ? aperture_mag : kNoCatalogMagnitude;
}

CMC14Mag CMC14Magnitude(char band, float r_mag, float j_mag, float ks_mag) {
  if (band == 'R') return {r_mag - 0.22f, false};
  if (band != 'V') return {kNoCatalogMagnitude, false};
  // V needs both J and Ks below 30. For example, r 14.0, j 12.5 and ks 12.0 give colour 0.5 and
  // 13.93 + 0.314 = 14.244, not flagged. A colour of 0.25 or less, or 0.75 or more, is flagged as
  // no photometry.
  if (j_mag < 30 && ks_mag < 30) {
    float colour = j_mag - ks_mag;
    return {0.995f * r_mag + 0.628f * colour, colour <= 0.25f || colour >= 0.75f};
  }
  // Without J and Ks, V falls back to r + 0.2 and is always flagged.
  return {r_mag + 0.2f, true};
}

void ReadStarCat(uint8_t id, char band, CatalogStars& stars, float mag_limit, float epoch,
                 const StarField& field, UserInterface& ui) {
  // Ids above kUCAC3 are refused before any file or service is used.
  if (id > kUCAC3) throw std::invalid_argument("ReadStarCat: Unhandeled Catalog");
  BusyCursor busy(ui);
  const TSettings& s = Settings;
  // The text list is checked before the online modes, so USNOMode 1 reads the list even when
  // USNOB1Mode is 0.
  bool usnob_list = id == kUSNOB1 && s.USNOMode == 1;
  bool online = id == kNOMAD || (id == kUSNOB1 && s.USNOB1Mode == 0) ||
                (id == kUCAC3 && s.UCAC3Mode == 0) || (id == kCMC14 && s.CMC14Mode == 0);
  if (usnob_list) return ReadUSNOBList(s.USNOB1Dir, band, epoch, stars, ui);
  if (online) return ReadOnlineCatalog(id, band, stars, mag_limit, epoch, field, ui);

  SearchBox box = BoxOf(field);
  // Builds one job for the catalogue and runs the zone reader on each selected zone in order, so
  // every zone appends to the same star list.
  auto read = [&](const std::string& folder, const Layout& layout, ZoneTable table,
                  const std::function<void(int, const ZoneJob&)>& zone_reader) {
    ZoneJob job{folder, layout, box, mag_limit, stars, ui};
    for (int z : ZonesOf(table, box)) zone_reader(z, job);
  };
  switch (id) {
    case kUSNOSA2:
    case kUSNOA2:
      // Each table is the zone count, the first zone's centre, the step and the margin in degrees:
      // here 24 zones 7.5 deg apart, starting at -86.25.
      read(s.USNOA2Dir, USNOALayout(band), {24, -86.25, 7.5, 4.0},
           [id](int z, const ZoneJob& job) { ReadUSNOAZone(id, z, job); });
      break;
    case kUCAC2:
      // Every star would get magnitude 30 and the match would report "no stars".
      if (band == 'B')
        throw std::invalid_argument("ReadStarCat: UCAC-2 has no B magnitudes; choose the colour band R or V");
      // 288 zones 0.5 deg apart, starting at -89.75; ReadUCAC2Zone names the file and the disc.
      read(s.UCAC2Dir, UCAC2Layout(epoch), {288, -89.75, 0.5, 0.5}, ReadUCAC2Zone);
      break;
    case kUCAC3:
      read(s.UCAC3Dir, UCAC3Layout(band, epoch), {360, -89.75, 0.5, 0.55}, ReadUCAC3Zone);
      break;
    case kUSNOB1:
      // 1800 zones of 0.1 deg, starting at -89.95.
      read(s.USNOB1Dir, USNOB1Layout(band, epoch), {1800, -89.95, 0.1, 0.07}, ReadUSNOB1Zone);
      break;
    case kCMC14:
      // 17 zones of 5 deg, starting at -27.5; ReadCMC14Zone maps each zone to its file suffix.
      read(s.CMC14Dir, CMC14Layout(band), {17, -27.5, 5.0, 2.6}, ReadCMC14Zone);
      break;
  }
}

}  // namespace qm
