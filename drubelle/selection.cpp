/*
 * Turns the combo texts into a whole-number field and filters fixed-column star records through
 * it. FieldFromTexts rounds each text and marks a window crossing 24 h as wrapped. SelectStars
 * copies each record and lets ShiftedHours rewrite its hours when the window wraps. It keeps the
 * record when magnitude, hours and floored declination all fall inside, and KeptText joins the
 * survivors.
 */
#include "drubelle/selection.h"

#include <algorithm>
#include <cmath>

#include "drubelle/star_list.h"
#include "drubelle/text_number.h"
#include "drubelle/viewer_error.h"

namespace drubelle {

Field FieldFromTexts(std::string_view ra, std::string_view ra_range, std::string_view dec,
                     std::string_view dec_range) {
  Field field{};
  field.ra0 = RoundToInteger(LeadingNumber(ra));
  // The cap comes before the wrap test: ra0 22 with range 30 becomes range 24, so the window 22 to
  // 46 wraps and covers every hour.
  field.ra_range = std::min(RoundToInteger(LeadingNumber(ra_range)), 24L);
  field.dec0 = RoundToInteger(LeadingNumber(dec));
  field.dec_range = RoundToInteger(LeadingNumber(dec_range));
  if (field.ra_range < 1 || field.dec_range < 1) throw DivisionByZero();
  field.wrap = field.ra0 + field.ra_range > 24;
  return field;
}

namespace {

// Writes hours + 24 into columns 1-2 when the wrapped window needs it; returns the hours.
long ShiftedHours(std::string& record, const Field& field) {
  long hours = RoundToInteger(LeadingNumber(std::string_view(record).substr(0, 2)));
  // Example: ra0 22 with range 4 wraps, so a record at 01 h becomes 25 and lies inside [22, 26).
  // Negative leading numbers are left unshifted.
  if (field.wrap && hours < field.ra0 && hours >= 0) {
    hours += 24;
    record[0] = static_cast<char>('0' + hours / 10 % 10);
    record[1] = static_cast<char>('0' + hours % 10);
  }
  return hours;
}

}  // namespace

std::vector<std::string> SelectStars(const std::vector<std::string>& records, const Field& field,
                                     double cutoff) {
  std::vector<std::string> kept;
  for (const std::string& original : records) {
    std::string record = original;
    long hours = ShiftedHours(record, field);
    // By the floor of the signed declination, so "-003000" lies south of 0 and the window's
    // edges are whole degrees.
    double dec_floor = std::floor(DecToDegrees(std::string_view(record).substr(8, 7)));
    double magnitude = LeadingNumber(std::string_view(record).substr(15, 5));
    if (magnitude < cutoff && hours >= field.ra0 && hours < field.ra0 + field.ra_range &&
        dec_floor >= double(field.dec0 - field.dec_range) && dec_floor < double(field.dec0))
      kept.push_back(std::move(record));
  }
  return kept;
}

std::string KeptText(const std::vector<std::string>& kept) {
  std::string text;
  for (const std::string& record : kept) {
    if (!text.empty()) text += "\r\n";
    text += record;
  }
  return text;
}

}  // namespace drubelle
