/*
 * Fetches reference stars from the online catalogue service and parses the saved answer.
 * VizierQueryUrl composes the request from the settings. QueryVizier downloads it into a file,
 * showing progress in a view made by a replaceable factory. ReadVizierFromTmp reads fixed columns
 * from each table row, applies proper motion and picks the magnitude for each catalogue.
 * ReadOnlineCatalog chooses between reusing the file and a new query, and keeps the Last* globals
 * and last_query_url in step with the file.
 */
#include "quillmere/reduction/online_query.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "common/transfer.h"
#include "quillmere/core/globals.h"
#include "quillmere/core/settings.h"
#include "quillmere/core/text_format.h"
#include "quillmere/core/time_coords.h"
#include "quillmere/reduction/download_window.h"

namespace qm {
namespace {

// The request that produced StarCatTmpFile; the reuse test compares the next one against it.
std::string last_query_url;

std::unique_ptr<DownloadView> NoWindow() { return std::make_unique<HeadlessDownloadView>(); }

// The default makes a headless view; SetQueryDownloadView replaces it.
std::function<std::unique_ptr<DownloadView>()> make_query_view = NoWindow;

std::string Two(int64_t value) { return ZeroPad(std::to_string(value), 2); }

std::string CentreText(double ra_h, double dec_deg) {
  Sexagesimal ra = SplitSexagesimal(1, ra_h);
  // "%20" is a URL-encoded space; the RA seconds with their fraction get one decimal and are
  // padded to four characters, so 5.3 becomes "05.3".
  std::string text = Two(ra.units) + "%20" + Two(ra.minutes) + "%20" +
                     ZeroPad(FloatToStrFix(0, 1, false, ra.seconds + double(ra.fraction)), 4);
  Sexagesimal dec = SplitSexagesimal(0, std::fabs(dec_deg));
  // "%2b" and "%2d" are the encoded "+" and "-"; declination seconds are whole numbers.
  return text + "%20" + (dec_deg < 0 ? "%2d" : "%2b") + Two(dec.units) + "%20" + Two(dec.minutes) +
         "%20" + Two(dec.seconds);
}

// The magnitude columns, the limited column and the limit.
std::string MagnitudePart(uint8_t id, char band) {
  const TSettings& s = Settings;
  std::string text;
  switch (id) {
    case kUSNOB1:
      text = std::string("&-out=B1mag&-out=R1mag&-out=B2mag&-out=R2mag&") + (band == 'B' ? "B2" : "R2");
      break;
    case kNOMAD:
      text = std::string("&-out=Bmag&-out=Vmag&-out=Rmag&") + (band == 'B' ? "B" : band == 'V' ? "V" : "R");
      break;
    case kUCAC3:
      text = std::string("&-out=a.mag&-out=Bmag&") + (band == 'B' ? "B" : "a.");
      break;
    case kCMC14:
      text = "&-out=r'mag&-out=Jmag&-out=Ksmag&r'";
      break;
    default:
      // The exception reaches callers of VizierQueryUrl; QueryVizier catches it and reports it.
      throw std::invalid_argument("QueryVizier: Unhandeled Catalog");
  }
  // V comes from other bands there: leave room for colours.
  double slack = (id == kUSNOB1 || id == kCMC14) && band == 'V' ? 0.5 : 0.1;
  // The limited column name plus "mag=<" forms the constraint: B on USNO-B1 with MinMag 19.5 gives
  // "B2mag=<19.6", and UCAC-3's "a." gives "a.mag".
  return text + "mag=<" + FloatToStrFix(3, 1, false, double(s.MinMag) + slack);
}

const char* SourceOf(uint8_t id) {
  switch (id) {
    case kUSNOB1: return "&-source=I/284/out";
    case kNOMAD: return "&-source=I/297/out";
    case kUCAC3: return "&-source=I/315/out";
    default: return "&-source=I/304/out";
  }
}

// A magnitude column: blank means none.
float MagnitudeField(std::string_view line, int start, int count) {
  // start is 1-based; a start past the end of the line yields no magnitude, so short rows are
  // handled without reading past the end.
  if (start < 1 || size_t(start) > line.size()) return kNoCatalogMagnitude;
  if (TrimBoth(line.substr(size_t(start) - 1, size_t(count))).empty()) return kNoCatalogMagnitude;
  return float(FieldToFloat(line, start, count));
}

std::string WithoutFontTags(std::string line) {
  for (size_t at; (at = line.find("<FONT")) != std::string::npos;) {
    // An opening tag with no closing '>' removes the rest of the line.
    size_t close = line.find('>', at);
    line.erase(at, close == std::string::npos ? std::string::npos : close - at + 1);
  }
  // 7 is the length of "</FONT>".
  for (size_t at; (at = line.find("</FONT>")) != std::string::npos;) line.erase(at, 7);
  return line;
}

struct RowLayout {
  int ra, ra_n, dec, dec_n, pm_ra, pm_dec, pm_n;  // 1-based offsets from the row's anchor
};

}  // namespace

std::string VizierQueryUrl(uint8_t id, char band, double size_deg, double dec_deg, double ra_h) {
  const TSettings& s = Settings;
  std::string url = "http://" + s.VizierServer + s.VizierPath + "?-out.max=" +
                    (s.VizierMax < 0 ? std::string("unlimited") : std::to_string(s.VizierMax));
  url += "&-out.form=ascii%20table";
  url += "&-c=" + CentreText(ra_h, dec_deg);
  url += "&-c.eq=J2000&-c.geom=b";
  // The radius is given in arcminutes, so 0.5° becomes "30.0".
  url += "&-c.r=" + FloatToStrFix(3, 1, false, size_deg * 60);
  url += "&-c.u=arcmin&-out=RAJ2000&-out=DEJ2000";
  // CMC-14 requests no proper-motion columns, and the reader below skips proper motion for it.
  if (id != kCMC14) url += "&-out=pmRA&-out=pmDE";
  url += MagnitudePart(id, band);
  return url + SourceOf(id);
}

void SetQueryDownloadView(std::function<std::unique_ptr<DownloadView>()> make_view) {
  make_query_view = make_view ? std::move(make_view) : NoWindow;
}

bool QueryVizier(uint8_t id, char band, const std::string& target, double size_deg, double dec_deg,
                 double ra_h, UserInterface& ui) {
  std::string url;
  try {
    url = VizierQueryUrl(id, band, size_deg, dec_deg, ra_h);
  } catch (const std::exception& e) {
    ui.ShowMessage(MessageKind::Error, "Error", std::string("HTTP access failed:\r") + e.what());
    return false;
  }
  std::unique_ptr<DownloadView> view = make_query_view();
  // The view is shown only for the transfer and is hidden again whether the transfer succeeds or
  // fails.
  view->Show(true);
  TDownloadWin window(ui, *view);
  bool ok = window.HTTPGet(url, target, Settings.ProxyServer, Settings.ProxyPort);
  view->Show(false);
  return ok;
}

void ReadVizierFromTmp(uint8_t id, const std::string& file, char band, CatalogStars& stars,
                       float mag_limit, float epoch) {
  if (id == kNOMAD && band != 'B' && band != 'R' && band != 'V')
    throw std::invalid_argument("ReadVizierFromTmp: Invalid Color Band");
  const RowLayout layout = id == kUSNOB1 || id == kCMC14 ? RowLayout{11, 10, 23, 10, 34, 42, 7}
                                                         : RowLayout{11, 11, 24, 11, 36, 46, 9};
  std::ifstream in(file, std::ios::binary);
  std::string raw;
  while (std::getline(in, raw)) {
    // Rows are recognised by the anchor, which is searched again after stripping because removing
    // tags shifts its position.
    if (raw.find("</EM></A>") == std::string::npos) continue;
    std::string line = WithoutFontTags(raw);
    size_t anchor = line.find("</EM></A>");
    if (anchor == std::string::npos) continue;
    // The layout offsets count from the anchor's first character.
    int p = int(anchor) + 1;  // 1-based, as the column offsets count
    auto number = [&](int offset, int count) { return FieldToFloat(line, p + offset, count); };
    auto mag = [&](int offset) { return MagnitudeField(line, p + offset, 6); };
    double ra_deg = number(layout.ra, layout.ra_n), dec = number(layout.dec, layout.dec_n);
    if (id != kCMC14) {
      // Dividing the proper motion by 1000 and 3600 turns thousandths of an arcsecond per year
      // into degrees, and RA is also divided by cos dec. For example, 100 over 10 years moves dec
      // by 1", and at dec 60° the RA shift is doubled.
      ra_deg += (epoch - 2000) * number(layout.pm_ra, layout.pm_n) / std::cos(dec * M_PI / 180) / 1000 / 3600;
      dec += (epoch - 2000) * number(layout.pm_dec, layout.pm_n) / 1000 / 3600;
    }
    // RA is converted from degrees to hours.
    CatalogStar star{ra_deg / 15, dec, kNoCatalogMagnitude, false};
    switch (id) {
      case kUSNOB1: {
        auto m5 = [&](int offset) { return MagnitudeField(line, p + offset, 5); };
        star.mag = USNOBMagnitude(band, m5(51), m5(58), m5(65), m5(72));
        break;
      }
      case kNOMAD: {
        float b = mag(57), v = mag(65), r = mag(73);
        if (band == 'B') star.mag = b;
        else if (band == 'R') star.mag = r;
        else star.mag = v < 30 ? v : b < 30 && r < 30 ? 0.444f * b + 0.556f * r : kNoCatalogMagnitude;
        break;
      }
      case kUCAC3:
        star.mag = UCAC3Magnitude(band, mag(65), mag(57));
        break;
      case kCMC14: {
        CMC14Mag m = CMC14Magnitude(band, mag(35), mag(43), mag(51));
        star.mag = m.mag;
        star.no_photometry = m.no_photometry;
        break;
      }
    }
    // A star exactly at the limit is kept.
    if (star.mag <= mag_limit) stars.push_back(star);
  }
}

void ReadOnlineCatalog(uint8_t id, char band, CatalogStars& stars, float mag_limit, float epoch,
                       const StarField& field, UserInterface& ui) {
  if (StarCatTmpFile.empty()) throw std::logic_error("ReadOnlineCatalog: no scratch file");
  // The query box is a square with the field's larger side.
  double size = std::max(field.width_deg, field.height_deg);
  // Everything but the centre must be the same request; the centre may move by `Pointing`.
  std::error_code ec;
  // The URL is rebuilt with the previous centre, so any change except the centre prevents reuse;
  // Pointing is in arcminutes and is divided by 60 to compare in degrees.
  bool reuse = LastQueryCount > 0 && std::filesystem::file_size(StarCatTmpFile, ec) > 0 && !ec &&
               VizierQueryUrl(id, band, size, LastQueryDec, LastQueryRA) == last_query_url &&
               AngularDistance(LastQueryRA, LastQueryDec, field.ra_h, field.dec_deg) <=
                   Settings.Pointing / 60.0;
  if (!reuse) {
    bool ok = QueryVizier(id, band, StarCatTmpFile, size, field.dec_deg, field.ra_h, ui);
    // The query state is recorded even on failure, and LastQueryCount 0 then forces the next call
    // to query again.
    LastQueryRA = field.ra_h;
    LastQueryDec = field.dec_deg;
    LastQueryRadius = size;
    LastQueryCatalog = char(id);
    LastQueryMode = uint8_t(band);
    LastQueryServer = Settings.VizierServer;
    last_query_url = VizierQueryUrl(id, band, size, field.dec_deg, field.ra_h);
    if (!ok) {
      LastQueryCount = 0;
      return;
    }
  }
  size_t before = stars.size();
  ReadVizierFromTmp(id, StarCatTmpFile, band, stars, mag_limit, epoch);
  // Only the stars appended here are counted; a query that yields no stars is not reused next
  // time.
  LastQueryCount = int32_t(stars.size() - before);
}

}  // namespace qm
