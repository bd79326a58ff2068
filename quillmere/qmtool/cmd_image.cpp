// Image subcommands: load (with calibration, parts, flips, saving and the display picture) and
// wcs (pixel to sky through the image's world coordinates).
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "command.h"
#include "common/atomic_file.h"
#include "quillmere/core/ccd_image.h"
#include "quillmere/core/headless_ui.h"
#include "quillmere/core/settings.h"

namespace {

using qmtool::Args;
using qmtool::MakeInterface;
using qmtool::Print;

// The display picture as a binary PGM: palette indices (maxval 236) or grey levels (255).
void WriteDisplayPgm(const qm::TCCD& image, const std::string& path) {
  // Builds the whole PGM file in one string: the header first, then one byte per pixel row by row,
  // and hands it to WriteFileAtomically only once it is complete.
  const qm::TDisplayBitmap& bitmap = image.Bitmap();
  // A palette bitmap stores palette indices, so the header's maxval is the palette's grey count;
  // otherwise the grey levels use the full byte range.
  const int maxval = bitmap.Palette() ? qm::kPaletteGreys : 255;
  // The header is "P5", the width and height, and maxval, each on its own line; a 640 by 480 grey
  // bitmap gives "P5\n640 480\n255\n".
  std::string bytes = "P5\n" + std::to_string(bitmap.Width()) + " " +
                      std::to_string(bitmap.Height()) + "\n" + std::to_string(maxval) + "\n";
  // In grey mode only the low 8 bits of each colour value are kept, through the & 0xFF.
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width(); ++x)
      bytes += char(bitmap.Palette() ? bitmap.IndexRow(y)[x] : bitmap.ColorRow(y)[x] & 0xFF);
  sky::WriteFileAtomically(path, bytes);
}

// The fields are printed whether or not the record is valid; RunLoad prints wcs_valid just before
// them so the reader can tell.
void PrintWcs(const qm::TWCSRecord& w) {
  Print("ctype1", w.CTYPE1);
  Print("ctype2", w.CTYPE2);
  Print("equinox", w.EQUINOX, 1);
  Print("crpix1", w.CRPIX1, 6);
  Print("crpix2", w.CRPIX2, 6);
  Print("crval1", w.CRVAL1, 10);
  Print("crval2", w.CRVAL2, 10);
  Print("cdelt1", w.CDELT1, 13);
  Print("cdelt2", w.CDELT2, 13);
  Print("crota1", w.CROTA1, 8);
  Print("crota2", w.CROTA2, 8);
}

int RunLoad(Args& args) {
  qm::HeadlessUserInterface ui = qmtool::MakeInterface(args);
  auto dark_file = args.TakeOption("--dark");
  auto flat_file = args.TakeOption("--flat");
  auto part = args.TakeOption("--part");
  auto save = args.TakeOption("--save");
  auto display = args.TakeOption("--display");
  // The flip flags can only switch a flip on. They cannot clear one that the settings already
  // turned on.
  qm::LoadImageOptions options = qm::LoadImageOptions::FromSettings();
  options.no_progress = true;
  if (args.TakeFlag("--flip-h")) options.flip_horizontal = true;
  if (args.TakeFlag("--flip-v")) options.flip_vertical = true;
  auto files = args.Positional(1, 1);

  // The dark frame and the flat field load as the program loads them into their slots.
  qm::TCCD dark, flat;
  // The dark and flat frames load before options.dark and options.flat are assigned below, so
  // their own loads use whatever calibration FromSettings left in the options.
  if (dark_file) dark.LoadImage(ui, *dark_file, options);
  if (flat_file) flat.LoadImage(ui, *flat_file, options);
  // These are pointers to the local frames, which stay alive until the main image load below has
  // finished.
  options.dark = dark_file ? &dark : nullptr;
  options.flat = flat_file ? &flat : nullptr;
  if (part) {
    // Only 0 through 9 are accepted, so "--part 10" or "--part -1" throws before any image is
    // loaded.
    long long code = qmtool::ParseInt(*part, "part");
    if (code < 0 || code > 9) throw std::invalid_argument("part must be 0..9");
    options.part = uint8_t(code);
  }
  qm::TCCD image;
  image.LoadImage(ui, files[0], options);

  Print("width", std::to_string(image.Width));
  Print("height", std::to_string(image.Height));
  Print("bitpix", std::to_string(image.BitPix));
  Print("part", std::to_string(image.Part));
  Print("exposure_s", image.Exposure, 6);
  Print("jd_mid", image.ObsTime, 9);
  // A centre of -100 is left out of the output instead of being printed as a coordinate.
  if (image.CenterRA != -100) Print("ra_h", image.CenterRA, 9);
  if (image.CenterDec != -100) Print("dec_deg", image.CenterDec, 9);
  Print("dark_subtracted", image.DarkSubtracted ? "1" : "0");
  Print("flat_applied", image.FlatApplied ? "1" : "0");
  Print("display_low", std::to_string(image.DisplayLow));
  Print("display_high", std::to_string(image.DisplayHigh));
  Print("wcs_valid", image.HasWCS() ? "1" : "0");
  PrintWcs(image.WCS);

  if (display) WriteDisplayPgm(image, *display);
  // The flips are passed to SaveFITS as well, and a false return becomes an exception only after
  // all the fields and the display picture have been written.
  if (save && !image.SaveFITS(ui, *save, options.flip_horizontal, options.flip_vertical))
    throw std::runtime_error("cannot write " + *save);
  return 0;
}

int RunWcs(Args& args) {
  qm::HeadlessUserInterface ui = qmtool::MakeInterface(args);
  auto p = args.Positional(3, 3);
  qm::LoadImageOptions options = qm::LoadImageOptions::FromSettings();
  options.no_progress = true;
  qm::TCCD image;
  image.LoadImage(ui, p[0], options);
  // Without world coordinates no conversion is tried, and the command fails.
  if (!image.HasWCS()) throw std::runtime_error("the image has no world coordinates");
  qm::SkyPlace place = qm::WCSPixelToRaDec(image.WCS, qmtool::ParseDouble(p[1], "x"),
                                           qmtool::ParseDouble(p[2], "y"));
  // The right ascension comes back in hours; times 15 gives degrees, so 2 h becomes 30°.
  Print("ra_deg", place.ra_h * 15, 10);
  Print("dec_deg", place.dec_deg, 10);
  return 0;
}

qmtool::Register load{{"load",
                       "FILE [--dark FILE] [--flat FILE] [--part N] [--flip-h] [--flip-v] "
                       "[--save OUT.fits] [--display OUT.pgm] [--cfg FILE] [--answers FILE]",
                       RunLoad}};
qmtool::Register wcs{{"wcs", "FILE X Y [--cfg FILE]", RunWcs}};

}  // namespace
