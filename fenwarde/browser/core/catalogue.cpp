/*
 * Loads the deep-sky catalogue from a bundled property list of fixed-column text lines and answers
 * lookups on it. Each line is parsed once into an Entry holding the designation before the colon,
 * up to five numbers (position, two diameters, magnitude) taken from the bytes before column 55,
 * and the position's unit vector. Entries with all five numbers are also indexed by lower-case
 * designation. searchTable rereads the line's later columns for constellation, type,
 * classification and names, and findObjectNameAtCoord scans every positioned entry for the
 * nearest. The static tables turn codes and survey titles into display text.
 */
#include "fenwarde/browser/core/catalogue.h"

#include <QDir>
#include <QFile>
#include <QtDebug>
#include <charconv>
#include <cmath>
#include <numbers>

#include "fenwarde/kit/property_list.h"
#include "fenwarde/kit/string_helpers.h"

namespace fw {
namespace {

// The numbers lie before byte 55; searchTable reads the columns from byte 55 on.
constexpr qsizetype kNumbersEnd = 55;
constexpr double kNearRadians = std::numbers::pi * 0.1 / 10800;    // 0.1 arcminute
constexpr double kExactRadians = std::numbers::pi * 0.01 / 10800;  // 0.01 arcminute

// The columns of a line's UTF-8 bytes, blank where the line is short.
QString column(const QByteArray& line, qsizetype at, qsizetype width) {
  QByteArray bytes = line.mid(at, width);
  // Columns count UTF-8 bytes, not characters. The padding means a three-byte read at byte 55 of a
  // 40-byte line gives three spaces, which callers trim to empty.
  return QString::fromUtf8(bytes.leftJustified(width, ' '));
}

// Capitals after white space, lower case elsewhere: "CANES VENATICI" reads "Canes Venatici".
QString capitalisedWords(const QString& text) {
  QString out = text.toLower();
  bool wordStart = true;
  for (QChar& c : out) {
    if (wordStart && c.isLetter()) c = c.toUpper();
    wordStart = c.isSpace();
  }
  return out;
}

// One pass can leave a fresh match: "NGC0024" becomes "NGC024" and then "NGC24".
void replaceRepeatedly(QString& text, const QString& from, const QString& to) {
  while (text.contains(from)) text.replace(from, to);
}

// The application-support folder and its "Cameras" folder; failures are logged, start-up goes on.
void makeSupportFolders() {
  const QString support = appSupportPath();
  for (const QString& folder : {support, support + "/Cameras"}) {
    if (QDir(folder).exists()) continue;
    // mkpath also creates missing parents. The first failure stops the loop, so "Cameras" is not
    // tried when the support folder itself fails.
    if (!QDir().mkpath(folder)) {
      qWarning().noquote() << "Failed to create Folder:" << folder;
      return;
    }
  }
}

QStringList loadResourceLines() {
  QFile file(":/fenwarde/arrayTable.xml");
  // The exception escapes through shared().
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("the catalogue resource arrayTable is missing");
  QStringList lines;
  // Each element becomes a string; the constructor later drops any that hold no colon.
  for (const QVariant& v : parsePropertyList(file.readAll()).toList()) lines << v.toString();
  return lines;
}

}  // namespace

const NGCCatalog& NGCCatalog::shared() {
  // A local static is initialised once even across threads. If loading throws, initialisation is
  // tried again on the next call.
  static const NGCCatalog catalogue = [] {
    makeSupportFolders();
    return NGCCatalog(loadResourceLines());
  }();
  return catalogue;
}

NGCCatalog::NGCCatalog(QStringList lines) : lines_(std::move(lines)) {
  entries_.reserve(size_t(lines_.size()));
  for (int i = 0; i < lines_.size(); ++i) {
    const QByteArray bytes = lines_[i].toUtf8();
    const qsizetype colon = bytes.indexOf(':');
    if (colon < 0) continue;
    Entry e{i, QString::fromUtf8(bytes.left(colon)).trimmed(), 0, {}, {}};
    const char* p = bytes.constData() + colon + 1;
    // The numbers are read up to byte 55, but never from before the colon. A colon at byte 55 or
    // later leaves an empty range, no numbers, and a skipped line.
    const char* end = bytes.constData() + std::max(colon + 1, std::min(bytes.size(), kNumbersEnd));
    while (e.numberCount < 5) {
      while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
      // from_chars does not take a leading '+', so one '+' is stepped over, as in "+41.2".
      if (p < end && *p == '+') ++p;
      const auto [next, ec] = std::from_chars(p, end, e.numbers[e.numberCount]);
      // Reading stops at the first non-number, or at an infinity or NaN; the numbers read so far
      // are kept.
      if (ec != std::errc() || !std::isfinite(e.numbers[e.numberCount])) break;
      p = next;
      ++e.numberCount;
    }
    // Without two numbers there is no position. Lines with two to four numbers still serve
    // findObjectNameAtCoord, but not catalogueObjects or the designation lookup.
    if (e.numberCount < 2) continue;
    e.unit = NGCCoord(e.numbers[0], e.numbers[1]).unitVector();
    const QString key = e.designation.toLower();
    // The first five-number line of a designation wins, ignoring case; later duplicates stay in
    // entries_ for the coordinate search.
    if (e.numberCount == 5 && !firstEntryByDesignation_.contains(key))
      firstEntryByDesignation_.insert(key, int(entries_.size()));
    entries_.push_back(std::move(e));
  }
}

std::vector<NGCEmbellishedCoord> NGCCatalog::catalogueObjects() const {
  std::vector<NGCEmbellishedCoord> objects;
  for (const Entry& e : entries_) {
    if (e.numberCount < 5) continue;
    NGCEmbellishedCoord& c = objects.emplace_back(e.numbers[0], e.numbers[1]);
    c.name = e.designation;
    c.majorDia = e.numbers[2];
    c.minorDia = e.numbers[3];
    c.magnitude = e.numbers[4];
  }
  return objects;
}

NGCEmbellishedCoord NGCCatalog::searchTable(QString designation) const {
  // Dropping '#' lets a vicinity name such as "M031#" find M031. An unknown designation returns a
  // default-constructed coordinate.
  designation.remove('#');
  const auto found = firstEntryByDesignation_.constFind(designation.toLower());
  if (found == firstEntryByDesignation_.constEnd()) return {};
  const Entry& e = entries_[size_t(*found)];
  const QByteArray line = lines_[e.line].toUtf8();

  const QString abbreviation = column(line, 55, 3);
  NGCEmbellishedCoord c(e.numbers[0], e.numbers[1]);
  // An unknown abbreviation falls back to itself, so "Xyz" stays "Xyz", while "CVn" becomes "Canes
  // Venatici".
  c.constellation = capitalisedWords(celestialAbbreviationTable().value(abbreviation, abbreviation)).trimmed();
  const QString code = column(line, 59, 6).trimmed();
  c.type = celestialObjectTypeTable().value(code, code).trimmed();
  const QString classification = column(line, 66, 20).trimmed();
  if (!classification.isEmpty()) {
    // The classification also extends the type: code "G" with "Sb" gives "Galaxy [Sb]".
    c.galaxyClassification = "[" + classification + "]";
    c.type = c.type + " " + c.galaxyClassification;
  }
  QString names = column(line, 87, 50).trimmed();
  // This placeholder stays when the names column is blank or holds no double quote.
  c.commonName = ".....";
  if (!names.isEmpty()) {
    // Strips leading zeros after each catalogue prefix: "Messier 003" becomes "Messier 3".
    replaceRepeatedly(names, "Messier 0", "Messier ");
    replaceRepeatedly(names, "NGC 0", "NGC ");
    replaceRepeatedly(names, "IC 0", "IC ");
    names.replace("missing in NED", "Not in NED");
    // Text before the first double quote is the other name; the common name starts at the quote
    // and keeps it.
    const qsizetype quote = names.indexOf('"');
    if (quote >= 0) {
      c.otherName = names.left(quote).trimmed();
      c.commonName = names.mid(quote);
    } else {
      c.otherName = names;
    }
  }
  // Unlike designation, this name is the untrimmed text before the colon.
  c.name = QString::fromUtf8(line.left(line.indexOf(':')));
  c.majorDia = e.numbers[2];
  c.minorDia = e.numbers[3];
  c.magnitude = e.numbers[4];
  return c;
}

// A linear scan over every entry with a position. Because best starts at 10000 radians, the first
// entry is always taken; an empty catalogue gives a null string.
QString NGCCatalog::findObjectNameAtCoord(const NGCCoord& coord) const {
  const NGCCoord::UnitVector given = coord.unitVector();
  double best = 10000;
  double bestCos = -2;  // acos is decreasing: only a larger cosine can give a smaller distance
  QString result;
  for (const Entry& e : entries_) {
    const double c = NGCCoord::cosAngle(given, e.unit);
    if (c < bestCos) continue;
    const double d = std::acos(c);
    if (d >= best) continue;
    // Within 0.1 arcminute the bare designation is used; beyond it the name gets "#", which
    // prettify shows as " Vicinity".
    result = d < kNearRadians ? e.designation : e.designation + "#";
    // Within 0.01 arcminute the scan stops, so the first such entry in file order wins.
    if (d < kExactRadians) break;
    best = d;
    bestCos = c;
  }
  return result;
}

// A null name stays null. "M031#" becomes "M31#" and then "Messier 31 Vicinity"; "NGC0224" becomes
// "NGC 224".
QString prettify(const QString& name) {
  if (name.isNull()) return {};
  QString text = name;
  replaceRepeatedly(text, "NGC0", "NGC");
  replaceRepeatedly(text, "IC0", "IC");
  replaceRepeatedly(text, "M0", "M");
  return text.replace("NGC", "NGC ").replace("IC", "IC ").replace("M", "Messier ").replace("#", " Vicinity");
}

// One map holds three key sets: five-character RNGC type codes, constellation abbreviations and
// survey titles. Keys are case-sensitive, so "CrA" and "Cra" stay distinct.
const QMap<QString, QString>& NGCCatalog::celestialAbbreviationTable() {
  static const QMap<QString, QString> table = [] {
    QMap<QString, QString> t{
        // Object types of the Revised New General Catalogue, right-aligned in five characters.
        {"   Gx", "Galaxy"},
        {"   OC", "Open star cluster"},
        {"   Gb", "Globular star cluster"},
        {"   Nb", "Bright emission/reflection nebula"},
        {"   Pl", "Planetary nebula"},
        {"  C+N", "Cluster assoc with nebulosity"},
        {"  Ast", "Asterism or group of a few stars"},
        {"   Kt", "Knot/nebulous region in ext galaxy"},
        {"  ***", "Triple star"},
        {"   D*", "Double star"},
        {"    *", "Single star"},
        {"    ?", "Uncertain type or may not exist"},
        {"     ", "Unidentified, or type unknown"},
        {"    -", "Nonexistent in RNGC"},
        {"   PD", "Photographic plate defect"},
        // The constellations, as the browser has always spelled them ("Cra" is Crater).
        {"And", "ANDROMEDA"}, {"Ant", "ANTLIA"}, {"Aps", "APUS"}, {"Aqr", "AQUARIUS"},
        {"Aql", "AQUILA"}, {"Ara", "ARA"}, {"Ari", "ARIES"}, {"Aur", "AURIGA"},
        {"Boo", "BOOTES"}, {"Cae", "CAELUM"}, {"Cam", "CAMELOPARDALIS"}, {"Cnc", "CANCER"},
        {"CVn", "CANES VENATICI"}, {"CMa", "CANIS MAJOR"}, {"CMi", "CANIS MINOR"},
        {"Cap", "CAPRICORNUS"}, {"Car", "CARINA"}, {"Cas", "CASSIOPEIA"}, {"Cen", "CENTAURUS"},
        {"Cep", "CEPHEUS"}, {"Cet", "CETUS"}, {"Cha", "CHAMELEON"}, {"Cir", "CIRCINUS"},
        {"Col", "COLUMBA"}, {"Com", "COMA BERENICES"}, {"CrA", "CORONA AUSTRALIS"},
        {"CrB", "CORONA BOREALIS"}, {"Crv", "CORVUS"}, {"Cra", "CRATER"}, {"Cru", "CRUX"},
        {"Cyg", "CYGNUS"}, {"Del", "DELPHINUS"}, {"Dor", "DORADO"}, {"Dra", "DRACO"},
        {"Equ", "EQUULEUS"}, {"Eri", "ERIDANUS"}, {"For", "FORNAX"}, {"Gem", "GEMINI"},
        {"Gru", "GRUS"}, {"Her", "HERCULES"}, {"Hor", "HORLOGIUM"}, {"Hya", "HYDRA"},
        {"Hyi", "HYDRUS"}, {"Ind", "INDUS"}, {"Lac", "LACERTA"}, {"Leo", "LEO"},
        {"LMi", "LEO MINOR"}, {"Lep", "LEPUS"}, {"Lib", "LIBRA"}, {"Lup", "LUPUS"},
        {"Lyn", "LYNX"}, {"Lyr", "LYRA"}, {"Men", "MENSA"}, {"Mic", "MICROSCOPIUM"},
        {"Mon", "MONOCEROS"}, {"Mus", "MUSCA"}, {"Nor", "NORMA"}, {"Oct", "OCTANS"},
        {"Oph", "OPHIUCHUS"}, {"Ori", "ORION"}, {"Pav", "PAVO"}, {"Peg", "PEGASUS"},
        {"Per", "PERSEUS"}, {"Phe", "PHOENIX"}, {"Pic", "PICTOR"}, {"Psc", "PISCES"},
        {"PsA", "PISCIS AUSTRINUS"}, {"Pup", "PUPPIS"}, {"Pyx", "PYXIS"}, {"Ret", "RETICULUM"},
        {"Sag", "SAGITTA"}, {"Sgr", "SAGITTARIUS"}, {"Sco", "SCORPIUS"}, {"Scl", "SCULPTOR"},
        {"Sct", "SCUTUM"}, {"Ser", "SERPENS"}, {"Sex", "SEXTANS"}, {"Tau", "TAURUS"},
        {"Tel", "TELESCOPIUM"}, {"Tri", "TRIANGULUM"}, {"TrA", "TRIANGULUM AUSTRALE"},
        {"Tuc", "TUCANA"}, {"UMa", "URSA MAJOR"}, {"UMi", "URSA MINOR"}, {"Vel", "VELA"},
        {"Vir", "VIRGO"}, {"Vol", "VOLANS"}, {"Vul", "VULPECULA"},
    };
    // The survey choices: title to identifier, and title " description" to its description.
    const char* surveys[][3] = {
        {"POSS2/UKSTU Red", "poss2ukstu_red", "Red, all sky, 1.0 arcsec/pixel"},
        {"POSS2/UKSTU Blue", "poss2ukstu_blue", "Blue, 1.0 arcsec/pixel North, 1.7 arsec/pixel South"},
        {"POSS2/UKSTU IR", "poss2ukstu_ir", "Infra-red, all sky, 1.0 arcsec/pixel"},
        {"DSS1", "dss1", "Red in North, blue in South, 1.7 arcsec/pixel"},
        {"HST Phase 2 (GSC 1)", "phase2_gsc1", "Visual. All sky. 1.7 arcsec/pixel"},
    };
    // Each survey gives two keys: "DSS1" maps to "dss1", and "DSS1 description" maps to its text.
    for (const auto& s : surveys) {
      t.insert(s[0], s[1]);
      t.insert(QString(s[0]) + " description", s[2]);
    }
    return t;
  }();
  return table;
}

const QMap<QString, QString>& NGCCatalog::celestialObjectTypeTable() {
  // Keys are the exact, case-sensitive codes read from the type column after trimming; a "!"
  // prefix marks the galactic variants.
  static const QMap<QString, QString> table{
      {"*", "Star"},
      {"**", "Double star"},
      {"***", "Triple star"},
      {"*Ass", "Stellar association"},
      {"*Cl", "Star cluster"},
      {"*Gb", "Globular cluster"},
      {"AbLS", "Absorption line system"},
      {"Blue*", "Blue star"},
      {"C*", "Carbon star"},
      {"EmLS", "Emission line source"},
      {"EmObj", "Emission object"},
      {"exG*", "Isolated star (not member of galaxy)"},
      {"Flare*", "Flare star"},
      {"G", "Galaxy"},
      {"GammaS", "Gamma ray source"},
      {"GClstr", "Cluster of galaxies"},
      {"GGroup", "Group of galaxies"},
      {"GPair", "Galaxy pair"},
      {"GTrpl", "Galaxy triple"},
      {"G_Lens", "Lensed image of a galaxy"},
      {"HII", "HII region"},
      {"IrS", "Infrared source"},
      {"MCld", "Molecular cloud"},
      {"Neb", "Nebula"},
      {"*Neb", "Cluster assoc with nebulosity"},
      {"Nova", "Nova"},
      {"Other", "Other (e.g. comet; plate defect)"},
      {"PN", "Planetary nebula"},
      {"PofG", "Part of galaxy"},
      {"Psr", "Pulsar"},
      {"QGroup", "Group of QSOs"},
      {"QSO", "Quasi-stellar object"},
      {"Q_Lens", "Lensed image of a QSO"},
      {"RadioS", "Radio source"},
      {"Red*", "Red star"},
      {"RfN", "Reflection nebula"},
      {"SN", "Supernova"},
      {"SNR", "Supernova remnant"},
      {"UvES", "Ultraviolet excess source"},
      {"V*", "Variable star"},
      {"VisS", "Visual source"},
      {"WD", "White dwarf"},
      {"WR", "Wolf-Rayet star"},
      {"XRayS", "X-ray source"},
      {"!*", "Galactic star"},
      {"!**", "Galactic double star"},
      {"!*Ass", "Galactic star association"},
      {"!*Cl", "Galactic Star cluster"},
      {"!Blue*", "Galactic blue star"},
      {"!C*", "Galactic carbon star"},
      {"!EmObj", "Galactic emission line object"},
      {"!Flar*", "Galactic flare star"},
      {"!HII", "Galactic HII region"},
      {"!MCld", "Galactic molecular cloud"},
      {"!Neb", "Galactic nebula"},
      {"!Nova", "Galactic nova"},
      {"!PN", "Galactic planetary nebula"},
      {"!Psr", "Galactic pulsar"},
      {"!RfN", "Galactic reflection nebula"},
      {"!Red*", "Galactic red star"},
      {"!SN", "Galactic supernova"},
      {"!SNR", "Galactic supernova remnant"},
      {"!V*", "Galactic variable star"},
      {"!WD*", "Galactic white dwarf"},
      {"!WR*", "Galactic Wolf-Rayet star"},
      {"?", "Uncertain type or may not exist"},
  };
  return table;
}

const QStringList& NGCCatalog::cameraKeys() {
  static const QStringList keys{"Camera Angle",           "Camera Focal Length mm", "Camera Horz Offset",
                                "Camera ID",              "Camera Reference Angle", "Camera Vert Offset"};
  return keys;
}

const QStringList& NGCCatalog::colorSkinKeys() {
  static const QStringList keys{"Camera Fill Color",    "Camera Stroke Color", "Colorize White Color",
                                "Colorize Gray Color",  "Colorize Gray Value", "Colorize Black Color",
                                "Grid Color",           "IC Label Color",      "Messier Label Color",
                                "NGC Label Color",      "Star Label Color",    "Hipparcos",
                                "Magnitudes",           "Opacity Using Magnitude"};
  return keys;
}

const QStringList& NGCCatalog::dssKeys() {
  static const QStringList keys{"DSS Survey ID", "DSS Image Height arcmin", "DSS Image Width arcmin"};
  return keys;
}

const QStringList& NGCCatalog::preferenceKeys() {
  static const QStringList keys{"Camera Angle Correction BOOL", "Camera Overlay BOOL", "Camera Reset on Open BOOL",
                                "Zoom Percent on Open",         "Colorize BOOL",       "Show Grid BOOL",
                                "Show Labels BOOL"};
  return keys;
}

const QStringList& NGCCatalog::userDefaultsKeys() {
  // Concatenated once in this order; each part's own static list is built on its first call.
  static const QStringList keys = preferenceKeys() + cameraKeys() + dssKeys() + colorSkinKeys();
  return keys;
}

}  // namespace fw
