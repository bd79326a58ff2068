// snap: the window-snapping rules over frames given on the command line (y-up points).
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "command.h"
#include "fenwarde/kit/window_snapping.h"

namespace fwtool {
namespace {

// Splits on commas and keeps empty fields. getline drops a trailing empty field, so one is added
// back: "1,2,3,4," then gives five parts and fails the four-field check instead of passing as a
// frame.
std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, ',');) parts.push_back(part);
  if (!text.empty() && text.back() == ',') parts.emplace_back();
  return parts;
}

// Reads four numbers from index first onwards and narrows each to float. ParseOther uses the index
// to read the frame from fields 2 to 5, after the kind and the visible flag.
fw::FrameRect ParseFrame(const std::vector<std::string>& p, size_t first, std::string_view what) {
  if (p.size() < first + 4) throw std::invalid_argument("bad " + std::string(what));
  return {float(ParseDouble(p[first], what)), float(ParseDouble(p[first + 1], what)),
          float(ParseDouble(p[first + 2], what)), float(ParseDouble(p[first + 3], what))};
}

fw::FrameRect ParseFrame(const std::string& text, std::string_view what) {
  const auto p = SplitCommas(text);
  if (p.size() != 4) throw std::invalid_argument("bad " + std::string(what) + ": " + text);
  return ParseFrame(p, 0, what);
}

// Needs exactly six fields: KIND,VISIBLE,X,Y,W,H. The kind must be one of three words and the
// visible flag exactly "0" or "1".
fw::OtherWindow ParseOther(const std::string& text) {
  const auto p = SplitCommas(text);
  if (p.size() != 6) throw std::invalid_argument("bad --other: " + text);
  fw::OtherWindow other;
  if (p[0] == "panel") other.kind = fw::WindowKind::Panel;
  else if (p[0] == "panel-subclass") other.kind = fw::WindowKind::PanelSubclass;
  else if (p[0] == "document") other.kind = fw::WindowKind::Document;
  else throw std::invalid_argument("bad window kind: " + p[0]);
  if (p[1] != "0" && p[1] != "1") throw std::invalid_argument("bad visible flag: " + p[1]);
  other.visible = p[1] == "1";
  other.frame = ParseFrame(p, 2, "--other");
  return other;
}

fw::SnapResult SnapCase(Args& args) {
  const auto screen = args.TakeOption("--screen");
  const auto frame = args.TakeOption("--frame");
  const auto tolerance = args.TakeOption("--tolerance");
  if (!screen || !frame || !tolerance) throw std::invalid_argument("--screen, --frame and --tolerance are needed");
  // TakeRepeated with zero values per occurrence acts as a presence test; any number of repeats
  // counts as set.
  const bool panelsOnly = !args.TakeRepeated("--panels-only", 0).empty();
  const bool option = !args.TakeRepeated("--option", 0).empty();
  std::vector<fw::OtherWindow> others;
  for (const auto& o : args.TakeRepeated("--other", 1)) others.push_back(ParseOther(o[0]));
  // All options are taken before this call, so only words that no option consumed are counted as
  // positional.
  args.Positional(0, 0);
  return fw::snapFrame(ParseFrame(*screen, "--screen"), ParseFrame(*frame, "--frame"), others,
                       float(ParseDouble(*tolerance, "--tolerance")), panelsOnly, option);
}

std::string FrameText(const fw::FrameRect& f) {
  return Shortest(f.x) + "," + Shortest(f.y) + "," + Shortest(f.w) + "," + Shortest(f.h);
}

int RunSnap(Args& args) {
  // With --cases, each line of FILE is split on whitespace and handled as its own snap argument
  // list. Blank lines are skipped without using up a case number, so cases are numbered 1, 2, …
  // over non-blank lines.
  if (const auto cases = args.TakeOption("--cases")) {
    args.Positional(0, 0);
    std::ifstream in(*cases);
    if (!in) throw std::runtime_error("cannot read " + *cases);
    // The CSV is built in memory and printed only after every line has succeeded, so a bad line,
    // which throws, leaves no partial table on stdout.
    std::ostringstream out;
    out << "case,x,y,w,h,snapped_x,snapped_y\n";
    int number = 0;
    for (std::string line; std::getline(in, line);) {
      std::istringstream words_in(line);
      std::vector<std::string> words;
      for (std::string w; words_in >> w;) words.push_back(w);
      if (words.empty()) continue;
      Args case_args(words);
      const fw::SnapResult r = SnapCase(case_args);
      // The snapped flags are streamed as bool, which ostream writes as 1 or 0 by default.
      out << ++number << ',' << FrameText(r.frame) << ',' << r.snappedX << ',' << r.snappedY << '\n';
    }
    std::cout << out.str();
    return 0;
  }
  const fw::SnapResult r = SnapCase(args);
  Print("frame", FrameText(r.frame));
  Print("snapped_x", r.snappedX ? "1" : "0");
  Print("snapped_y", r.snappedY ? "1" : "0");
  return 0;
}

Register snap{{"snap",
               "--screen X,Y,W,H --frame X,Y,W,H --tolerance T [--panels-only] [--option] "
               "[--other KIND,VISIBLE,X,Y,W,H]... | --cases FILE",
               RunSnap}};

}  // namespace
}  // namespace fwtool
