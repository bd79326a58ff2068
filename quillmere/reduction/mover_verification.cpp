/*
 * Drives the user's verification of moving objects. For each mover it builds frames by walking the
 * object chain alongside the series images and lists, asks the dialogs, and writes the verdict
 * back to the mover and to every object in its chain. After a cancel, every later mover is marked
 * cancelled without being shown.
 */
#include "quillmere/reduction/mover_verification.h"

#include "quillmere/core/text_format.h"
#include "quillmere/reduction/reduction_dialogs.h"

namespace qm {

std::optional<std::string> AcceptedDesignation(std::string_view text) {
  std::string designation = TrimBoth(text);
  if (designation.size() < 5 || designation.size() > 8) return std::nullopt;
  return designation;
}

std::string VerifyCaption(const TMoverInfo& mover, int number, int count) {
  return "Verify Object " + std::to_string(number) + "/" + std::to_string(count) + " (" +
         FloatToStrFix(4, 2, false, mover.Speed) + "\"/min, PA " +
         FloatToStrFix(3, 1, false, mover.PA) + "\xB0)";
}

void VerifyMovingObjects(ReductionDialogs& dialogs, SeriesImages images, SeriesLists lists,
                         std::vector<TMoverInfo>& movers) {
  bool cancelled = false;
  const int count = int(movers.size());
  for (int n = 0; n < count; ++n) {
    TMoverInfo& m = movers[size_t(n)];
    VerifyAnswer answer;
    answer.verdict = Verdict::Cancel;
    if (!cancelled) {
      std::vector<VerifyFrame> frames;
      const TCCDObj* o = m.Obj;
      // The loop stops at the shortest of images, lists and chain; each frame also carries its
      // list's C[0] and C[3].
      for (size_t i = 0; i < images.size() && i < lists.size() && o; ++i, o = o->Next)
        frames.push_back({images[i], o, lists[i]->C[0], lists[i]->C[3]});
      answer = dialogs.Verify(m, frames, n + 1, count, VerifyCaption(m, n + 1, count));
    }
    if (answer.verdict == Verdict::Accept) {
      m.Designation = answer.designation;
      // A zero note is stored as a space.
      m.Note = answer.note ? answer.note : ' ';
      for (TCCDObj* o = m.Obj; o; o = o->Next) o->Designation = answer.designation;
      continue;
    }
    // Once set, the flag stays set, and later movers keep the Cancel verdict preset above.
    cancelled = cancelled || answer.verdict == Verdict::Cancel;
    m.Name = cancelled ? "Cancelled by User" : "Rejected by User";
    m.Designation = m.Name;
    for (TCCDObj* o = m.Obj; o; o = o->Next) {
      o->Kind = ObjKind::New;
      o->Designation.clear();
    }
  }
}

}  // namespace qm
