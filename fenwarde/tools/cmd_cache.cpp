// cache: the image cache's match, store, scan and browser text over a cache folder.
#include <QFileInfo>
#include <algorithm>
#include <initializer_list>
#include <map>
#include <iostream>

#include "command.h"
#include "fenwarde/browser/cache/cache_listing.h"
#include "fenwarde/browser/cache/image_cache.h"
#include "fenwarde/browser/core/plate_solution.h"
#include "fenwarde/kit/image.h"
#include "fenwarde/kit/param_dict.h"

namespace fwtool {
namespace {

// The options of every action, taken before the action word is read; each action then allows
// its own.
class Options {
 public:
  // Each named option is taken from `args` before the action word is read. The flag is stored
  // under its own name with an empty value, so `allowOnly` can reject `--option` for actions that
  // do not list it.
  Options(Args& args, std::initializer_list<std::string_view> names, std::string_view flag) {
    for (std::string_view name : names)
      if (auto value = args.TakeOption(name)) values_.emplace(std::string(name), *value);
    flag_ = args.TakeFlag(flag);
    if (flag_) values_.emplace(std::string(flag), "");
  }
  // Checks entries in the map's sorted key order and throws at the first name not allowed. For
  // example, `scan --dir D --ra 1` fails with "unknown option --ra".
  void allowOnly(std::initializer_list<std::string_view> allowed) const {
    for (const auto& [name, value] : values_)
      if (std::find(allowed.begin(), allowed.end(), name) == allowed.end())
        throw std::invalid_argument("unknown option " + name);
  }
  // Gives a copy of the stored text, or nullopt when the option was not given.
  std::optional<std::string> take(std::string_view name) const {
    const auto it = values_.find(std::string(name));
    return it == values_.end() ? std::nullopt : std::optional(it->second);
  }
  // A missing option throws "NAME is required", so callers get a value or an exception, never an
  // empty default.
  std::string required(std::string_view name) const {
    auto value = take(name);
    if (!value) throw std::invalid_argument(std::string(name) + " is required");
    return *value;
  }
  bool flag() const { return flag_; }
  // The given text goes through ParseInt and any nonzero number counts as on: "2" turns it on and
  // "0" turns it off. When the option is absent, the caller's `fallback` is returned unchanged.
  bool toggle(std::string_view name, bool fallback) const {
    const auto value = take(name);
    return value ? ParseInt(*value, name) != 0 : fallback;
  }

 private:
  // Keys keep their leading dashes, exactly as named in the constructor's list.
  std::map<std::string, std::string> values_;
  bool flag_ = false;
};


// The query as the main window makes it.
fw::ParamDict Query(const Options& o) {
  fw::ParamDict query;
  // All six of --ra, --dec, --width, --height, --survey and --name are required here, so both
  // match and store fail before touching the cache when one is missing.
  const fw::NGCCoord centre(ParseDouble(o.required("--ra"), "--ra"), ParseDouble(o.required("--dec"), "--dec"));
  query.setParameter(centre.archived(), fw::kDssCoordKey);
  query.setDouble(ParseDouble(o.required("--width"), "--width"), fw::kDssWidthKey);
  query.setDouble(ParseDouble(o.required("--height"), "--height"), fw::kDssHeightKey);
  // The survey id is parsed as a long long and narrowed to int with a plain cast.
  query.setInt(int(ParseInt(o.required("--survey"), "--survey")), fw::kDssSurveyIdKey);
  query.insert("Name", QString::fromStdString(o.required("--name")));
  return query;
}

// --dir must already exist as a directory. The check runs before any ImageCache is built, so a
// wrong path fails with "no folder PATH" rather than inside the cache.
fw::CacheSettings Settings(const Options& o) {
  fw::CacheSettings settings;
  settings.folderPath = QString::fromStdString(o.required("--dir"));
  if (!QFileInfo(settings.folderPath).isDir()) throw std::invalid_argument("no folder " + settings.folderPath.toStdString());
  return settings;
}

int Match(const Options& o) {
  fw::CacheSettings settings = Settings(o);
  // Each toggle keeps the settings' own default unless its option was given.
  settings.sizeMatch = o.toggle("--size-match", settings.sizeMatch);
  settings.surveyMatch = o.toggle("--survey-match", settings.surveyMatch);
  settings.useCache = o.toggle("--use-cache", settings.useCache);
  if (auto tolerance = o.take("--tolerance")) settings.toleranceArcmin = ParseDouble(*tolerance, "--tolerance");
  // An absent --bundle becomes an empty QString.
  const QString bundle = QString::fromStdString(o.take("--bundle").value_or(""));
  const fw::ParamDict query = Query(o);
  fw::ImageCache cache(settings, bundle);
  // The folder is scanned before matching so the cache index holds the files already on disk.
  cache.scanForCacheFiles();
  // Prints "1" or "0" from allowSearchInCache, given whether --option was passed.
  Print("allow", cache.allowSearchInCache(o.flag()) ? "1" : "0");
  Print("path", cache.scanCacheForMatch(query).toStdString());
  return 0;
}

int Store(const Options& o) {
  fw::CacheSettings settings = Settings(o);
  // Only the options given override the settings; keepKnownTags then runs on the result.
  if (auto format = o.take("--format")) settings.formatTag = int(ParseInt(*format, "--format"));
  if (auto quality = o.take("--quality")) settings.jpegPercent = ParseDouble(*quality, "--quality");
  if (auto tiff = o.take("--tiff")) settings.tiffTag = int(ParseInt(*tiff, "--tiff"));
  settings.keepKnownTags();
  const QByteArray image = ReadFile(o.required("--image"));
  const QByteArray header = ReadFile(o.required("--header"));
  fw::ParamDict request = Query(o);
  request.insert("Image Data", image);
  // The plate as the main window holds it: re-anchored on the shown image's size.
  fw::NGCFITSer fitser;
  // The world coordinates are added only when the header parses; otherwise the request goes to the
  // store without kDssWorldCoorKey.
  if (fitser.parseFitsHeader(std::string_view(header.constData(), size_t(header.size())))) {
    try {
      // If the image cannot be decoded, the re-anchoring is skipped but the header's world
      // coordinates are still inserted.
      const fw::Image shown = fw::Image::fromData(image);
      fitser.updateWorldCoorUsingWidth(shown.pixelsWide(), shown.pixelsHigh());
    } catch (const fw::ImageError&) {
      // the store reports the image
    }
    request.insert(fw::kDssWorldCoorKey, fitser.wcsData());
  }
  fw::ImageCache cache(settings, {});
  QString status;
  // Keeps only the last message the cache reports; it becomes the error text when the store gives
  // back an empty path.
  cache.informUser = [&](const QString& message) { status = message; };
  cache.scanForCacheFiles();
  const auto stored = cache.store(request);
  if (stored.path.isEmpty()) throw std::runtime_error(status.toStdString());
  Print("path", stored.path.toStdString());
  return 0;
}

// Writes one CSV row per index record. The RA and Dec columns are left empty for a record without
// a centre.
int Scan(const Options& o) {
  fw::ImageCache cache(Settings(o), {});
  cache.scanForCacheFiles();
  std::cout << "name,path,ra_deg,dec_deg,survey,width,height\n";
  // An iterator rather than a range loop, because the row's first column is the record key from
  // it.key().
  for (auto it = cache.index().records().begin(); it != cache.index().records().end(); ++it) {
    const fw::ParamDict info(it->info);
    const auto& centre = it->match.centre;
    std::cout << it.key().toStdString() << ',' << it->path.toStdString() << ','
              << (centre ? Shortest(centre->ra()) : "") << ',' << (centre ? Shortest(centre->dec()) : "") << ','
              << info.intForKey(fw::kDssSurveyIdKey) << ',' << Shortest(info.doubleForKey(fw::kDssWidthKey)) << ','
              << Shortest(info.doubleForKey(fw::kDssHeightKey)) << '\n';
  }
  return 0;
}

int List(const Options& o) {
  fw::ImageCache cache(Settings(o), {});
  cache.scanForCacheFiles();
  // Carriage returns in the listing text become newlines for the terminal.
  std::cout << fw::cacheListing(cache.cacheFolderPath(), cache.index()).text.replace('\r', '\n').toStdString() << '\n';
  return 0;
}

int RunCache(Args& args) {
  // Every option of every action is taken first, so Positional(1, 1) sees only the action word.
  const Options o(args,
                  {"--dir", "--ra", "--dec", "--width", "--height", "--survey", "--name", "--size-match",
                   "--survey-match", "--tolerance", "--use-cache", "--bundle", "--image", "--header", "--format",
                   "--quality", "--tiff"},
                  "--option");
  const std::string action = args.Positional(1, 1)[0];
  if (action == "match") {
    o.allowOnly({"--dir", "--ra", "--dec", "--width", "--height", "--survey", "--name", "--size-match",
                 "--survey-match", "--tolerance", "--use-cache", "--bundle", "--option"});
    return Match(o);
  }
  if (action == "store") {
    o.allowOnly({"--dir", "--ra", "--dec", "--width", "--height", "--survey", "--name", "--image", "--header",
                 "--format", "--quality", "--tiff"});
    return Store(o);
  }
  // Any action other than match or store passes this check, so an unknown action with extra
  // options reports the unknown option before the usage text.
  o.allowOnly({"--dir"});
  if (action == "scan") return Scan(o);
  if (action == "list") return List(o);
  throw std::invalid_argument("usage: cache match|store|scan|list --dir DIR ...");
}

Register cache{{"cache",
                "match --dir DIR --ra RA --dec DEC --width W --height H --survey ID --name NAME "
                "[--size-match 0|1] [--survey-match 0|1] [--tolerance ARCMIN] [--use-cache 0|1] [--option] "
                "[--bundle DIR] | store --dir DIR --image FILE --header HEADER (query options) [--format TAG] "
                "[--quality PCT] [--tiff TAG] | scan --dir DIR | list --dir DIR",
                RunCache}};

}  // namespace
}  // namespace fwtool
