/*
 * Runs the viewer's operations from the command line without a window. Each static Register adds a
 * subcommand's name, usage and flag words to one registry. main matches the first word to a name,
 * builds Options from the remaining words and calls that command's run function. A run consumes
 * its options, then calls Finish so that any option it did not consume fails, and writes CSV or
 * clipboard text to stdout. A std::exception gives exit 1; no arguments or an unknown subcommand
 * give exit 2.
 */
#include "drubelle/tools/drtool.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <stdexcept>

#include "common/escaped_text.h"
#include "drubelle/star_list.h"
#include "drubelle/text_number.h"

namespace drtool {
namespace {

// Commands are kept in registration order, which is the order used both for --help and for
// matching. flags holds, for each command, the words it treats as flags that take no value.
struct Registry {
  std::vector<Command> commands;
  std::map<std::string, std::vector<std::string>> flags;
};
// A function-local static is built on its first call, so Register objects in any file can use it
// during static initialisation, whatever order those files initialise in.
Registry& Commands() {
  static Registry registry;
  return registry;
}

// The result does not depend on the locale and has exactly `decimals` digits after the point:
// Fixed(1.5, 2) gives "1.50".
std::string Fixed(double value, int decimals) {
  char buffer[64];
  auto [ptr, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return std::string(buffer, ptr);
}

// Gives lower-case "#rrggbb": {255, 128, 0} gives "#ff8000".
std::string Hex(drubelle::Rgb c) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", c.r, c.g, c.b);
  return buffer;
}

// The returned Viewer refers to `canvas`, which must outlive it. A ViewerError from Load
// propagates to main's catch.
drubelle::Viewer LoadedViewer(Options& options, drubelle::Canvas& canvas,
                              std::optional<std::string>* clipboard = nullptr) {
  drubelle::Viewer viewer(canvas, options.Require("--catalog"));
  viewer.controls = TakeControls(options);
  std::optional<std::string> text = viewer.Load();
  if (clipboard) *clipboard = text;
  return viewer;
}

// Finish runs after the load, so a load error is reported before an unknown option.
int RunSelect(Options& options) {
  SizeOnlyCanvas canvas(TakeInnerSize(options));
  std::optional<std::string> clipboard;
  LoadedViewer(options, canvas, &clipboard);
  options.Finish();
  std::cout << clipboard.value_or("");
  return 0;
}

int RunPlot(Options& options) {
  SizeOnlyCanvas canvas(TakeInnerSize(options));
  double years = options.Number("--years", 0);
  drubelle::Viewer viewer = LoadedViewer(options, canvas);
  options.Finish();
  const drubelle::Controls& c = viewer.controls;
  drubelle::Field field = drubelle::FieldFromTexts(c.ra, c.ra_range, c.dec, c.dec_range);
  std::cout << "record,x,y,radius\n";
  for (const std::string& record : viewer.kept()) {
    drubelle::StarMark m =
        drubelle::PlaceStar(drubelle::ParseStar(record), years, field, c.direction, canvas.Size());
    std::cout << sky::EscapedControls(record) << ',' << m.x << ',' << m.y << ',' << Fixed(m.radius, 2) << '\n';
  }
  return 0;
}

// Tick draws counters 0 to steps and then returns nothing. With --steps 2 and --ticks 5, rows 1 to
// 3 hold frames and rows 4 and 5 have empty fields. No --time-step is taken, so Run sets no timer
// and the loop drives Tick itself.
int RunAnimate(Options& options) {
  SizeOnlyCanvas canvas(TakeInnerSize(options));
  long ticks = drubelle::RoundToInteger(options.Number("--ticks", 0));
  drubelle::Viewer viewer = LoadedViewer(options, canvas);
  options.Finish();
  viewer.Run();
  std::cout << "tick,counter,years,fill,title\n";
  for (long tick = 1; tick <= ticks; ++tick) {
    std::optional<drubelle::Frame> frame = viewer.Tick();
    std::cout << tick << ',';
    if (frame)
      std::cout << frame->counter << ',' << drubelle::NumberText(frame->years) << ','
                << Hex(frame->fill) << ',' << frame->title << '\n';
    else
      std::cout << ",,,\n";
  }
  return 0;
}

// A record shorter than 8 characters makes substr throw std::out_of_range, which ends the command
// with exit 1.
int RunAngles(Options& options) {
  std::vector<std::string> records = drubelle::ReadStarList(options.Require("--catalog"));
  options.Finish();
  std::cout << "record,ra_hours,dec_degrees\n";
  for (const std::string& record : records)
    std::cout << sky::EscapedControls(record) << ',' << Fixed(drubelle::RaToHours(record.substr(0, 8)), 12) << ','
              << Fixed(drubelle::DecToDegrees(record.substr(8, 7)), 12) << '\n';
  return 0;
}

const char kArgs[] =
    "--catalog FILE --ra H --ra-range R --dec D --dec-range R --mag M "
    "[--width TWIPS --height TWIPS]";
Register select_command{{"select", kArgs, RunSelect}};
Register plot_command{{"plot", std::string(kArgs) + " --years Y --direction future|past", RunPlot}};
// Only animate treats --trail as a flag. Given to select or plot, it is read as an option that
// takes the next word as its value, and the command then rejects it.
Register animate_command{
    {"animate",
     std::string(kArgs) + " --increment N --steps N --direction future|past [--trail] "
                          "--ticks K",
     RunAnimate},
    {"--trail"}};
Register angles_command{{"angles", "--catalog FILE", RunAngles}};

}  // namespace

// Any "--" word that is not in `flags` takes the next word as its value, even a word that itself
// starts with "--". A value option given twice throws; a repeated flag does not.
Options::Options(const std::vector<std::string>& words, const std::vector<std::string>& flags) {
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (std::find(flags.begin(), flags.end(), word) != flags.end()) {
      flags_[word] = false;
    } else if (word.starts_with("--") && i + 1 < words.size()) {
      if (!values_.emplace(word, words[i + 1]).second)
        throw std::invalid_argument(word + " given twice");
      ++i;
    } else {
      throw std::invalid_argument("unexpected argument " + word);
    }
  }
}

// Removes the entry, so Finish counts it as used and a second Take gives nothing.
std::optional<std::string> Options::Take(const std::string& name) {
  auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  std::string value = it->second;
  values_.erase(it);
  return value;
}

std::string Options::Require(const std::string& name) {
  std::optional<std::string> value = Take(name);
  if (!value) throw std::invalid_argument(name + " is missing");
  return *value;
}

// Marks a given flag as used. A flag that was not given reads as false.
bool Options::Flag(const std::string& name) {
  auto it = flags_.find(name);
  if (it == flags_.end()) return false;
  it->second = true;
  return true;
}

// The whole text must be a number: "6.5" passes, while "6.5x", " 6" and "+6" throw, because
// from_chars skips no blanks and accepts no "+".
double Options::Number(const std::string& name, double fallback) {
  std::optional<std::string> text = Take(name);
  if (!text) return fallback;
  double value = 0;
  auto [ptr, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc() || ptr != text->data() + text->size())
    throw std::invalid_argument("bad " + name + ": " + *text);
  return value;
}

// Reports the alphabetically first value option that was left over, then any flag the command
// never asked for.
void Options::Finish() const {
  if (!values_.empty()) throw std::invalid_argument("unknown option " + values_.begin()->first);
  for (const auto& [name, taken] : flags_)
    if (!taken) throw std::invalid_argument("unknown option " + name);
}

Register::Register(Command command, std::vector<std::string> flags) {
  Commands().flags[command.name] = std::move(flags);
  Commands().commands.push_back(std::move(command));
}

// A missing field text stays empty, so Load returns nothing. --mag falls back to the Controls
// default.
drubelle::Controls TakeControls(Options& options) {
  drubelle::Controls c;
  c.ra = options.Take("--ra").value_or("");
  c.ra_range = options.Take("--ra-range").value_or("");
  c.dec = options.Take("--dec").value_or("");
  c.dec_range = options.Take("--dec-range").value_or("");
  c.magnitude = options.Take("--mag").value_or(c.magnitude);
  c.increment = options.Take("--increment").value_or("");
  c.steps = options.Take("--steps").value_or("");
  std::string direction = options.Take("--direction").value_or("future");
  if (direction != "future" && direction != "past")
    throw std::invalid_argument("bad --direction: " + direction);
  c.direction = direction == "future" ? drubelle::Direction::kFuture : drubelle::Direction::kPast;
  c.trail = options.Flag("--trail");
  return c;
}

// The range is checked before rounding: 0.6 fails, while 1.4 passes and gives 1 twip.
drubelle::InnerSize TakeInnerSize(Options& options) {
  double width = options.Number("--width", 12000);
  double height = options.Number("--height", 7200);
  if (width < 1 || height < 1 || width > 1e6 || height > 1e6)
    throw std::invalid_argument("the inner size must be 1 to 1000000 twips");
  return {drubelle::RoundToInteger(width), drubelle::RoundToInteger(height)};
}

}  // namespace drtool

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  const drtool::Registry& registry = drtool::Commands();
  // A bare "drtool" lists the commands and exits with 2; --help or -h lists them and exits with 0.
  if (words.empty() || words[0] == "--help" || words[0] == "-h") {
    std::cout << "usage: drtool SUBCOMMAND ARGS...\nsubcommands:\n";
    for (const drtool::Command& c : registry.commands)
      std::cout << "  " << c.name << ' ' << c.usage << '\n';
    return words.empty() ? 2 : 0;
  }
  for (const drtool::Command& c : registry.commands) {
    if (c.name != words[0]) continue;
    try {
      // Options are built inside the try, so a bad argument is reported with the command's name.
      drtool::Options options({words.begin() + 1, words.end()}, registry.flags.at(c.name));
      int rc = c.run(options);
      std::cout.flush();
      return rc;
    } catch (const std::exception& e) {
      // Output the command has already printed is flushed before the message goes to stderr.
      std::cout.flush();
      std::cerr << "drtool " << c.name << ": " << e.what() << std::endl;
      return 1;
    }
  }
  std::cerr << "drtool: unknown subcommand " << words[0] << " (see --help)" << std::endl;
  return 2;
}
