// qmtool refstars: the reference stars of one or more fields, read as a reduction would read them.
// qmtool fetch: one download through the transfer layer.
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "command.h"
#include "common/folders.h"
#include "common/transfer.h"
#include "quillmere/core/globals.h"
#include "quillmere/core/headless_ui.h"
#include "quillmere/core/settings.h"
#include "quillmere/reduction/star_catalogs.h"

namespace {

int RunRefStars(qmtool::Args& args) {
  auto jd = args.TakeOption("--jd");
  auto fields = args.TakeRepeated("--field", 4);
  auto cfg = args.TakeOption("--cfg");
  auto answers = args.TakeOption("--answers");
  args.Positional(0, 0);
  // The catalogue folders and modes come from the configuration: it must be there.
  if (!cfg || !std::filesystem::is_regular_file(*cfg))
    throw std::invalid_argument("--cfg FILE (an existing configuration file) is required");
  if (fields.empty()) throw std::invalid_argument("at least one --field is required");
  // Julian years from J2000.0, the epoch of the catalogue positions.
  float epoch = jd ? float(2000.0 + (qmtool::ParseDouble(*jd, "JD") - 2451545.0) / 365.25) : 2000.0f;
  std::vector<std::string> setup{"--cfg", *cfg};
  if (answers) setup.insert(setup.end(), {"--answers", *answers});
  qmtool::Args setup_args(setup);
  qm::HeadlessUserInterface ui = qmtool::MakeInterface(setup_args);
  qmtool::ScratchFolder scratch;
  for (const auto& f : fields) {
    qm::StarField field{qmtool::ParseDouble(f[0], "RA"), qmtool::ParseDouble(f[1], "Dec"),
                        qmtool::ParseDouble(f[2], "width") / 60, qmtool::ParseDouble(f[3], "height") / 60};
    qm::CatalogStars stars;
    qm::ReadStarCat(qm::Settings.Catalog, qm::Settings.Color, stars, qm::Settings.MinMag, epoch, field, ui);
    std::cout << "ra_deg,dec_deg,mag\n";
    for (const qm::CatalogStar& s : stars)
      std::cout << qmtool::Fixed(s.ra_h * 15, 9) << ',' << qmtool::Fixed(s.dec_deg, 9) << ','
                << qmtool::Fixed(s.mag, 9) << '\n';
  }
  return 0;
}

int RunFetch(qmtool::Args& args) {
  auto words = args.Positional(2, 2);
  uint64_t bytes = sky::DownloadUrl(words[0], words[1]);
  qmtool::Print("bytes", std::to_string(bytes));
  return 0;
}

qmtool::Register refstars{{"refstars",
                           "--cfg FILE [--answers FILE] [--jd JD] --field RA_HOURS DEC_DEG WIDTH_ARCMIN HEIGHT_ARCMIN [--field ...]",
                           RunRefStars}};
qmtool::Register fetch{{"fetch", "URL OUT", RunFetch}};

}  // namespace
