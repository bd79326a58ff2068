#pragma once
// The verification of the moving objects of a reduction: each one is shown to the user, who
// accepts it under a designation, rejects it, or cancels the rest. Rejected and cancelled
// objects leave the report.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/reduction/series_objects.h"

namespace qm {

class ReductionDialogs;

// The designation field as accepted: trimmed, 5 to 8 characters; nothing when refused.
std::optional<std::string> AcceptedDesignation(std::string_view text);

// "Verify Object 1/2 (0.85"/min, PA 123.4°)" (Latin-1 degree sign).
std::string VerifyCaption(const TMoverInfo& mover, int number, int count);

// Asks `dialogs` about each mover in table order. Accept: the mover and every object of its
// chain take the designation, the mover the note. Reject: "Rejected by User"; cancel: "Cancelled
// by User" for it and, without asking, for every later one; their chains become kind New with no
// designation.
// `images` and `lists` are the series the movers were found in.
void VerifyMovingObjects(ReductionDialogs& dialogs, SeriesImages images, SeriesLists lists,
                         std::vector<TMoverInfo>& movers);

}  // namespace qm
