/*
 * Tests how FITS files load into TCCD: the card and keyword helpers, the date, time and angle
 * parsers, the header keywords that set observation time, exposure and centre coordinates, the
 * refusal of damaged files, pixel scaling, part selection with flips, and rotation cards. The
 * loader reads globals such as ExpTimeMode, RADIANS, FocalLength and LastImageTime, so the fixture
 * resets Settings before and after each test. Files are built in memory by the image_files
 * helpers, written into a temporary folder per test and loaded through LoadImage with progress
 * display off, except in the test that records the progress window.
 */
#include "quillmere/core/fits_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include "image_files.h"
#include "quillmere/core/ccd_image.h"
#include "quillmere/core/globals.h"
#include "quillmere/core/headless_ui.h"
#include "quillmere/core/settings.h"
#include "quillmere/core/time_coords.h"

namespace qm {
namespace {

using testing::Card;
using testing::Fits16;
using testing::FitsBytes;
using testing::TempFile;
using testing::WriteBytes;

class FitsReader : public ::testing::Test {
 protected:
  // Settings is global; resetting it on both ends keeps values such as RADIANS or ExpTimeMode from
  // leaking into other tests.
  void SetUp() override { Settings = TSettings{}; }
  void TearDown() override { Settings = TSettings{}; }

  // Loads `bytes` as a file; the messages shown go to `messages`.
  void Load(TCCD& image, const std::string& bytes, LoadImageOptions options = {}) {
    // The path depends only on the test, so each Load in one test overwrites the same file.
    const std::string path = TempFile("image.fits");
    WriteBytes(path, bytes);
    // Every message the loader shows is written to `messages`, which the warning test compares as
    // a whole.
    HeadlessUserInterface ui(messages);
    // Set after the caller's options are copied, so no Load call shows progress.
    options.no_progress = true;
    image.LoadImage(ui, path, options);
  }
  // Returns the exception text. The "(loaded)" result makes EXPECT_EQ show when a damaged file
  // loaded anyway. A failed load must leave the image unloaded with width 0.
  std::string LoadError(const std::string& bytes) {
    TCCD image;
    try {
      Load(image, bytes);
    } catch (const std::exception& e) {
      EXPECT_FALSE(image.Loaded);
      EXPECT_EQ(image.Width, 0);
      return e.what();
    }
    return "(loaded)";
  }
  std::ostringstream messages;
};

// The loading window's caption and its bar's end, as the desktop's interface sees them.
TEST_F(FitsReader, LoadingShowsItsCaptionedProgressWindow) {
  // Records what the loader does with the progress window: the visibility sequence, the last
  // percentage and the caption; Ask answers Cancel.
  struct Recorder : UserInterface {
    void ShowMessage(MessageKind, std::string_view, std::string_view) override {}
    ModalResult Ask(std::string_view, std::string_view, Buttons) override { return ModalResult::Cancel; }
    void SetBusy(bool) override {}
    void ShowProgress(bool visible) override { shown.push_back(visible); }
    void SetProgressPosition(int percent) override { last = percent; }
    void SetProgressCaption(std::string_view text) override { caption = text; }
    std::vector<bool> shown;
    std::string caption;
    int last = -1;
  } ui;
  const std::string path = TempFile("image.fits");
  WriteBytes(path, Fits16(4, 4, [](int, int) { return 7; }, {}));
  TCCD image;
  // Default options leave no_progress false, so the window is used.
  image.LoadImage(ui, path, {});
  EXPECT_EQ(ui.caption, "Loading Image");
  // Shown once, then hidden once at the end.
  EXPECT_EQ(ui.shown, (std::vector<bool>{true, false}));
  EXPECT_EQ(ui.last, 100);
}

TEST_F(FitsReader, CardValue) {
  struct Case {
    const char* card;
    const char* value;
  };
  // Quotes are removed but blanks inside them kept; a logical value stays T; numbers lose a
  // trailing point and gain a leading zero; exponents stay as written; a card with only a comment,
  // a card without '=' in column 9 and a card that ends after '=' all give an empty value.
  const Case cases[] = {
      {"OBJECT  = 'M 31    '           / name", "M 31    "},
      {"SIMPLE  =                    T / yes", "T"},
      {"EXPTIME =                 60.  / trailing point dropped", "60"},
      {"CDELT1  =                  .25", "0.25"},
      {"CDELT2  =                 -.25", "-0.25"},
      {"CRVAL1  =         1.5E+02 / exponent", "1.5E+02"},
      {"FOO     = / comment only", ""},
      {"HISTORY  = 'not a value: no = in column 9'", ""},
      {"SHORT   =", ""},
  };
  // Card pads each text to the 80 columns of a FITS card.
  for (const Case& c : cases) EXPECT_EQ(FITSCardValue(Card(c.card)), c.value) << c.card;
  // ReadWord gives the keyword up to '=' or, for a bare keyword, the whole word.
  EXPECT_EQ(ReadWord("DATE-OBS= '2004'"), "DATE-OBS");
  EXPECT_EQ(ReadWord("END"), "END");
}

TEST_F(FitsReader, DatesTimesAndAngles) {
  struct DateCase {
    const char* text;
    int order, year, month, day;
  };
  // Order 1 reads year-month-day, order 2 day/month/year and order 0 month/day/year. Two-digit
  // years 04, 03 and 99 become 2004, 2003 and 1999, while 45 becomes 1945. Unreadable text gives
  // zeros.
  const DateCase dates[] = {
      {"2004-05-06", 1, 2004, 5, 6}, {"06/05/04", 2, 2004, 5, 6}, {"06/05/45", 2, 1945, 5, 6},
      {"10/23/99", 0, 1999, 10, 23}, {"01/02/03", 0, 2003, 1, 2}, {"garbage", 1, 0, 0, 0},
  };
  for (const DateCase& c : dates) {
    DateParts d = ParseDate(c.text, c.order);
    EXPECT_EQ(d.year, c.year) << c.text;
    EXPECT_EQ(d.month, c.month) << c.text;
    EXPECT_EQ(d.day, c.day) << c.text;
  }
  TimeParts t = ParseTime("01:02:03.5");
  EXPECT_EQ(t.hour, 1);
  EXPECT_EQ(t.minute, 2);
  EXPECT_EQ(t.second, 3);
  EXPECT_FLOAT_EQ(t.fraction, 0.5f);
  // A single decimal number is read as hours: 12.5 becomes 12:30:00.
  t = ParseTime("12.5");  // decimal hours
  EXPECT_EQ(t.hour, 12);
  EXPECT_EQ(t.minute, 30);
  EXPECT_EQ(t.second, 0);

  struct AngleCase {
    const char* text;
    double ra_h, dec_deg;
  };
  // A decimal RA is read as degrees and divided by 15 (187.5 gives 12.5 h). The sign of a
  // declination covers the whole value, so "-00 30 00" gives -0.5, while the RA parser gives 5.5
  // for "-05 30 00". Colons and trailing blanks are accepted.
  const AngleCase angles[] = {
      {"12 30 00", 12.5, 12.5},   {"187.5", 12.5, 187.5},     {"-05 30 00", 5.5, -5.5},
      {"12:30:00  ", 12.5, 12.5}, {"+05 30 00", 5.5, 5.5},    {"-00 30 00", 0.5, -0.5},
      {"12h30m00s", 12.5, 0.0 /* decimal: unreadable */},
  };
  for (const AngleCase& c : angles) {
    EXPECT_NEAR(ParseRA(c.text), c.ra_h, 1e-12) << c.text;
    // Declination is not checked for the h/m/s form; the 0.0 in that row is never used.
    if (std::strchr(c.text, 'h') == nullptr) {
      EXPECT_NEAR(ParseDec(c.text), c.dec_deg, 1e-12) << c.text;
    }
  }
  // With RADIANS set, a decimal RA is read as radians: pi gives 12 h.
  Settings.RADIANS = true;
  EXPECT_NEAR(ParseRA("3.14159265358979"), 12.0, 1e-9);
}

TEST_F(FitsReader, HeaderValuesAndObservationTime) {
  auto flat = [](int, int) { return 1000; };
  struct Case {
    std::vector<std::string> cards;
    LoadImageOptions options;
    uint8_t exp_time_mode;
    double jd, exposure, ra_h, dec_deg;
  };
  // Reference instant 2004-05-06 01:02:03.5 as a Julian date.
  const double t0 = DateTimeToJD(2004, 5, 6, 1, 2, 3, 0.5f);
  LoadImageOptions start;  // header time is the start of the exposure
  LoadImageOptions offset;
  // Expected results per row: with the start reference and 60 s, ObsTime is 30 s after the header
  // time; with the two-hour offset and TIME-OBS it is two hours earlier; the UT card and TIMESYS
  // 'UTC' keep the header time. ExpTimeMode 2 reads 1500 as 1.5 s and mode 0 reads EXPOSURE 1 as
  // 60 s. Missing coordinates stay at -100.
  offset.time_offset_h = 2;
  offset.time_reference = 1;
  const Case cases[] = {
      {{"DATE-OBS= '2004-05-06T01:02:03.5'", "EXPTIME = 60"}, start, 1, t0 + 30 / 86400.0, 60, -100, -100},
      {{"DATE-OBS= '2004-05-06'", "TIME-OBS= '01:02:03.5'", "EXPTIME = 1500"}, offset, 2,
       t0 - 2 / 24.0, 1.5, -100, -100},
      {{"DATE-OBS= '2004/05/06'", "UT      = '01:02:03.5'", "EXPOSURE= 1"}, offset, 0, t0, 60, -100, -100},
      {{"DATE-OBS= '06/05/04'", "TIME-OBS= '01:02:03.5'", "TIMESYS = 'UTC'"}, offset, 1, t0, 0, -100, -100},
      {{"OBJCTRA = '12 30 00'", "OBJCTDEC= '-05 30 00'"}, start, 1, 0, 0, 12.5, -5.5},
      {{"RA      = 187.5", "DEC     = -5.5"}, start, 1, 0, 0, 12.5, -5.5},
  };
  for (const Case& c : cases) {
    Settings.ExpTimeMode = c.exp_time_mode;
    TCCD image;
    Load(image, Fits16(4, 4, flat, c.cards), c.options);
    // A jd of 0 marks a file without a date: floor(t - 0.5) + 0.5 equals t only when t falls on a
    // day boundary.
    if (c.jd != 0) EXPECT_NEAR(image.ObsTime, c.jd, 1e-9) << c.cards[0];
    else EXPECT_EQ(image.ObsTime, std::floor(image.ObsTime - 0.5) + 0.5);  // today at 0 h
    EXPECT_FLOAT_EQ(image.Exposure, float(c.exposure)) << c.cards[0];
    EXPECT_NEAR(image.CenterRA, c.ra_h, 1e-12) << c.cards[0];
    EXPECT_NEAR(image.CenterDec, c.dec_deg, 1e-12) << c.cards[0];
    // A single loaded file always counts as one combined image.
    EXPECT_EQ(image.CombinedCount, 1);
  }
}

TEST_F(FitsReader, WithoutDateTheImageTakesTheLastImageDate) {
  // Without DATE-OBS the date is taken from the global LastImageTime, cut to 0 h (day 4.7 becomes
  // 4.0); the global is reset before the checks run.
  LastImageTime = CalendarToJD(2010, 3, 4.7);
  TCCD image;
  Load(image, Fits16(2, 2, [](int, int) { return 7; }, {"EXPTIME = 60"}));
  LastImageTime = 0;
  EXPECT_EQ(image.ObsTime, CalendarToJD(2010, 3, 4.0));  // neither offset nor exposure applied
  EXPECT_EQ(image.GetImageName(""), "image.fits");
  image.CombinedCount = 3;
  // With three combined images the name gains "+2" (count minus one), and the extension is
  // replaced.
  EXPECT_EQ(image.GetImageName(".png"), "image+2.png");
}

TEST_F(FitsReader, NumbersThatDoNotReadWarnAndGoOn) {
  TCCD image;
  // Numbers that cannot be read give one warning each, in card order, and the image still loads.
  Load(image, Fits16(2, 2, [](int, int) { return 7; }, {"EXPTIME = 'long'", "CRVAL1  = 1.2.3"}));
  EXPECT_TRUE(image.Loaded);
  EXPECT_EQ(messages.str(),
            "Warning: Error reading header field EXPTIME!\nWarning: Error reading header field CRVAL1!\n");
}

TEST_F(FitsReader, DamagedFilesAreRefusedBeforeReading) {
  auto value = [](int, int) { return 1; };
  // A valid 3x2 file, cut short in one of the cases.
  const std::string good = Fits16(3, 2, value);
  struct Case {
    std::string bytes;
    const char* error;
  };
  // Header without END or data; zero width; width 70000; NAXIS2 missing; data far too short for
  // 3000x3000; file cut 11 bytes into its data; SIMPLE false; 64-bit float and integer; BITPIX as
  // a string; one and three axes; plain text, whose error names the file.
  const Case cases[] = {
      {FitsBytes({"SIMPLE  = T", "BITPIX  = 16", "NAXIS   = 2", "NAXIS1  = 3", "NAXIS2  = 2"}, "", false),
       "Unexpected end reading FITS file"},
      {Fits16(0, 2, value), "Invalid size of Image (NAXIS1)"},
      {FitsBytes({"SIMPLE  = T", "BITPIX  = 16", "NAXIS   = 2", "NAXIS1  = 70000", "NAXIS2  = 1"}, ""),
       "Invalid size of Image (NAXIS1)"},
      {FitsBytes({"SIMPLE  = T", "BITPIX  = 16", "NAXIS   = 2", "NAXIS1  = 3"}, std::string(12, 'x')),
       "Invalid size of Image (NAXIS2)"},
      {FitsBytes({"SIMPLE  = T", "BITPIX  = 16", "NAXIS   = 2", "NAXIS1  = 3000", "NAXIS2  = 3000"}, "abc"),
       "Unexpected end reading FITS file"},
      {good.substr(0, 2880 + 11), "Unexpected end reading FITS file"},
      {FitsBytes({"SIMPLE  = F"}, ""), "No simple FITS file"},
      {FitsBytes({"SIMPLE  = T", "BITPIX  = -64"}, ""), "Can not read 64 bit Float FITS file"},
      {FitsBytes({"SIMPLE  = T", "BITPIX  = 64"}, ""), "Can not read 64 bit Integer FITS file"},
      {FitsBytes({"SIMPLE  = T", "BITPIX  = 'x'"}, ""), "Error reading header field BITPIX"},
      {FitsBytes({"SIMPLE  = T", "BITPIX  = 16", "NAXIS   = 1"}, ""), "Can not read 1 dimensional FITS file"},
      {FitsBytes({"SIMPLE  = T", "BITPIX  = 16", "NAXIS   = 3", "NAXIS1  = 1", "NAXIS2  = 1", "NAXIS3  = 3"}, ""),
       "Can not read 3 dimensional FITS file"},
      {"Just some text\n", "'image.fits': Unknown File Type"},
  };
  for (const Case& c : cases) EXPECT_EQ(LoadError(c.bytes), c.error) << c.error;
}

TEST_F(FitsReader, ScalingRoundsHalvesToEvenClampsAndBlanks) {
  // Writes each float's IEEE bits big-endian, most significant byte first, as FITS needs.
  auto raw_float = [](std::initializer_list<float> values) {
    std::string s;
    for (float f : values) {
      uint32_t bits;
      std::memcpy(&bits, &f, 4);
      for (int shift = 24; shift >= 0; shift -= 8) s += char((bits >> shift) & 0xFF);
    }
    return s;
  };
  const std::vector<std::string> f32 = {"SIMPLE  = T", "BITPIX  = -32", "NAXIS   = 2", "NAXIS1  = 8",
                                        "NAXIS2  = 1"};
  TCCD image;
  // 65535.5 gives 65535 and -0.4 gives 0; halves go to the even neighbour (2.5 gives 2, 3.5 gives
  // 4); NaN and both infinities give 0.
  Load(image, FitsBytes(f32, raw_float({65535.5f, -0.4f, 2.5f, 3.5f, NAN, INFINITY, -INFINITY, 7.0f})));
  const uint16_t want_float[] = {65535, 0, 2, 4, 0, 0, 0, 7};
  for (int x = 0; x < 8; ++x) EXPECT_EQ(image.GetPixel(x, 0), want_float[x]) << x;

  // 16-bit without BZERO: negative values are missing; BLANK = 0 means no blank value.
  const std::vector<std::string> i16 = {"SIMPLE  = T", "BITPIX  = 16", "NAXIS   = 2", "NAXIS1  = 4",
                                        "NAXIS2  = 1", "BLANK   = 0"};
  TCCD plain;
  // Without BZERO, -5 cannot be shown and gives 0.
  Load(plain, FitsBytes(i16, testing::BigEndian16({-5, 0, 5, 32767})));
  const uint16_t want_plain[] = {0, 0, 5, 32767};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(plain.GetPixel(x, 0), want_plain[x]) << x;

  std::vector<std::string> blank = i16;
  blank.back() = "BLANK   = 5";
  blank.push_back("BSCALE  = 2.5");
  blank.push_back("BZERO   = 1");
  TCCD scaled;
  Load(scaled, FitsBytes(blank, testing::BigEndian16({1, 5, 2, 30000})));
  // Each value is stored*2.5 + 1: 1 gives 3.5, rounded to 4; 5 is the BLANK value and gives 0; 2
  // gives 6; 30000 gives 75001, clamped to 65535.
  const uint16_t want_scaled[] = {4 /* 3.5 */, 0, 6, 65535};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(scaled.GetPixel(x, 0), want_scaled[x]) << x;
}

TEST_F(FitsReader, PartsKeepTheirRowsAndColumns) {
  // Each value tells the column and the row modulo 60; its largest value, 1 + 999 + 59000 = 60000,
  // fits in 16 bits.
  auto code = [](int x, int y) { return 1 + x + 1000 * (y % 60); };
  const std::string bytes = Fits16(1000, 800, code, {"CTYPE1  = 'RA---TAN'", "CTYPE2  = 'DEC--TAN'",
                                                     "CRVAL1  = 10", "CRVAL2  = 20", "CDELT1  = -0.001",
                                                     "CDELT2  = 0.001"});
  struct Case {
    uint8_t part;
    bool flip_h, flip_v;
    uint8_t stored;
    int x0, y0, width, height;
  };
  // Regions are in file coordinates. Under flips the mirrored region is loaded and Part records
  // its number: part 1 with a vertical flip is stored as 2, part 5 as 6 with a horizontal flip and
  // as 8 with both.
  const Case cases[] = {
      {0, false, false, 0, 0, 0, 1000, 800},   {9, false, false, 9, 220, 170, 561, 461},
      {1, false, false, 1, 0, 0, 1000, 431},   {8, false, false, 8, 470, 370, 530, 430},
      {1, false, true, 2, 0, 370, 1000, 430},  {5, true, false, 6, 470, 0, 530, 431},
      {5, true, true, 8, 470, 370, 530, 430},
  };
  for (const Case& c : cases) {
    TCCD image;
    LoadImageOptions options;
    options.part = c.part;
    options.flip_horizontal = c.flip_h;
    options.flip_vertical = c.flip_v;
    Load(image, bytes, options);
    EXPECT_EQ(image.Part, c.stored);
    ASSERT_EQ(image.Width, c.width) << int(c.part);
    ASSERT_EQ(image.Height, c.height) << int(c.part);
    // The corner that shows top left after the flips.
    const int fx = c.flip_h ? c.x0 + c.width - 1 : c.x0, fy = c.flip_v ? c.y0 + c.height - 1 : c.y0;
    EXPECT_EQ(image.GetPixel(0, 0), code(fx, fy)) << int(c.part);
    // World coordinates are kept only for the whole image.
    EXPECT_EQ(image.HasWCS(), c.part == 0) << int(c.part);
  }
}

TEST_F(FitsReader, PartMovesAKnownCentre) {
  // Focal length and pixel size set the field size, which the expected centre uses.
  Settings.FocalLength = 1000;
  auto value = [](int, int) { return 5; };
  TCCD image;
  LoadImageOptions options;
  options.pixel_width_mm = options.pixel_height_mm = 0.01f;
  options.part = 5;  // first rows, first columns
  Load(image, Fits16(200, 100, value, {"OBJCTRA = '23 59 59'", "OBJCTDEC= '+10 00 00'"}), options);
  const double field_w_h = 206243.86 * 0.01f * 200 / 1000 / 3600 / 15;
  const double field_h_deg = 206243.86 * 0.01f * 100 / 1000 / 3600;
  // Part 5 moves the centre by a quarter of the field in each axis; the RA passes 24 h and wraps,
  // hence the -24.
  EXPECT_NEAR(image.CenterRA, 23 + 59 / 60.0 + 59 / 3600.0 + field_w_h / 4 - 24, 1e-9);
  EXPECT_NEAR(image.CenterDec, 10 + field_h_deg / 4, 1e-9);
}

TEST_F(FitsReader, OnlyCrota2GivesTheFullRotation) {
  auto value = [](int, int) { return 5; };
  const std::vector<std::string> wcs = {"CTYPE1  = 'RA---TAN'", "CTYPE2  = 'DEC--TAN'", "CRVAL1  = 10",
                                        "CRVAL2  = 20", "CDELT1  = -0.001", "CDELT2  = 0.001"};
  struct Case {
    std::vector<std::string> rotation;
    double crota1, crota2;
  };
  // A single CROTA1 or CROTA2 sets both angles; when both are present each keeps its own value;
  // with neither, both are 0.
  const Case cases[] = {{{"CROTA2  = 30"}, 30, 30}, {{"CROTA1  = 12"}, 12, 12},
                        {{"CROTA1  = 10", "CROTA2  = 30"}, 10, 30}, {{}, 0, 0}};
  for (const Case& c : cases) {
    std::vector<std::string> cards = wcs;
    cards.insert(cards.end(), c.rotation.begin(), c.rotation.end());
    TCCD image;
    Load(image, Fits16(4, 4, value, cards));
    EXPECT_EQ(image.WCS.CROTA1, c.crota1);
    EXPECT_EQ(image.WCS.CROTA2, c.crota2);
  }
}

TEST_F(FitsReader, HeaderWithLineEndsStillTakesEightyBytesACard) {
  // Cards of 78 characters and CR LF: every card still spans 80 bytes of the file.
  std::string header;
  // Each card is padded to 78 characters and ends in CR LF, filling 80 bytes; with BZERO 32768 the
  // stored -32765 reads back as 3.
  for (std::string c : {"SIMPLE  = T", "BITPIX  = 16", "NAXIS   = 2", "NAXIS1  = 2", "NAXIS2  = 1",
                        "BZERO   = 32768", "END"}) {
    c.resize(78, ' ');
    header += c + "\r\n";
  }
  header.resize(2880, ' ');
  TCCD image;
  Load(image, header + testing::BigEndian16({-32768 + 3, -32768 + 4}));
  EXPECT_EQ(image.GetPixel(0, 0), 3);
  EXPECT_EQ(image.GetPixel(1, 0), 4);
  // The END card is kept as the last header line.
  EXPECT_EQ(ReadWord(image.GetHeaderLines().back()), "END");
}

}  // namespace
}  // namespace qm
