/*
 * Splits a star list's bytes into fixed-width records and reads a record's columns into numbers.
 * SplitStarRecords fixes the stride from the first record's line end and checks every later end
 * against it. ReadStarList turns any read failure into error 53. ParseStar slices the columns for
 * RaToHours, DecToDegrees and LeadingNumber.
 */
#include "drubelle/star_list.h"

#include <algorithm>
#include <stdexcept>

#include "common/atomic_file.h"
#include "drubelle/text_number.h"
#include "drubelle/viewer_error.h"

namespace drubelle {

std::vector<std::string> SplitStarRecords(std::string_view bytes) {
  std::vector<std::string> records;
  if (bytes.size() < kRecordLength) return records;
  bool crlf = bytes.size() > kRecordLength + 1 && bytes[kRecordLength] == '\r' &&
              bytes[kRecordLength + 1] == '\n';
  const std::string_view line_end = crlf ? "\r\n" : "\n";
  size_t stride = kRecordLength + line_end.size();
  // Counts record starts that leave a whole record. Example: two LF records plus one without a
  // final LF make 98 bytes, and (98 - 32) / 33 + 1 = 3. At 86 bytes the count is 2, dropping the
  // partial one.
  size_t count = std::min((bytes.size() - kRecordLength) / stride + 1, kMaxRecords);
  records.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    // A byte more or less shifts every later record: the line end must stand at its place
    // (the file may end without one).
    std::string_view end = bytes.substr(i * stride + kRecordLength, line_end.size());
    // At the file's end `end` may be cut short or empty, and starts_with accepts that.
    if (!line_end.starts_with(end)) throw DamagedStarList(std::move(records));
    records.emplace_back(bytes.substr(i * stride, kRecordLength));
  }
  return records;
}

std::vector<std::string> ReadStarList(const std::filesystem::path& path) {
  try {
    return SplitStarRecords(sky::ReadWholeFile(path));
  } catch (const std::runtime_error&) {
    throw FileNotFound();
  }
}

double RaToHours(std::string_view text) {
  double hh = LeadingNumber(text.substr(0, 2));
  double mm = LeadingNumber(text.substr(2, 2));
  double ss = LeadingNumber(text.substr(4, 4));
  return hh + (mm + ss / 60) / 60;
}

double DecToDegrees(std::string_view text) {
  double d = LeadingNumber(text.substr(0, 3));
  double m = LeadingNumber(text.substr(3, 2));
  double s = LeadingNumber(text.substr(5, 2));
  // The sign test is on the text, not on d: for "-003000" d is 0, so only the '-' makes the angle
  // negative.
  return text.starts_with('-') ? d - (m + s / 60) / 60 : d + (m + s / 60) / 60;
}

Star ParseStar(std::string_view record) {
  return {RaToHours(record.substr(0, 8)), DecToDegrees(record.substr(8, 7)),
          LeadingNumber(record.substr(15, 5)), LeadingNumber(record.substr(20, 6)),
          LeadingNumber(record.substr(26, 6))};
}

}  // namespace drubelle
