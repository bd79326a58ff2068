#pragma once
// Which stars of the list the viewer keeps: a right-ascension and declination window and a
// cut-off magnitude, as chosen in the form's combo boxes.
#include <string>
#include <string_view>
#include <vector>

namespace drubelle {

// The field in whole hours and degrees.
//   right ascension [ra0, ra0 + ra_range) hours; a window reaching past 24 h wraps (`wrap`),
//     and hours below ra0 then count as hours + 24;
//   declination [dec0 - dec_range, dec0) degrees (dec0 is the upper edge).
struct Field {
  long ra0;
  long ra_range;  // 1 to 24
  long dec0;
  long dec_range;  // 1 or more
  bool wrap;
};

// The field from the combo texts (leading numbers, rounded halves to even; a range above 24 h
// counts as 24). Throws ViewerError 11 "Division by zero" when a range is below 1, since the
// plot divides by both ranges.
Field FieldFromTexts(std::string_view ra, std::string_view ra_range, std::string_view dec,
                     std::string_view dec_range);

// Keeps the records brighter than `cutoff` [mag] inside `field`, in list
// order. A kept record of a wrapped field carries its shifted hours ("26" for 2 h), as the
// clipboard shows it.
std::vector<std::string> SelectStars(const std::vector<std::string>& records, const Field& field,
                                     double cutoff);

// The kept records as the clipboard gets them: joined by CR LF, no final line end.
std::string KeptText(const std::vector<std::string>& kept);

}  // namespace drubelle
