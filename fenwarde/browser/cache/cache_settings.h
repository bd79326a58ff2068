#pragma once
// The cache's eight settings, their user-defaults keys and defaults, and the image format the
// cache writes its entries in.
#include <QByteArray>
#include <QString>

#include "fenwarde/browser/cache/cache_index.h"
#include "fenwarde/kit/image.h"

namespace fw {

class UserDefaults;

struct CacheSettings {
  int formatTag = 3;             // FormatTag: 1 BMP .. 6 TIFF
  double jpegPercent = 70;       // JPEG and JPEG 2000 quality [%]
  int tiffTag = 0;               // TiffCompression: 0 none, 1 LZW, 2 PackBits
  bool useCache = true;          // queries are answered from the cache
  bool sizeMatch = true;
  bool surveyMatch = false;
  double toleranceArcmin = 1.0;  // centre tolerance of the match [arcmin]
  QString folderPath;            // empty: the default folder

  // Reads the eight keys, writing each default back on first read; a stored format or TIFF tag
  // outside the tables reads as its default.
  static CacheSettings load(UserDefaults& defaults);
  void save(UserDefaults& defaults) const;
  // A format or TIFF tag outside the tables becomes its default.
  void keepKnownTags();

  MatchRule matchRule() const { return {sizeMatch, surveyMatch, toleranceArcmin}; }
  // Whether the format's quality (JPEG, JPEG 2000) or the TIFF compression applies.
  bool qualityApplies() const { return formatTag == 3 || formatTag == 4; }
  bool tiffApplies() const { return formatTag == 6; }
};

// "Desktop" in the home folder: the folder's default and its fallback.
QString defaultCacheFolder();

// `image` encoded in the settings' format; a null QByteArray when the encoder gives nothing
// (`error` says why).
QByteArray cacheImageData(const Image& image, const CacheSettings& settings, QString* error = nullptr);

}  // namespace fw
