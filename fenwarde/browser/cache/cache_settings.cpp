/*
 * Stores CacheSettings under fixed user-default keys and encodes entry images in the chosen
 * format. load falls back to the struct's own default for each key and then clamps the tags; save
 * writes all eight keys and synchronizes.
 */
#include "fenwarde/browser/cache/cache_settings.h"

#include <QDir>

#include "fenwarde/kit/user_defaults.h"

namespace fw {
namespace {

// Renaming any key loses the value already stored under it.
const QString kFormatKey = "cache compression format tag";
const QString kJpegKey = "cache jpeg compression percent";
const QString kTiffKey = "cache tiff compression tag";
const QString kUseCacheKey = "cache use cache image";
const QString kSizeMatchKey = "cache size match";
const QString kSurveyMatchKey = "cache survey match";
const QString kToleranceKey = "cache center match tolerance arcmin";
const QString kFolderKey = "cache folder path";

}  // namespace

QString defaultCacheFolder() { return QDir::home().filePath("Desktop"); }

CacheSettings CacheSettings::load(UserDefaults& d) {
  CacheSettings s;
  const CacheSettings defaults;
  s.formatTag = int(d.integerForKey(kFormatKey, defaults.formatTag));
  s.jpegPercent = d.floatForKey(kJpegKey, defaults.jpegPercent);
  s.tiffTag = int(d.integerForKey(kTiffKey, defaults.tiffTag));
  s.keepKnownTags();
  // The three booleans are stored as integers; any non-zero value reads as true.
  s.useCache = d.integerForKey(kUseCacheKey, 1) != 0;
  s.sizeMatch = d.integerForKey(kSizeMatchKey, 1) != 0;
  s.surveyMatch = d.integerForKey(kSurveyMatchKey, 0) != 0;
  s.toleranceArcmin = d.floatForKey(kToleranceKey, defaults.toleranceArcmin);
  s.folderPath = d.stringForKey(kFolderKey, defaultCacheFolder());
  return s;
}

void CacheSettings::keepKnownTags() {
  const CacheSettings defaults;
  // Valid format tags are 1 to 6 and valid TIFF tags are 0 to 2; a stored format tag of 9 reads as
  // 3.
  if (formatTag < 1 || formatTag > 6) formatTag = defaults.formatTag;
  if (tiffTag < 0 || tiffTag > 2) tiffTag = defaults.tiffTag;
}

void CacheSettings::save(UserDefaults& d) const {
  d.setInteger(formatTag, kFormatKey);
  d.setFloat(jpegPercent, kJpegKey);
  d.setInteger(tiffTag, kTiffKey);
  d.setInteger(useCache, kUseCacheKey);
  d.setInteger(sizeMatch, kSizeMatchKey);
  d.setInteger(surveyMatch, kSurveyMatchKey);
  d.setFloat(toleranceArcmin, kToleranceKey);
  d.setString(folderPath, kFolderKey);
  d.synchronize();
}

QByteArray cacheImageData(const Image& image, const CacheSettings& s, QString* error) {
  const Image copy = Image::imageWithImage(image);
  // The tags are checked again because settings coming from the page do not pass through
  // keepKnownTags; a bad tag yields a null array and an error message.
  if (s.formatTag < 1 || s.formatTag > 6 || s.tiffTag < 0 || s.tiffTag > 2) {
    if (error) *error = "no encoder for this format";
    return {};
  }
  // Quality goes to the encoder as a fraction, so 70 becomes 0.7.
  return copy.representation(FormatTag(s.formatTag), s.jpegPercent / 100, TiffCompression(s.tiffTag), error);
}

}  // namespace fw
