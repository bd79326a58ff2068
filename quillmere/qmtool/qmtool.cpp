/*
 * Runs one registered subcommand per process. Static Register objects in each cmd_*.cpp file
 * append a Command to a shared registry before main starts, and main picks the entry whose name
 * equals the first word. Before the command runs, main answers --help and refuses any "--" word
 * its usage does not name, with exit code 2. An error the command throws becomes one stderr line
 * and exit code 1. The helpers give commands their headless interface, scratch folder, series
 * loading, number parsing and key=value output.
 */
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iostream>
#include <stdexcept>

#include "command.h"

#include <filesystem>

#include "common/escaped_text.h"
#include "common/folders.h"
#include "quillmere/core/ccd_image.h"
#include "quillmere/core/globals.h"
#include "quillmere/core/settings.h"
#include "quillmere/core/text_format.h"
#include "quillmere/reduction/reduction_state.h"

namespace qmtool {
namespace {

// A function-local static, so Register objects built during static initialisation in other files
// find the vector already constructed, whatever order those files are initialised in.
std::vector<Command>& Registry() {
  static std::vector<Command> commands;
  return commands;
}

}  // namespace

Register::Register(Command command) { Registry().push_back(std::move(command)); }

const std::vector<Command>& Commands() { return Registry(); }

// Takes --answers and --cfg out of args, so the subcommand never sees them. Display settings load
// first; then, when --cfg is given, its absolute path is stored in Settings.CfgFileName before
// LoadSettings reads it.
qm::HeadlessUserInterface MakeInterface(Args& args) {
  auto answers = args.TakeOption("--answers");
  qm::HeadlessUserInterface ui(std::cerr, answers ? qm::AnswerScript::FromFile(*answers)
                                                  : qm::AnswerScript());
  qm::LoadDisplaySettings();
  if (auto cfg = args.TakeOption("--cfg")) {
    qm::Settings.CfgFileName = std::filesystem::absolute(*cfg).string();
    qm::LoadSettings(ui);
  }
  return ui;
}

ScratchFolder::ScratchFolder() {
  qm::TempDir = sky::MakePrivateTempFolder("quillmere").string() + "/";
  qm::StarCatTmpFile = qm::TempDir + "StarCat.tmp";
}

ScratchFolder::~ScratchFolder() { qm::ReductionFinalize(); }

void LoadSeries(qm::UserInterface& ui, const std::vector<std::string>& files) {
  // Checked before any image loads, so too many files leave the slots untouched.
  if (files.size() > qm::kSeriesSlotCount) throw std::invalid_argument("at most 25 images");
  qm::LoadImageOptions options = qm::LoadImageOptions::FromSettings();
  options.no_progress = true;
  for (const std::string& file : files) {
    auto image = std::make_unique<qm::TCCD>();
    image->LoadImage(ui, std::filesystem::absolute(file).string(), options);
    qm::ImageSlots[qm::LoadedImageCount++] = std::move(image);
  }
}

double ParseDouble(std::string_view text, std::string_view what) {
  qm::ParsedFloat parsed = qm::StrToFloatFlag(text, true, true);
  // Text the parser accepts is still refused when it is empty or only blanks.
  if (!parsed.ok() || qm::TrimBoth(text).empty())
    throw std::invalid_argument("bad " + std::string(what) + ": " + std::string(text));
  return parsed.value;
}

long long ParseInt(std::string_view text, std::string_view what) {
  qm::ParsedInt parsed = qm::StrToIntFlag(text, true);
  if (!parsed.ok() || qm::TrimBoth(text).empty())
    throw std::invalid_argument("bad " + std::string(what) + ": " + std::string(text));
  return parsed.value;
}

std::string Fixed(double value, int decimals) { return qm::FloatToStrFix(0, decimals, false, value); }

void Print(std::string_view key, std::string_view value) {
  std::cout << key << '=' << sky::EscapedControls(value) << '\n';
}

void Print(std::string_view key, double value, int decimals) { Print(key, Fixed(value, decimals)); }

}  // namespace qmtool

namespace {

void PrintHelp() {
  std::cout << "usage: qmtool SUBCOMMAND ARGS...\nsubcommands:\n";
  for (const qmtool::Command& c : qmtool::Commands())
    std::cout << "  " << c.name << ' ' << c.usage << '\n';
}

// The first "--" word of the command line that the subcommand's usage does not name (the settings
// and answers files are every subcommand's), or null: it is refused before anything is made.
const std::string* UnknownOption(const qmtool::Command& c, const std::vector<std::string>& words) {
  // Starts at 1 to skip the subcommand name. A word counts as named only where it occurs in the
  // usage not followed by a letter, digit or '-'. With usage "--ra-deg RA", the word "--ra" is
  // found but followed by '-', so it is unknown. A bare "--" is skipped.
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w.size() <= 2 || !w.starts_with("--") || w == "--cfg" || w == "--answers") continue;
    bool named = false;
    for (size_t at = c.usage.find(w); !named && at != std::string::npos; at = c.usage.find(w, at + 1)) {
      const size_t after = at + w.size();
      named = after == c.usage.size() || !(std::isalnum(uint8_t(c.usage[after])) || c.usage[after] == '-');
    }
    if (!named) return &w;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  // No words at all print the help and exit with 2; an explicit --help exits with 0.
  if (words.empty() || words[0] == "--help" || words[0] == "-h") {
    PrintHelp();
    return words.empty() ? 2 : 0;
  }
  for (const qmtool::Command& c : qmtool::Commands()) {
    if (c.name != words[0]) continue;
    // --help anywhere after the subcommand prints only its usage, before the options are checked.
    if (std::find(words.begin() + 1, words.end(), "--help") != words.end()) {
      std::cout << "usage: qmtool " << c.name << ' ' << c.usage << '\n';
      return 0;
    }
    if (const std::string* unknown = UnknownOption(c, words)) {
      std::cerr << "qmtool " << c.name << ": unknown option " << *unknown << " (usage: qmtool " << c.name << ' '
                << c.usage << ')' << std::endl;
      return 2;
    }
    try {
      qmtool::Args args(std::vector<std::string>(words.begin() + 1, words.end()));
      int rc = c.run(args);
      std::cout.flush();
      return rc;
    } catch (const std::exception& e) {
      // Output written so far is flushed before the error line, so results appear ahead of the
      // message.
      std::cout.flush();
      std::cerr << "qmtool " << c.name << ": " << e.what() << std::endl;
      return 1;
    }
  }
  std::cerr << "qmtool: unknown subcommand " << words[0] << " (see --help)" << std::endl;
  return 2;
}
