#pragma once
// The built-in NGC, IC and Messier catalogue, the code tables that make its abbreviations
// readable, the settings key lists the browser shares, and the two look-ups: by designation and
// by position.
//
// A catalogue line (byte offsets of its UTF-8 text; a short line reads as blank-padded):
//   0   designation ":" RA Dec major-diameter minor-diameter magnitude, before 55
//   55  constellation (3)   59 object type (6)   66 classification (20)   87 names (50)
#include <QMap>
#include <QString>
#include <QStringList>
#include <vector>

#include "fenwarde/browser/core/sky_coord.h"

namespace fw {

class NGCCatalog {
 public:
  // The application's catalogue, loaded at first use from the resource "arrayTable" after the
  // application-support folder and its "Cameras" folder are made.
  static const NGCCatalog& shared();
  explicit NGCCatalog(QStringList lines);

  const QStringList& builtinCelestialObjectTable() const { return lines_; }
  // Type codes of the Revised NGC, the 88 constellations and the survey choices: 113 entries.
  static const QMap<QString, QString>& celestialAbbreviationTable();
  // NED's object-type codes: 66 entries.
  static const QMap<QString, QString>& celestialObjectTypeTable();

  static const QStringList& cameraKeys();
  static const QStringList& colorSkinKeys();
  static const QStringList& dssKeys();
  static const QStringList& preferenceKeys();
  // The preference, camera, survey and colour-skin keys in that order (30).
  static const QStringList& userDefaultsKeys();

  // The first line whose designation is `designation` (letter case aside, "#" removed) with five
  // readable numbers; an empty object when none.
  NGCEmbellishedCoord searchTable(QString designation) const;
  // The nearest object's designation, followed by "#" when it is 0.1 arcminute or farther away;
  // empty when no line reads.
  QString findObjectNameAtCoord(const NGCCoord& coord) const;
  // Every line that reads as designation, RA, Dec, major and minor diameter and magnitude, in
  // table order: name (the designation), quantised position, diameters and magnitude.
  std::vector<NGCEmbellishedCoord> catalogueObjects() const;

 private:
  struct Entry {
    int line;
    QString designation;  // as it stands, leading white space removed
    int numberCount;      // readable numbers after the ":"
    double numbers[5];
    NGCCoord::UnitVector unit;  // of the quantised position
  };
  QStringList lines_;
  std::vector<Entry> entries_;
  QMap<QString, int> firstEntryByDesignation_;  // lower-case designation of lines with 5 numbers
};

// The display form of a catalogue designation: "NGC0224" reads "NGC 224", "M031" "Messier 31",
// "IC0342#" "IC 342 Vicinity". A null string stays null.
QString prettify(const QString& name);

}  // namespace fw
