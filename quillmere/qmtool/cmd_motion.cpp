// qmtool motion: what "Coordinates, Tracking and Stacking" takes from a known object at an
// instant: its place for the site of the settings and its apparent motion.
#include <stdexcept>

#include "command.h"
#include "quillmere/core/settings.h"
#include "quillmere/reduction/orbit_database.h"
#include "quillmere/ui/logic/dialog_fields.h"

namespace {

int RunMotion(qmtool::Args& args) {
  const auto jd = args.TakeOption("--jd");
  const auto object = args.TakeOption("--object");
  if (!jd || !object) throw std::invalid_argument("--jd JD and --object PACKED are required");
  qm::HeadlessUserInterface ui = qmtool::MakeInterface(args);
  args.Positional(0, 0);
  const double jd_ut = qmtool::ParseDouble(*jd, "jd");
  const qm::OrbitList orbits = qm::TMPCOrbFile(qm::Settings.MPCOrbDir, ui).Load();
  const qm::TOrbElem* orbit = qm::FindByPacked(orbits, *object);
  if (!orbit) throw std::invalid_argument("no orbit " + *object);
  const qm::Ephemeris place = qm::ObjectPlace(*orbit, jd_ut);
  const qm::Motion motion = qm::CalcMotion(*orbit, jd_ut + qm::Settings.DeltaT / 86400.0);
  qmtool::Print("ra_deg", place.ra_h * 15, 8);
  qmtool::Print("dec_deg", place.dec_deg, 8);
  qmtool::Print("speed", motion.speed, 5);
  qmtool::Print("pa", motion.pa_deg, 4);
  return 0;
}

qmtool::Register motion{{"motion", "--cfg FILE --jd JD_UT --object PACKED", RunMotion}};

}  // namespace
