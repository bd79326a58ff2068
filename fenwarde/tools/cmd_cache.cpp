// cache: the image cache's match, store, scan and browser text over a cache folder.
#include <QFileInfo>
#include <iostream>

#include "command.h"
#include "fenwarde/browser/cache/cache_listing.h"
#include "fenwarde/browser/cache/image_cache.h"
#include "fenwarde/browser/core/plate_solution.h"
#include "fenwarde/kit/image.h"
#include "fenwarde/kit/param_dict.h"

namespace fwtool {
namespace {

bool Flag(Args& args, std::string_view option) { return !args.TakeRepeated(option, 0).empty(); }

std::string Required(Args& args, std::string_view option) {
  auto value = args.TakeOption(option);
  if (!value) throw std::invalid_argument(std::string(option) + " is required");
  return *value;
}

bool Switch(Args& args, std::string_view option, bool fallback) {
  const auto value = args.TakeOption(option);
  return value ? ParseInt(*value, option) != 0 : fallback;
}

// The query as the main window makes it.
fw::ParamDict Query(Args& args) {
  fw::ParamDict query;
  const fw::NGCCoord centre(ParseDouble(Required(args, "--ra"), "--ra"), ParseDouble(Required(args, "--dec"), "--dec"));
  query.setParameter(centre.archived(), fw::kDssCoordKey);
  query.setDouble(ParseDouble(Required(args, "--width"), "--width"), fw::kDssWidthKey);
  query.setDouble(ParseDouble(Required(args, "--height"), "--height"), fw::kDssHeightKey);
  query.setInt(int(ParseInt(Required(args, "--survey"), "--survey")), fw::kDssSurveyIdKey);
  query.insert("Name", QString::fromStdString(Required(args, "--name")));
  return query;
}

fw::CacheSettings Settings(Args& args) {
  fw::CacheSettings settings;
  settings.folderPath = QString::fromStdString(Required(args, "--dir"));
  if (!QFileInfo(settings.folderPath).isDir()) throw std::invalid_argument("no folder " + settings.folderPath.toStdString());
  return settings;
}

int Match(Args& args) {
  fw::CacheSettings settings = Settings(args);
  settings.sizeMatch = Switch(args, "--size-match", settings.sizeMatch);
  settings.surveyMatch = Switch(args, "--survey-match", settings.surveyMatch);
  settings.useCache = Switch(args, "--use-cache", settings.useCache);
  if (auto tolerance = args.TakeOption("--tolerance")) settings.toleranceArcmin = ParseDouble(*tolerance, "--tolerance");
  const bool option = Flag(args, "--option");
  const QString bundle = QString::fromStdString(args.TakeOption("--bundle").value_or(""));
  const fw::ParamDict query = Query(args);
  args.Positional(0, 0);
  fw::ImageCache cache(settings, bundle);
  cache.scanForCacheFiles();
  Print("allow", cache.allowSearchInCache(option) ? "1" : "0");
  Print("path", cache.scanCacheForMatch(query).toStdString());
  return 0;
}

int Store(Args& args) {
  fw::CacheSettings settings = Settings(args);
  if (auto format = args.TakeOption("--format")) settings.formatTag = int(ParseInt(*format, "--format"));
  if (auto quality = args.TakeOption("--quality")) settings.jpegPercent = ParseDouble(*quality, "--quality");
  if (auto tiff = args.TakeOption("--tiff")) settings.tiffTag = int(ParseInt(*tiff, "--tiff"));
  settings.keepKnownTags();
  const QByteArray image = ReadFile(Required(args, "--image"));
  const QByteArray header = ReadFile(Required(args, "--header"));
  fw::ParamDict request = Query(args);
  args.Positional(0, 0);
  request.insert("Image Data", image);
  // The plate as the main window holds it: re-anchored on the shown image's size.
  fw::NGCFITSer fitser;
  if (fitser.parseFitsHeader(std::string_view(header.constData(), size_t(header.size())))) {
    try {
      const fw::Image shown = fw::Image::fromData(image);
      fitser.updateWorldCoorUsingWidth(shown.pixelsWide(), shown.pixelsHigh());
    } catch (const fw::ImageError&) {
      // the store reports the image
    }
    request.insert(fw::kDssWorldCoorKey, fitser.wcsData());
  }
  fw::ImageCache cache(settings, {});
  QString status;
  cache.informUser = [&](const QString& message) { status = message; };
  cache.scanForCacheFiles();
  const auto stored = cache.store(request);
  if (stored.path.isEmpty()) throw std::runtime_error(status.toStdString());
  Print("path", stored.path.toStdString());
  return 0;
}

int Scan(Args& args) {
  fw::ImageCache cache(Settings(args), {});
  args.Positional(0, 0);
  cache.scanForCacheFiles();
  std::cout << "name,path,ra_deg,dec_deg,survey,width,height\n";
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

int List(Args& args) {
  fw::ImageCache cache(Settings(args), {});
  args.Positional(0, 0);
  cache.scanForCacheFiles();
  std::cout << fw::cacheListing(cache.cacheFolderPath(), cache.index()).text.replace('\r', '\n').toStdString() << '\n';
  return 0;
}

int RunCache(Args& args) {
  const std::string action = args.TakeFirst();
  if (action == "match") return Match(args);
  if (action == "store") return Store(args);
  if (action == "scan") return Scan(args);
  if (action == "list") return List(args);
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
