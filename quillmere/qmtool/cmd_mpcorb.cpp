// qmtool mpcorb-download and mpcorb-update: the main window's orbit-database commands with the
// settings of a configuration file. Boxes go to stderr; the orbit count after the reload to
// stdout.
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "command.h"
#include "quillmere/reduction/orbit_download.h"

namespace {

// This is the log callback given to the download flows; each message becomes one line on stderr.
void LogToStderr(const std::string& text) { std::cerr << text << '\n'; }

// The boxes of the file-selection dialog, by name.
unsigned ParseSelection(const std::string& text) {
  struct Name { const char* name; qm::OrbitUpdateFile bit; };
  const Name kNames[] = {{"daily", qm::kDailyUpdate},      {"comets", qm::kCometFile},
                         {"near-earth", qm::kNearEarthFile}, {"distant", qm::kDistantFile},
                         {"unusual", qm::kUnusualFile}};
  unsigned chosen = 0;
  std::stringstream words(text);
  // Every comma-separated word must name a known file, and the bits of all the words are ORed
  // together. A leading or doubled comma gives an empty word, which throws.
  for (std::string word; std::getline(words, word, ',');) {
    unsigned bit = 0;
    for (const Name& n : kNames)
      if (word == n.name) bit = n.bit;
    if (bit == 0) throw std::invalid_argument("unknown update file: " + word);
    chosen |= bit;
  }
  // This is reached only when the text yields no words at all, as with an empty --select.
  if (chosen == 0) throw std::invalid_argument("no update file chosen");
  return chosen;
}

int RunOrbitCommand(qmtool::Args& args, bool update) {
  // Only mpcorb-update takes --select; mpcorb-download leaves it in args.
  std::optional<std::string> select = update ? args.TakeOption("--select") : std::nullopt;
  qm::HeadlessUserInterface ui = qmtool::MakeInterface(args);
  args.Positional(0, 0);
  unsigned chosen = select ? ParseSelection(*select) : 0x1Fu;
  qm::HeadlessDownloadView view;
  qm::HeadlessZipUserInterface zip_ui(std::cerr);
  qm::OrbitList orbits;
  qm::OrbitDatabaseDownload flows(ui, view, zip_ui, orbits, LogToStderr);
  if (update) {
    // A failed download throws. Missing counts are printed as 0 updated and 0 added rather than
    // failing.
    qm::OrbitUpdateOutcome outcome = flows.Update(chosen);
    if (!outcome.downloaded) throw std::runtime_error("Error updating MPCOrb database.");
    qmtool::Print("updated", std::to_string(outcome.counts ? outcome.counts->updated : 0));
    qmtool::Print("added", std::to_string(outcome.counts ? outcome.counts->added : 0));
  } else if (!flows.Download()) {
    throw std::runtime_error("Error downloading MPCOrb database.");
  }
  // orbits is handed to the flows by reference, so this count is whatever they loaded into it.
  qmtool::Print("count", std::to_string(orbits.size()));
  return 0;
}

qmtool::Register download{{"mpcorb-download", "--cfg FILE [--answers FILE]",
                           [](qmtool::Args& args) { return RunOrbitCommand(args, false); }}};
qmtool::Register update{{"mpcorb-update",
                         "--cfg FILE [--select daily,comets,near-earth,distant,unusual] "
                         "[--answers FILE]",
                         [](qmtool::Args& args) { return RunOrbitCommand(args, true); }}};

}  // namespace
