/*
 * Answers the reduction's dialogs from a script instead of a person. Each override takes the next
 * answer for its keyword from the AnswerScript and falls back to the dialog's default when none is
 * left or the answer is not understood. It writes to the message stream what a user would have
 * read. Results rows, overlay redraws, menu enables and match errors are only recorded, so a
 * harness can inspect them after the reduction.
 */
#include "quillmere/reduction/scripted_dialogs.h"

#include <ostream>
#include <sstream>

#include "quillmere/core/ccd_image.h"
#include "quillmere/core/headless_ui.h"
#include "quillmere/core/pattern_match.h"
#include "quillmere/core/text_format.h"
#include "quillmere/reduction/mover_verification.h"

namespace qm {
namespace {

// Splits on any whitespace; a blank answer gives no words, which every caller treats as its
// default.
std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

}  // namespace

std::optional<FieldCentre> ParseFieldCentre(const std::string& text) {
  const std::vector<std::string> words = Words(text);
  if (words.size() != 6) return std::nullopt;
  double v[6];
  for (size_t i = 0; i < 6; ++i) {
    ParsedFloat parsed = StrToFloatFlag(words[i], true, true);
    if (!parsed.ok()) return std::nullopt;
    // Each part is taken without its sign, because "-00" parses as zero and would lose the sign.
    // Only a leading '-' on the degrees word decides it: "-00 30 00" gives -(0 + 30/60 + 0) = -0.5
    // deg.
    v[i] = std::abs(parsed.value);
  }
  const double sign = words[3].starts_with('-') ? -1 : 1;
  return FieldCentre{v[0] + v[1] / 60 + v[2] / 3600, sign * (v[3] + v[4] / 60 + v[5] / 3600)};
}

ScriptedReductionDialogs::ScriptedReductionDialogs(AnswerScript& answers, std::ostream& messages)
    : answers_(answers), messages_(messages) {}

std::optional<FieldCentre> ScriptedReductionDialogs::EnterPosition(const FieldCentre& preset) {
  const std::optional<std::string> answer = answers_.Next("position");
  // No answer left, or "default", keeps the preset centre. An unparsable answer is reported and
  // then cancels, like "cancel".
  if (!answer || *answer == "default") return preset;
  if (*answer == "cancel") return std::nullopt;
  std::optional<FieldCentre> centre = ParseFieldCentre(*answer);
  if (!centre) messages_ << "position: not a position, cancelled: " << *answer << std::endl;
  return centre;
}

MatchErrorAnswer ScriptedReductionDialogs::MatchError(const MatchErrorInfo& info) {
  ++match_errors_;
  messages_ << "Reference Star Match Error: " << ConsoleLine(info.message) << std::endl;
  const std::optional<std::string> answer = answers_.Next("match-error");
  // The error was counted above even when the script has no answer. A missing, blank or unknown
  // answer returns the default-constructed answer, the cancel of the header.
  if (!answer) return {};
  const std::vector<std::string> words = Words(*answer);
  if (words.empty()) return {};
  if (words[0] == "manual") return {MatchChoice::Manual, 0};
  if (words[0] == "present") return {MatchChoice::Present, 0};
  // "auto" needs exactly one more word, a star count that ValidMatchStarCount accepts. Anything
  // else is reported and falls through to the cancel answer.
  if (words[0] == "auto" && words.size() == 2) {
    ParsedInt stars = StrToIntFlag(words[1], false);
    if (stars.ok() && ValidMatchStarCount(stars.value)) return {MatchChoice::Automatic, int(stars.value)};
    messages_ << "match-error: the number of stars must lie in 10..9999, cancelled: " << words[1] << std::endl;
  }
  return {};
}

bool ScriptedReductionDialogs::AlignCatalogue(const AlignmentRequest& r) {
  const TCCD& image = *r.image;
  ProjectToImage(*r.catalogue, image.Width, image.Height, r.ra_h, r.dec_deg, image.PixelWidth,
                 image.PixelHeight, r.focal_length, r.position_angle, r.distortion);
  // The projection uses the request's values unchanged, as if OK were pressed on the first
  // overlay. Fewer than three fitted pairs are reported and return false.
  const int pairs = FitAlignment(*r.catalogue, *r.detections, image.Width / 2, image.Height / 2, r.mag_limit,
                                 r.capture_radius);
  if (pairs >= 3) return true;
  messages_ << "Align Reference Stars: " << pairs << " stars under the overlay, cancelled" << std::endl;
  return false;
}

VerifyAnswer ScriptedReductionDialogs::Verify(const TMoverInfo& mover, const std::vector<VerifyFrame>&, int, int,
                                             const std::string& caption) {
  messages_ << ConsoleLine(caption + ": " + mover.Name + " " + mover.Designation) << std::endl;
  const std::optional<std::string> answer = answers_.Next("verify");
  if (!answer) return {};
  const std::vector<std::string> words = Words(*answer);
  // The default-constructed answer is the reject. "accept" takes an optional designation (else the
  // mover's own), which AcceptedDesignation must pass, and an optional note whose first character
  // alone is kept.
  if (words.empty() || words[0] == "reject") return {};
  if (words[0] == "cancel") return {Verdict::Cancel, "", ' '};
  if (words[0] != "accept") return {};
  const std::string shown = words.size() > 1 ? words[1] : mover.Designation;
  const std::optional<std::string> designation = AcceptedDesignation(shown);
  if (!designation) {
    messages_ << "verify: designation '" << shown << "' refused (5 to 8 characters), rejected" << std::endl;
    return {};
  }
  return {Verdict::Accept, *designation, words.size() > 2 ? words[2][0] : ' '};
}

void ScriptedReductionDialogs::SetResultsRow(int row, const ResultsRow& values, bool) {
  // Rows are 1-based. Row 0 or below is ignored, and a higher row grows the vector with default
  // rows in between, so Rows()[row - 1] holds the values just set.
  if (row < 1) return;
  if (rows_.size() < size_t(row)) rows_.resize(size_t(row));
  rows_[size_t(row) - 1] = values;
}

}  // namespace qm
