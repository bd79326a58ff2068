// SBIG camera files: a 2048-byte text header, then 16-bit little-endian rows, plain or
// compressed row by row (a length word, the first pixel, then byte deltas with 0x80 escapes).
#include <filesystem>
#include <stdexcept>

#include "common/atomic_file.h"
#include "quillmere/core/ccd_image.h"
#include "quillmere/core/fits_reader.h"
#include "quillmere/core/progress.h"
#include "quillmere/core/text_format.h"
#include "quillmere/core/time_coords.h"

namespace qm {
namespace {

// The header is a fixed-size block: pixel data always starts at this offset, wherever the End line
// falls inside it.
constexpr size_t kHeaderBytes = 2048;

[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

// Returns the text after the first '=', trimmed at both ends, e.g. "Width = 765" gives "765"; a
// line without '=' gives an empty value.
std::string SBIGHeaderField(std::string_view line) {
  size_t eq = line.find('=');
  return eq == std::string_view::npos ? "" : TrimBoth(line.substr(eq + 1));
}

// The header lines within the header block, up to End.
std::vector<std::string_view> HeaderLines(std::string_view header) {
  std::vector<std::string_view> lines;
  size_t i = 0;
  while (i < header.size()) {
    // A line ends at either CR or LF, so a CRLF pair also yields an empty line between them;
    // LoadSBIG skips it because its first word is empty.
    size_t end = header.find_first_of("\r\n", i);
    if (end == std::string_view::npos) end = header.size();
    lines.push_back(header.substr(i, end - i));
    // The End line itself is the last element returned; nothing after it in the block is read as
    // header.
    if (ReadWord(lines.back()) == "End") return lines;
    i = end + 1;
  }
  // Reached when the block, or a file shorter than the block, has no End line.
  Fail("Unexpected end reading SBIG file");
}

uint16_t Word(const std::string& bytes, size_t at) {
  // Little-endian: the bytes 0x34, 0x12 give 0x1234. Callers check that both bytes lie inside the
  // file before calling.
  return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
}

}  // namespace

void TCCD::LoadSBIG(UserInterface& ui, const std::string& file_name, bool compressed,
                    TProgressWin* progress) {
  BusyCursor busy(ui);
  // Cleared before any step that can throw, so a failed load leaves the image marked as not
  // loaded.
  Loaded = false;
  const std::string file = sky::ReadWholeFile(file_name);
  const auto lines = HeaderLines(std::string_view(file).substr(0, kHeaderBytes));

  DateParts date;
  TimeParts time;
  long long width = 0, height = 0;
  for (std::string_view line : lines) {
    const std::string key = ReadWord(line);
    if (key.empty()) continue;
    const std::string value = SBIGHeaderField(line);
    auto integer = [&] {
      auto v = HeaderInteger(value);
      if (!v) Fail("Error reading header field \"" + key + "\"");
      return *v;
    };
    // Any answer but Yes throws, which ends the load with Loaded still false.
    auto ask_version = [&](const std::string& what, long long version) {
      if (ui.Ask("Warning", "Not tested with " + what + " " + std::to_string(version) + ". Continue?",
                 Buttons::YesNo) != ModalResult::Yes)
        Fail("Loading cancelled by User");
    };
    if (key == "File_version") {
      long long v = integer();
      if (v == 5) Fail("Can not handle SBIG RGB images");
      // File versions 1 to 3 pass silently, 5 is refused above, and any other value needs the
      // user's consent.
      if (v < 1 || v > 3) ask_version("File Version", v);
    } else if (key == "Data_version") {
      long long v = integer();
      if (v == 3) Fail("Can not handle SBIG RGB images");
      if (v != 1) ask_version("Data Version", v);
    } else if (key == "Exposure") {
      auto v = HeaderNumber(value);
      if (!v) Fail("Error reading header field \"" + key + "\"");
      // The header value is divided by 100, e.g. 1500 gives 15.
      Exposure = float(*v / 100);
    } else if (key == "Height" || key == "Width") {
      long long v = integer();
      if (v <= 0 || v > 65535) Fail("Invalid size of Image (" + key + ")");
      (key == "Height" ? height : width) = v;
    } else if (key == "History") {
      // Any 'R' or 'D' in the History text counts as dark subtracted; any 'F' as flat applied.
      DarkSubtracted = value.find_first_of("RD") != std::string::npos;
      FlatApplied = value.find('F') != std::string::npos;
    } else if (key == "Date") {
      date = ParseDate(value, 0);
    } else if (key == "Time") {
      time = ParseTime(value);
    }
  }
  // A missing Width is reported first; the message names Height only when Width was read and
  // Height was not.
  if (width == 0 || height == 0) Fail("Invalid size of Image (" + std::string(width ? "Height" : "Width") + ")");
  // ObsTime is left as it was when there is no Date line; a Time line without a Date has no
  // effect.
  if (date.year != 0)
    ObsTime = DateTimeToJD(date.year, date.month, date.day, time.hour, time.minute, time.second,
                           time.fraction);

  // The smallest data the header's size allows, checked before the matrix is allocated: plain
  // rows are 2 x width bytes; a compressed row has its length word, the first pixel and at
  // least one byte per further pixel.
  const uint64_t min_row = compressed ? uint64_t(width) + 3 : 2 * uint64_t(width);
  if (kHeaderBytes + min_row * uint64_t(height) > file.size())
    Fail(compressed ? "Error reading SBIG file" : "Unexpected end reading SBIG file");
  // The pixels are not cleared: each row below is fully written, or Fail throws with Loaded false.
  ResizeUncleared(int(width), int(height));

  size_t at = kHeaderBytes;
  for (int y = 0; y < Height; ++y) {
    if (progress) progress->SetFraction(double(y) / Height);
    uint16_t* row = Row(y);
    // Plain rows need no further bounds check here, since the size check above already covered
    // every row.
    size_t length = 2 * size_t(Width);  // plain rows
    if (compressed) {
      if (at + 2 > file.size()) Fail("Error reading SBIG file");
      length = Word(file, at);
      at += 2;
      // The length counts the first pixel and the deltas but not the length word itself; below 2
      // there is no first pixel to read.
      if (length < 2 || length > 2 * size_t(Width) || at + length > file.size())
        Fail("Error reading SBIG file");
    }
    // A compressed row whose length equals a plain row's is stored raw, e.g. width 3 with length
    // 6.
    if (length == 2 * size_t(Width)) {
      for (int x = 0; x < Width; ++x) row[x] = Word(file, at + 2 * size_t(x));
    } else {
      // Example, width 3 with pixels 100, 102, 99: the first word is 100, then the bytes +2 and
      // -3, so the length word reads 4.
      row[0] = Word(file, at);
      const size_t deltas = at + 2, end = at + length;
      size_t i = deltas;
      for (int x = 1; x < Width; ++x) {
        if (i >= end) Fail("Error reading SBIG file");
        const int8_t b = int8_t(file[i]);
        // The byte 0x80 (-128) is an escape: the pixel follows as a full 16-bit word, so the entry
        // takes 3 bytes.
        if (b != -128) {
          // The sum wraps modulo 65536.
          row[x] = uint16_t(row[x - 1] + b);
          i += 1;
        } else {
          if (i + 3 > end) Fail("Error reading SBIG file");
          row[x] = Word(file, i + 1);
          i += 3;
        }
      }
    }
    // The next row starts right after this one's length bytes; delta bytes left unread before end
    // are skipped.
    at += length;
  }
  // Set only once every row has been decoded.
  Loaded = true;
}

}  // namespace qm
