/*
 * Tests FITS output: the card formatting helpers, the ISO date-time formatter, and TCCD::SaveFITS
 * on images loaded from generated files. Saved files are checked byte by byte for block padding
 * and the 16-bit offset encoding, card by card for which source keywords are dropped, kept once or
 * replaced, and by loading them back to compare pixels, times and world coordinates. The flip test
 * and a write into a read-only folder check the in-memory image and its file name after the save.
 * The fixture resets the global Settings around each test and sends messages to a string stream.
 */
#include "quillmere/core/fits_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "common/atomic_file.h"
#include "image_files.h"
#include "quillmere/core/ccd_image.h"
#include "quillmere/core/fits_reader.h"
#include "quillmere/core/headless_ui.h"
#include "quillmere/core/settings.h"
#include "quillmere/core/text_format.h"
#include "quillmere/core/time_coords.h"

namespace qm {
namespace {

using testing::Fits16;
using testing::TempFile;
using testing::WriteBytes;

TEST(FitsCards, Layout) {
  struct Case {
    std::string card, text;
  };
  // Logical and integer values are right-aligned to column 30. Precision 0 gives a signed exponent
  // with 13 decimals, precision 2 a fixed two-decimal value. Strings are quoted and padded,
  // upper-cased when the flag is true, with quotes doubled and bytes such as a tab or a non-ASCII
  // letter replaced by '?'.
  const Case cases[] = {
      {FITSLogicalCard("SIMPLE", true, "yes"), "SIMPLE  =                    T / yes"},
      {FITSIntegerCard("NAXIS1", 1024, ""), "NAXIS1  =                 1024"},
      {FITSFloatCard("BZERO", 0, "Offset", 32768), "BZERO   = +3.2768000000000E+04 / Offset"},
      {FITSFloatCard("CDELT1", 0, "", -2.5e-4), "CDELT1  = -2.5000000000000E-04"},
      {FITSFloatCard("EXPTIME", 2, "s", 60), "EXPTIME =                60.00 / s"},
      {FITSStringCard("CTYPE1", "ra---tan", true, "Coordinate type"),
       "CTYPE1  = 'RA---TAN'           / Coordinate type"},
      {FITSStringCard("OBSERVER", "O'Brien", false, ""), "OBSERVER= 'O''Brien'"},
      {FITSStringCard("FILE", "caf\xE9\tx", false, ""), "FILE    = 'caf??x'"},
      {FITSCommentCard("HISTORY", "text"), "HISTORY  text"},
      {FITSCommentCard("END", ""), "END"},
  };
  for (const Case& c : cases) {
    // Every card is exactly 80 characters.
    EXPECT_EQ(c.card.size(), 80u);
    EXPECT_EQ(TrimRightBlanks(c.card), c.text);
  }
  // A long value is cut inside its quotes, never between the two halves of a doubled quote.
  const std::string long_card = FITSStringCard("DARK-IMG", std::string(67, 'a') + "'b", false, "");
  EXPECT_EQ(TrimRightBlanks(long_card), "DARK-IMG= '" + std::string(67, 'a') + "'");
  EXPECT_EQ(FITSCardValue(long_card), std::string(67, 'a'));
  // With 66 a's the doubled quote and the closing quote just fill the 80 columns.
  const std::string quote_at_end = FITSStringCard("X", std::string(66, 'a') + "'b", false, "");
  EXPECT_EQ(quote_at_end, "X       = '" + std::string(66, 'a') + "'''");
}

TEST(FitsCards, DateTimeRoundsTheInstantFirst) {
  // 0 h of 2004-12-31 as a Julian date.
  const double midnight = CalendarToJD(2004, 12, 31.0);
  struct Case {
    double seconds;
    float precision;
    const char* text;
  };
  // The seconds are rounded to the precision before being split, so carries spread upward: 3659.7
  // gives 01:01:00, and 86399.6 rolls over into the next day and year. Precision 0.1 or 0.5 gives
  // one decimal, 0.01 gives two.
  const Case cases[] = {
      {3723.4, 1.0f, "2004-12-31T01:02:03"},        {3723.5, 1.0f, "2004-12-31T01:02:04"},
      {3723.46, 0.1f, "2004-12-31T01:02:03.5"},     {3723.456, 0.01f, "2004-12-31T01:02:03.46"},
      {3723.6, 0.5f, "2004-12-31T01:02:03.6"},      {3659.7, 1.0f, "2004-12-31T01:01:00"},
      {86399.6, 1.0f, "2005-01-01T00:00:00"},       {86399.996, 0.01f, "2005-01-01T00:00:00.00"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatFITSDateTime(midnight + c.seconds / 86400, c.precision), c.text) << c.seconds;
}

class FitsWriter : public ::testing::Test {
 protected:
  void SetUp() override { Settings = TSettings{}; }
  void TearDown() override { Settings = TSettings{}; }

  // By default loads with the options taken from the current Settings.
  TCCD Load(const std::string& path, LoadImageOptions options = LoadImageOptions::FromSettings()) {
    options.no_progress = true;
    TCCD image;
    image.LoadImage(ui, path, options);
    return image;
  }
  // Keywords of all cards in file order, duplicates included, so tests can count them.
  std::vector<std::string> Keys(const std::string& path) {
    std::vector<std::string> keys;
    for (const std::string& card : ReadFITSHeaderCards(path)) keys.push_back(ReadWord(card));
    return keys;
  }
  std::ostringstream messages;
  // Declared after `messages`, so the stream exists when ui is built.
  HeadlessUserInterface ui{messages};
};

TEST_F(FitsWriter, PixelsAndBlocks) {
  const std::string source = TempFile("one.fits"), out = TempFile("out.fits");
  // 11 cards of the writer, HISTORY, 23 or 24 copied comments, END.
  for (int comments : {23, 24}) {
    std::vector<std::string> extra(size_t(comments), "COMMENT filler");
    WriteBytes(source, Fits16(1, 1, [](int, int) { return 0; }, extra));
    TCCD image = Load(source);
    ASSERT_TRUE(image.SaveFITS(ui, out, false, false));
    // 23 comments make 36 cards, exactly one 2880-byte header block, plus one data block; 24
    // comments need a second header block.
    EXPECT_EQ(std::filesystem::file_size(out), comments == 23 ? 5760u : 8640u);
    const std::string bytes = sky::ReadWholeFile(out);
    // The last block is the data; pixel 0 is stored as 0x8000 because of the 32768 offset, and the
    // rest of the block is zero padding.
    const size_t data = bytes.size() - 2880;
    EXPECT_EQ(bytes.substr(data, 2), std::string("\x80\x00", 2));
    EXPECT_EQ(bytes.substr(data + 2), std::string(2878, '\0'));
    // The header block ends in blank padding.
    EXPECT_EQ(bytes.substr(data - 1, 1), " ");
  }
  WriteBytes(source, Fits16(3, 1, [](int x, int) { return x == 0 ? 0 : x == 1 ? 65535 : 32768; }));
  TCCD image = Load(source);
  ASSERT_TRUE(image.SaveFITS(ui, out, false, false));
  // 0, 65535 and 32768 are stored as 0x8000, 0x7FFF and 0x0000.
  EXPECT_EQ(sky::ReadWholeFile(out).substr(2880 * 1, 6), std::string("\x80\x00\x7F\xFF\x00\x00", 6));
}

TEST_F(FitsWriter, CopiesForeignCardsAndReplacesOwnedOnes) {
  const std::string source = TempFile("src.fits"), out = TempFile("out.fits");
  // With a 10 s exposure, the start time 01:02:03 is written as 01:02:13.
  Settings.TimeMode = 2;  // written as the end of the exposure
  WriteBytes(source, Fits16(4, 3, [](int x, int y) { return 100 * y + x + 1; },
                            {"DATE-OBS= '2004-05-06T01:02:03'", "FILTER  = 'R'", "DATAMIN = 0",
                             "CTYPE1  = 'RA---TAN'", "CTYPE2  = 'DEC--TAN'", "CRVAL1  = 10",
                             "CRVAL2  = 20", "CRPIX1  = 2", "CRPIX2  = 2", "CDELT1  = -0.001",
                             "CDELT2  = 0.001", "CD1_1   = -0.001", "PC1_2   = 0", "PV2_1   = 0",
                             "A_ORDER = 2", "A_0_2   = 1E-6", "WCSAXES = 2", "EXPTIME = 10"}));
  LoadImageOptions from_start = LoadImageOptions::FromSettings();
  // Reads the header time as the start of the exposure.
  from_start.time_reference = 0;
  TCCD image = Load(source, from_start);
  ASSERT_TRUE(image.SaveFITS(ui, out, false, false));
  const std::vector<std::string> keys = Keys(out);
  // Statistics, CD, PC, PV and A_ distortion cards and WCSAXES are not written; FILTER and the
  // replaced cards appear exactly once.
  for (const char* gone : {"DATAMIN", "CD1_1", "PC1_2", "PV2_1", "A_ORDER", "A_0_2", "WCSAXES"})
    EXPECT_EQ(std::count(keys.begin(), keys.end(), gone), 0) << gone;
  for (const char* once : {"FILTER", "DATE-OBS", "CTYPE1", "CRVAL2", "EXPTIME", "HISTORY", "END"})
    EXPECT_EQ(std::count(keys.begin(), keys.end(), once), 1) << once;
  for (const std::string& card : ReadFITSHeaderCards(out))
    if (ReadWord(card) == "DATE-OBS") {
      EXPECT_EQ(FITSCardValue(card), "2004-05-06T01:02:13");
    }

  // The saved file loads back to the same pixels, times and coordinates.
  TCCD again = Load(out);
  // Set to the writer's equinox, so that the round trip compares equal.
  image.WCS.EQUINOX = 2000;  // the writer's equinox
  EXPECT_EQ(again.WCS, image.WCS);
  EXPECT_NEAR(again.ObsTime, image.ObsTime, 1e-9);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(again.GetPixel(x, y), image.GetPixel(x, y));
  // After a successful save, FileName is the absolute, normalized output path.
  EXPECT_EQ(image.FileName, std::filesystem::absolute(out).lexically_normal().string());
}

TEST_F(FitsWriter, APartKeepsNoWholeImageCoordinates) {
  const std::string source = TempFile("src.fits"), out = TempFile("part.fits");
  WriteBytes(source, Fits16(100, 100, [](int x, int) { return x + 1; },
                            {"CTYPE1  = 'RA---TAN'", "CTYPE2  = 'DEC--TAN'", "CRVAL1  = 10",
                             "CRVAL2  = 20", "CRPIX1  = 50", "CRPIX2  = 50", "CD1_1   = -0.001",
                             "CD2_2   = 0.001"}));
  LoadImageOptions options = LoadImageOptions::FromSettings();
  // Part 1 is not the whole image, so no world-coordinate card may be written.
  options.part = 1;
  TCCD image = Load(source, options);
  ASSERT_TRUE(image.SaveFITS(ui, out, false, false));
  const std::vector<std::string> keys = Keys(out);
  for (const char* gone : {"CTYPE1", "CRVAL1", "CRPIX2", "CD1_1", "CD2_2"})
    EXPECT_EQ(std::count(keys.begin(), keys.end(), gone), 0) << gone;
}

TEST_F(FitsWriter, FlipsAreUndoneForTheFileAndRestoredAfterwards) {
  const std::string source = TempFile("src.fits"), out = TempFile("out.fits");
  auto value = [](int x, int y) { return 10 * y + x + 1; };
  WriteBytes(source, Fits16(3, 2, value, {"EXPTIME = 0"}));
  LoadImageOptions flips = LoadImageOptions::FromSettings();
  flips.flip_horizontal = flips.flip_vertical = true;
  TCCD image = Load(source, flips);
  EXPECT_EQ(image.GetPixel(0, 0), value(2, 1));
  // Both flips are undone in the file, while the image in memory stays flipped.
  ASSERT_TRUE(image.SaveFITS(ui, out, true, true));
  EXPECT_EQ(image.GetPixel(0, 0), value(2, 1));
  TCCD plain = Load(out);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(plain.GetPixel(x, y), value(x, y));
  for (const std::string& card : ReadFITSHeaderCards(out))
    if (ReadWord(card) == "DATE-OBS") {
      // With default Settings the written time is marked as the middle of the exposure.
      EXPECT_NE(card.find("/ Middle of exposure"), std::string::npos);
    }

  // A folder that cannot be written: a message, no file, the record and its flips unchanged.
  const std::string locked = TempFile("locked");
  std::filesystem::create_directories(locked);
  // Mode 0500 removes the owner's write permission.
  chmod(locked.c_str(), 0500);
  const std::string before = image.FileName;
  if (access(locked.c_str(), W_OK) != 0) {  // root writes anywhere
    EXPECT_FALSE(image.SaveFITS(ui, locked + "/x.fits", true, true));
    // The message gives the error number 13 and the file's base name.
    EXPECT_NE(messages.str().find("Error: I/O-Error 13 writing x.fits"), std::string::npos);
    EXPECT_EQ(image.FileName, before);
    EXPECT_EQ(image.GetPixel(0, 0), value(2, 1));
    EXPECT_TRUE(std::filesystem::is_empty(locked));
  }
  // Restores write permission so the folder can be reused or removed.
  chmod(locked.c_str(), 0700);
}

TEST_F(FitsWriter, SbigSourceKeepsItsHeaderAsComments) {
  const std::string source = TempFile("src.st7"), out = TempFile("out.fits");
  // SBIG header lines end in LF CR and are padded with zeros to 2048 bytes, followed by two
  // little-endian 16-bit pixels, 1 and 2.
  std::string header = "ST-7 Image\n\rFile_version = 3\n\rData_version = 1\n\rExposure = 150\n\r"
                       "Width = 2\n\rHeight = 1\n\rEnd\n\r";
  header.resize(2048, '\0');
  WriteBytes(source, header + std::string("\x01\x00\x02\x00", 4));
  TCCD image = Load(source);
  ASSERT_TRUE(image.SaveFITS(ui, out, false, false));
  const std::vector<std::string> cards = ReadFITSHeaderCards(out);
  auto has = [&](const std::string& text) {
    return std::find(cards.begin(), cards.end(), testing::Card(text)) != cards.end();
  };
  // Each original header line is copied as a card with eight leading blanks under a COMMENT
  // heading; the End line is not copied.
  EXPECT_TRUE(has("COMMENT  Original SBIG Header:"));
  EXPECT_TRUE(has("        ST-7 Image"));
  EXPECT_TRUE(has("        Exposure = 150"));
  EXPECT_FALSE(has("        End"));
}

}  // namespace
}  // namespace qm
