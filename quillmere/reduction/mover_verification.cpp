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

void VerifyMovingObjects(ReductionDialogs& dialogs, std::vector<TMoverInfo>& movers) {
  bool cancelled = false;
  const int count = int(movers.size());
  for (int n = 0; n < count; ++n) {
    TMoverInfo& m = movers[size_t(n)];
    VerifyAnswer answer;
    answer.verdict = Verdict::Cancel;
    if (!cancelled) answer = dialogs.Verify(m, n + 1, count, VerifyCaption(m, n + 1, count));
    if (answer.verdict == Verdict::Accept) {
      m.Designation = answer.designation;
      m.Note = answer.note ? answer.note : ' ';
      for (TCCDObj* o = m.Obj; o; o = o->Next) o->Designation = answer.designation;
      continue;
    }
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
