// coord, distance, catalogue and prettify: sky positions as the browser shows and finds them.
#include <charconv>
#include <cstdint>

#include "command.h"
#include "fenwarde/browser/core/catalogue.h"
#include "fenwarde/browser/core/sky_coord.h"

namespace fwtool {
namespace {

using fw::NGCCoord;

// Degrees are printed in fixed notation with twelve decimals; for example, 83.5 prints as
// 83.500000000000.
std::string Degrees(double value) { return Fixed(value, 12); }
std::string Text(const QString& s) { return s.toStdString(); }

// Positional words in groups of `size` (a check may ask many at once).
std::vector<std::string> Groups(Args& args, size_t size) {
  // Takes every positional word and rejects a count that is not a multiple of size. For example,
  // five words with size 2 fail, so callers can step by size without reading past the end.
  auto words = args.Positional(size, SIZE_MAX);
  if (words.size() % size != 0) throw std::invalid_argument("arguments come in groups of " + std::to_string(size));
  return words;
}

// Prints every form NGCCoord offers for one position: decimal degrees, sexagesimal parts with
// seconds to six decimals, the short strings and the description.
void PrintCoord(const NGCCoord& c) {
  Print("ra", Degrees(c.ra()));
  Print("dec", Degrees(c.dec()));
  Print("ra_hour", std::to_string(c.raHour()));
  Print("ra_min", std::to_string(c.raMin()));
  Print("ra_sec", Fixed(c.raSec(), 6));
  Print("dec_sign", std::to_string(c.decSign()));
  Print("dec_deg", std::to_string(c.decDeg()));
  Print("dec_min", std::to_string(c.decMin()));
  Print("dec_sec", Fixed(c.decSec(), 6));
  Print("ra_short", Text(c.raShortString()));
  Print("dec_short", Text(c.decShortString()));
  Print("description", Text(c.description()));
}

int RunCoord(Args& args) {
  const auto words = Groups(args, 2);
  for (size_t i = 0; i < words.size(); i += 2)
    PrintCoord(NGCCoord(ParseDouble(words[i], "RA"), ParseDouble(words[i + 1], "Dec")));
  return 0;
}

int RunDistance(Args& args) {
  const auto words = Groups(args, 4);
  // Each group of four words is two positions. All three measures are printed for each group, in
  // the order the groups were given.
  for (size_t i = 0; i < words.size(); i += 4) {
    const NGCCoord a(ParseDouble(words[i], "RA1"), ParseDouble(words[i + 1], "Dec1"));
    const NGCCoord b(ParseDouble(words[i + 2], "RA2"), ParseDouble(words[i + 3], "Dec2"));
    // Radians are printed in general format with up to fifteen significant digits. Sign, digits,
    // point and exponent fit well within 64 bytes.
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, NGCCoord::distanceBetween(a, b),
                                         std::chars_format::general, 15);
    Print("distance_rad", std::string(buffer, end));
    Print("ra_chord_deg", Degrees(NGCCoord::raChordLength(a, b)));
    Print("dec_chord_deg", Degrees(NGCCoord::decChordLength(a, b)));
  }
  return 0;
}

void PrintObject(const fw::NGCEmbellishedCoord& c) {
  Print("name", Text(c.name));
  Print("ra", Degrees(c.ra()));
  Print("dec", Degrees(c.dec()));
  Print("other_name", Text(c.otherName));
  Print("common_name", Text(c.commonName));
  Print("type", Text(c.type));
  Print("constellation", Text(c.constellation));
  Print("classification", Text(c.galaxyClassification));
  Print("magnitude", Shortest(c.magnitude));
  Print("major_dia", Shortest(c.majorDia));
  Print("minor_dia", Shortest(c.minorDia));
}

int RunCatalogue(Args& args) {
  auto words = args.Positional(2, SIZE_MAX);
  // The first word is the operation. It is removed so that the remaining words are only
  // designations or RA/Dec pairs.
  const std::string op = words[0];
  words.erase(words.begin());
  const fw::NGCCatalog& catalogue = fw::NGCCatalog::shared();
  if (op == "search") {
    // Each designation is looked up on its own and printed as one object block, in argument order.
    for (const std::string& designation : words) PrintObject(catalogue.searchTable(QString::fromStdString(designation)));
    return 0;
  }
  // near needs an even number of remaining words, taken as RA/Dec pairs; an odd count falls
  // through to the usage error. search accepts any count.
  if (op == "near" && words.size() % 2 == 0) {
    for (size_t i = 0; i < words.size(); i += 2) {
      const NGCCoord c(ParseDouble(words[i], "RA"), ParseDouble(words[i + 1], "Dec"));
      Print("name", Text(catalogue.findObjectNameAtCoord(c)));
    }
    return 0;
  }
  throw std::invalid_argument("usage: catalogue search DESIGNATION... | catalogue near RA DEC...");
}

int RunPrettify(Args& args) {
  auto words = args.Positional(1, 1);
  Print("text", Text(fw::prettify(QString::fromStdString(words[0]))));
  return 0;
}

// Each takes several argument groups at once and answers them in order.
Register coord{{"coord", "RA_DEG DEC_DEG...", RunCoord}};
Register distance{{"distance", "RA1 DEC1 RA2 DEC2...", RunDistance}};
Register catalogue{{"catalogue", "search DESIGNATION... | near RA DEC...", RunCatalogue}};
Register prettify{{"prettify", "TEXT", RunPrettify}};

}  // namespace
}  // namespace fwtool
