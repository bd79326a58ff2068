/*
 * Converts a Tycho-2 text catalogue into a compact star file of fixed 53-byte records, plus an XML
 * property-list index of each region's record range and sky bounds, and reads back the stars
 * inside a solved image. convertTychoCatalog streams the input in chunks and keeps stars brighter
 * than the limit. It requires regions in ascending order and builds one RegionEntry per region.
 * Both files are written through AtomicFile and committed only after the old index is removed.
 * readStars gets the index from loadIndex, which caches the last one under a mutex and checks it
 * against the star file's record count, then reads only the record ranges of overlapping regions.
 */
#include "fenwarde/browser/overlays/star_catalog.h"

#include <QFile>
#include <QFileInfo>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "common/atomic_file.h"
#include "fenwarde/kit/property_list.h"

namespace fw {
namespace {

// True for an all-blank field, and for n 0.
bool isBlank(const char* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != ' ') return false;
  return true;
}

// A number filling a fixed field, blanks either side; nothing when the field holds anything else.
template <class T>
std::optional<T> fieldNumber(const char* p, size_t n) {
  // Blanks are trimmed on both sides and line ends on the right, so a field at the end of a line
  // still reads.
  const char* end = p + n;
  while (p < end && *p == ' ') ++p;
  while (end > p && (end[-1] == ' ' || end[-1] == '\r' || end[-1] == '\n')) --end;
  // from_chars takes no '+', so it is dropped: " +12.5 " reads 12.5.
  if (p < end && *p == '+') ++p;
  T v{};
  const auto [stop, ec] = std::from_chars(p, end, v);
  // The whole trimmed field must be the number: "12a" or an empty field gives nothing.
  if (ec != std::errc() || stop != end || p == end) return std::nullopt;
  // Infinities and NaNs are rejected for floating types.
  if constexpr (std::is_floating_point_v<T>)
    if (!std::isfinite(v)) return std::nullopt;
  return v;
}

// Right-aligned in `width` characters; false when the text is wider.
bool putRight(std::string& out, std::string_view text, size_t width) {
  // Nothing is written when the text is too wide, so the caller can roll back.
  if (text.size() > width) return false;
  out.append(width - text.size(), ' ');
  out.append(text);
  return true;
}

// The 53-byte record of one Tycho-2 line whose position reads; false when the Hipparcos number
// or the magnitude does not read or fit.
bool starRecord(const char* line, double vt, std::string& out) {
  int hip = 0;
  // A blank Hipparcos field is written as 000000, which starName later reads as a TYC name.
  if (!isBlank(line + 142, 6)) {
    const auto h = fieldNumber<int>(line + 142, 6);
    // Only six digits fit the field.
    if (!h || *h < 0 || *h > 999999) return false;
    hip = *h;
  }
  char number[32];
  const size_t start = out.size();
  // Layout: 12 bytes of the line, blank, 6-digit number, blank, magnitude right-aligned in 6,
  // blank, 12-byte RA, blank, 12-byte Dec, '\r': 12+1+6+1+6+1+12+1+12+1 = 53.
  out.append(line, 12);
  out += ' ';
  const char* end = std::to_chars(number, number + sizeof number, hip).ptr;
  // Zero-padded to six: 1234 becomes 001234.
  out.append(6 - size_t(end - number), '0');
  out.append(number, size_t(end - number));
  out += ' ';
  end = std::to_chars(number, number + sizeof number, vt, std::chars_format::fixed, 3).ptr;
  // Three decimals: 9.5 becomes " 9.500"; 100.5 needs seven characters and fails.
  if (!putRight(out, std::string_view(number, size_t(end - number)), 6)) {
    // Drops this record's partial bytes, so out holds whole records only.
    out.resize(start);
    return false;
  }
  out += ' ';
  out.append(line + 152, 12);
  out += ' ';
  out.append(line + 165, 12);
  out += '\r';
  return true;
}

struct RegionEntry {
  // 1-based record numbers in the star file; 0 and 0 mark a region with no kept star.
  int first = 0, last = 0;
  double raMin = 0, raMax = 0, decMin = 0, decMax = 0;
};

void appendReal(std::string& xml, double v) {
  char text[32];
  // Without a format, to_chars writes the shortest text that reads back exactly.
  xml.append("\t\t<real>").append(text, std::to_chars(text, text + sizeof text, v).ptr).append("</real>\n");
}

void appendInteger(std::string& xml, long v) {
  char text[32];
  xml.append("\t\t<integer>").append(text, std::to_chars(text, text + sizeof text, v).ptr).append("</integer>\n");
}

// The index as an XML property list, keys in ascending order, reals shortest-exact. Written here
// rather than through the property-list layer: 9537 dictionaries would take several times the
// whole conversion.
std::string indexXml(const std::vector<RegionEntry>& regions) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n<array>\n";
  // About 330 bytes per region, so the string need not grow while being built.
  xml.reserve(size_t(kTychoRegions) * 330);
  for (int r = 1; r <= kTychoRegions; ++r) {
    // Regions are stored from 0 but numbered from 1 under "TYC Region".
    const RegionEntry& e = regions[size_t(r - 1)];
    xml += "\t<dict>\n\t\t<key>Dec Max</key>\n";
    appendReal(xml, e.decMax);
    xml += "\t\t<key>Dec Min</key>\n";
    appendReal(xml, e.decMin);
    xml += "\t\t<key>First Star</key>\n";
    appendInteger(xml, e.first);
    xml += "\t\t<key>Last Star</key>\n";
    appendInteger(xml, e.last);
    xml += "\t\t<key>RA Max</key>\n";
    appendReal(xml, e.raMax);
    xml += "\t\t<key>RA Min</key>\n";
    appendReal(xml, e.raMin);
    xml += "\t\t<key>TYC Region</key>\n";
    appendInteger(xml, r);
    xml += "\t</dict>\n";
  }
  return xml + "</array>\n</plist>\n";
}

}  // namespace

TychoConversion convertTychoCatalog(const QString& input, double limit, const QString& folder,
                                    const std::function<void(const QString&)>& status) {
  // The file is closed through fclose on every return and throw.
  std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(QFile::encodeName(input).constData(), "rb"), &std::fclose);
  if (!in) throw TychoConversionError("Cannot open the Tycho-2 file " + input.toStdString() + ".");
  const std::string starPath = QFile::encodeName(folder + "/" + kStarCatalogFile).toStdString();
  const std::string indexPath = QFile::encodeName(folder + "/" + kStarIndexFile).toStdString();
  // Written chunk by chunk, and committed only once the index is written and the old one removed.
  sky::AtomicFile stars(starPath);

  std::vector<RegionEntry> regions(kTychoRegions);
  TychoConversion result;
  int current = 0, first = 0;
  RegionEntry* entry = nullptr;
  constexpr size_t kChunkRecords = 8192;
  std::vector<char> chunk(kChunkRecords * kTychoRecordSize);
  std::string out;
  out.reserve(kChunkRecords * kStarRecordSize);
  size_t carried = 0;  // bytes of a record begun in the previous chunk
  for (;;) {
    // New bytes go after the carried partial record, so each chunk starts on a record boundary.
    const size_t got = std::fread(chunk.data() + carried, 1, chunk.size() - carried, in.get());
    if (got == 0 && std::ferror(in.get())) throw TychoConversionError("Cannot read the Tycho-2 file " + input.toStdString() + ".");
    const size_t have = carried + got;
    // Only a read of nothing marks the end, so a short read is followed by another.
    const bool atEnd = got == 0;
    size_t records = have / kTychoRecordSize;
    carried = have % kTychoRecordSize;
    if (atEnd && carried > 0) {
      // The last record may lack its line end; anything shorter is a cut record.
      if (carried < 206)
        throw TychoConversionError("The Tycho-2 file ends inside a record (" + std::to_string(carried) + " bytes).");
      // Pads the tail with blanks up to a whole record; the field parsers trim them as trailing
      // blanks.
      std::fill(chunk.begin() + std::ptrdiff_t(have), chunk.begin() + std::ptrdiff_t(records + 1) * kTychoRecordSize, ' ');
      ++records;
      carried = 0;
    }
    out.clear();
    for (size_t i = 0; i < records; ++i) {
      const char* line = chunk.data() + i * kTychoRecordSize;
      const auto region = fieldNumber<int>(line, 4);
      // A blank magnitude counts as 20, so such stars are kept only under a limit above 20.
      std::optional<double> vt = isBlank(line + 123, 6) ? std::optional(20.0) : fieldNumber<double>(line + 123, 6);
      // An unreadable region or magnitude is counted as skipped rather than stopping the
      // conversion.
      if (!region || *region < 1 || *region > kTychoRegions || !vt) {
        ++result.skipped;
        continue;
      }
      // Written as !(limit > vt): a NaN limit keeps nothing. Stars at or fainter than the limit
      // are dropped without counting.
      if (!(limit > *vt)) continue;
      const auto ra = fieldNumber<double>(line + 152, 12), dec = fieldNumber<double>(line + 165, 12);
      if (!ra || !dec || !starRecord(line, *vt, out)) {
        ++result.skipped;
        continue;
      }
      ++result.kept;
      // Only kept stars are checked for order; a region number that goes down stops the
      // conversion.
      if (*region < current)
        throw TychoConversionError("The Tycho-2 file is not sorted by region: region " + std::to_string(*region) +
                                   " follows region " + std::to_string(current) + ".");
      if (*region > current) {
        // The region divided by 95.37 is its share of the 9537 regions, as a percentage.
        status(QString::asprintf("Processing TYC Region: %d Stars: %d (%.1f%%)", *region, result.kept, *region / 95.37));
        current = *region;
        // kept was just incremented, so first is the 1-based number of this region's first record.
        first = result.kept;
        // The bounds start at 1000 and -1000, so the first star sets both ends.
        entry = &regions[size_t(current - 1)];
        *entry = RegionEntry{first, 0, 1000, -1000, 1000, -1000};
      }
      entry->last = result.kept;
      entry->raMin = std::min(entry->raMin, *ra);
      entry->raMax = std::max(entry->raMax, *ra);
      entry->decMin = std::min(entry->decMin, *dec);
      entry->decMax = std::max(entry->decMax, *dec);
    }
    // Each chunk's records go out before the carried bytes are moved to the front.
    stars.Write(out);
    if (atEnd) break;
    std::copy(chunk.begin() + std::ptrdiff_t(records * kTychoRecordSize),
              chunk.begin() + std::ptrdiff_t(records * kTychoRecordSize + carried), chunk.begin());
  }

  // Written after every star, when all region numbers are final.
  sky::AtomicFile index(indexPath);
  index.Write(indexXml(regions));
  // Without the old index the new star file is never read under it, whenever this stops.
  if (::unlink(indexPath.c_str()) != 0 && errno != ENOENT)
    throw TychoConversionError("Cannot replace " + indexPath + ".");
  // Stars first: if this stops before the index commits, no index exists, and readStars shows no
  // stars rather than misreading the new file.
  stars.Commit();
  index.Commit();
  // The skipped count reaches the status line only when there are skipped records.
  if (result.skipped > 0) status(QString::asprintf("Skipped %d unreadable Tycho-2 records.", result.skipped));
  status(QStringLiteral("Finished Processing TYCHO catalog file."));
  return result;
}

bool regionOverlaps(double raMin, double raMax, double decMin, double decMax, const SkyBounds& image) {
  // Declination bands must meet before RA is looked at.
  if (decMax < image.decMin || decMin > image.decMax) return false;
  // A region spanning more than 180 degrees of RA, or an image spanning a full circle, counts as
  // overlapping.
  if (raMax - raMin > 180 || image.raMax - image.raMin >= 360) return true;
  const auto overlaps = [&](double lo, double hi) { return raMin <= hi && raMax >= lo; };
  // raMin above raMax means the image crosses 0: raMin 350 and raMax 10 test 350..360 and 0..10.
  if (image.raMin <= image.raMax) return overlaps(image.raMin, image.raMax);
  return overlaps(image.raMin, 360) || overlaps(0, image.raMax);
}

namespace {

// Unlike fieldNumber, reading stops at the first character that is not part of the number, and the
// result is 0 when nothing reads.
double leadingNumber(const char* p, size_t n) {
  const char* end = p + n;
  while (p < end && *p == ' ') ++p;
  if (p < end && *p == '+') ++p;
  double v = 0;
  std::from_chars(p, end, v);
  return v;
}

// The entries of an index in the XML form the conversion writes: an array of dictionaries whose
// values are all integers or reals. Nothing for anything else (another layout, a binary list, a
// damaged file), which then goes through the property-list reader.
std::optional<std::vector<RegionEntry>> quickIndexEntries(const QByteArray& xml) {
  std::vector<RegionEntry> regions;
  std::string_view rest(xml.constData(), size_t(xml.size()));
  const auto skipTo = [&](std::string_view tag) {
    const size_t at = rest.find(tag);
    // A missing tag leaves rest untouched and reports failure.
    if (at == std::string_view::npos) return false;
    rest.remove_prefix(at + tag.size());
    return true;
  };
  // Text up to `close`, after the blanks.
  const auto until = [&](std::string_view close) -> std::optional<std::string_view> {
    const size_t at = rest.find(close);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view text = rest.substr(0, at);
    rest.remove_prefix(at + close.size());
    return text;
  };
  const auto skipBlanks = [&] {
    while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front()))) rest.remove_prefix(1);
  };
  // Anything before the array, such as the XML and DOCTYPE headers, is skipped.
  if (!skipTo("<array>")) return std::nullopt;
  for (;;) {
    skipBlanks();
    // An empty array gives no entries, which loadIndex then hands to the property-list reader.
    if (rest.starts_with("</array>")) return regions;
    if (!rest.starts_with("<dict>")) return std::nullopt;
    rest.remove_prefix(6);
    RegionEntry e;
    for (;;) {
      skipBlanks();
      if (rest.starts_with("</dict>")) {
        rest.remove_prefix(7);
        break;
      }
      if (!rest.starts_with("<key>")) return std::nullopt;
      rest.remove_prefix(5);
      const auto key = until("</key>");
      skipBlanks();
      // Only integer and real values are accepted; any other type rejects the whole file.
      const bool real = rest.starts_with("<real>"), integer = rest.starts_with("<integer>");
      if (!key || !(real || integer)) return std::nullopt;
      rest.remove_prefix(real ? 6 : 9);
      const auto text = until(real ? "</real>" : "</integer>");
      double v = 0;
      // The value text must read completely as a number; integers read as doubles and are
      // truncated below.
      if (!text || std::from_chars(text->data(), text->data() + text->size(), v).ptr != text->data() + text->size())
        return std::nullopt;
      // Unknown keys such as "TYC Region" are read and ignored; entries keep file order, so the
      // n-th dictionary stands for region n.
      if (*key == "First Star") e.first = int(v);
      else if (*key == "Last Star") e.last = int(v);
      else if (*key == "RA Min") e.raMin = v;
      else if (*key == "RA Max") e.raMax = v;
      else if (*key == "Dec Min") e.decMin = v;
      else if (*key == "Dec Max") e.decMax = v;
    }
    regions.push_back(e);
  }
}

// What identifies a file's contents: device, inode, size and change time.
std::string fileIdentity(const QString& path) {
  struct stat s {};
  // A failed stat gives an empty identity.
  if (::stat(QFile::encodeName(path).constData(), &s) != 0) return {};
  return std::to_string(s.st_dev) + ":" + std::to_string(s.st_ino) + ":" + std::to_string(s.st_size) + ":" +
         std::to_string(s.st_mtim.tv_sec) + "." + std::to_string(s.st_mtim.tv_nsec);
}

// The regions of the index in `folder`, checked against a star file of `records` records:
// 9537 entries, First Star at most Last Star, Last Star within the file. Nothing when it is
// unsound. The last index read is kept: images come and go, the catalogue stays.
std::optional<std::vector<RegionEntry>> loadIndex(const QString& folder, qint64 records) {
  static std::mutex mutex;
  static std::string cachedKey;
  static std::optional<std::vector<RegionEntry>> cached;
  const QString indexPath = folder + "/" + kStarIndexFile;
  // The record count is part of the key, so a star file of another size reloads and rechecks the
  // index.
  const std::string key = fileIdentity(indexPath) + "|" + std::to_string(records);
  std::lock_guard lock(mutex);
  // A repeated key returns the cached result, including an unsound one's nullopt.
  if (key == cachedKey) return cached;
  QFile indexFile(indexPath);
  const QByteArray bytes = indexFile.open(QIODevice::ReadOnly) ? indexFile.readAll() : QByteArray();
  // The quick parser first; an empty or unread result falls back to the general reader.
  std::vector<RegionEntry> regions = quickIndexEntries(bytes).value_or(std::vector<RegionEntry>());
  if (regions.empty()) {
    for (const QVariant& v : parsePropertyList(bytes).toList()) {
      const QVariantMap m = v.toMap();
      regions.push_back({m.value("First Star").toInt(), m.value("Last Star").toInt(), m.value("RA Min").toDouble(),
                         m.value("RA Max").toDouble(), m.value("Dec Min").toDouble(), m.value("Dec Max").toDouble()});
    }
  }
  bool sound = regions.size() == size_t(kTychoRegions);
  // 0/0 entries pass; one Last Star past the file's records fails the whole index.
  for (const RegionEntry& e : regions) sound = sound && e.first >= 0 && e.first <= e.last && e.last <= records;
  cachedKey = key;
  cached = sound ? std::optional(std::move(regions)) : std::nullopt;
  return cached;
}

QString starName(const char* record) {
  // A Hipparcos number of 000000 means none, so the name is built from the first 12 bytes as TYC
  // a-b-c.
  if (std::string_view(record + 13, 6) == "000000")
    return QStringLiteral("TYC %1-%2-%3")
        .arg(QLatin1String(record, 4), QLatin1String(record + 5, 5), QLatin1String(record + 11, 1));
  return QStringLiteral("HIP %1").arg(int(leadingNumber(record + 13, 6)));
}

}  // namespace

std::vector<NGCEmbellishedCoord> readStars(const NGCFITSer& fitser, const QString& folder,
                                           const std::function<void(const QString&)>& status) {
  std::vector<NGCEmbellishedCoord> stars;
  QFile file(folder + "/" + kStarCatalogFile);
  // Without a solution, an index file or a readable star file, there are simply no stars.
  if (!fitser.hasSolution() || !QFile::exists(folder + "/" + kStarIndexFile) || !file.open(QIODevice::ReadOnly))
    return stars;
  // Integer division counts whole records only; a trailing partial record is left out.
  const auto regions = loadIndex(folder, file.size() / kStarRecordSize);
  if (!regions) {
    status(QStringLiteral("The star index does not match its star file; no stars are shown."));
    return stars;
  }
  const SkyBounds b = fitser.imageBounds();
  QByteArray block;
  for (const RegionEntry& r : *regions) {
    // Empty regions (First Star 0) and regions outside the image's bounds are not read.
    if (r.first == 0 || !regionOverlaps(r.raMin, r.raMax, r.decMin, r.decMax, b)) continue;
    // First Star is 1-based, hence the -1.
    if (!file.seek(qint64(r.first - 1) * kStarRecordSize)) continue;
    block = file.read(qint64(r.last - r.first + 1) * kStarRecordSize);
    // A short read ends the region: only whole records are parsed.
    for (qsizetype at = 0; at + kStarRecordSize <= block.size(); at += kStarRecordSize) {
      const char* record = block.constData() + at;
      const double ra = leadingNumber(record + 27, 12), dec = leadingNumber(record + 40, 12);
      // Region bounds are coarse, so each star is checked against the image's box.
      if (!NGCFITSer::boxContains(b.raMin, b.decMin, b.raMax, b.decMax, ra, dec)) continue;
      NGCEmbellishedCoord& star = stars.emplace_back(ra, dec);
      star.name = starName(record);
      // The magnitude field at offset 20 holds the value written with three decimals.
      star.magnitude = leadingNumber(record + 20, 6);
    }
  }
  return stars;
}

}  // namespace fw
