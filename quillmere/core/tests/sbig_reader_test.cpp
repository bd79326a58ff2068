// SBIG files built from the camera format's description: a 2048-byte text header, then plain
// 16-bit little-endian rows or compressed rows.
#include <gtest/gtest.h>

#include <sstream>

#include "image_files.h"
#include "quillmere/core/ccd_image.h"
#include "quillmere/core/headless_ui.h"
#include "quillmere/core/time_coords.h"

namespace qm {
namespace {

using testing::TempFile;
using testing::WriteBytes;

// Each line ends in a newline then a carriage return, and an End line closes the text. Zero
// padding to exactly 2048 bytes puts the pixel data straight after the header.
std::string Header(const std::string& first_line, const std::string& lines) {
  std::string h = first_line + "\n\r" + lines + "End\n\r";
  h.resize(2048, '\0');
  return h;
}

// Low byte first, keeping only the low 16 bits of each value: 4660 becomes the bytes 0x34, 0x12.
std::string Le16(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += char(v & 0xFF), s += char((v >> 8) & 0xFF);
  return s;
}

class SbigReader : public ::testing::Test {
 protected:
  // Writes the bytes to a temporary file and loads it, taking answers from the script. Whatever
  // the loader reports goes to `messages`, which the fixture keeps across loads.
  TCCD Load(const std::string& bytes, const std::string& answers = "") {
    const std::string path = TempFile("image.st7");
    WriteBytes(path, bytes);
    HeadlessUserInterface ui(messages, AnswerScript::FromText(answers));
    LoadImageOptions options;
    options.no_progress = true;
    options.time_reference = 1;
    TCCD image;
    image.LoadImage(ui, path, options);
    return image;
  }
  // Returns the error text, or "(loaded)" when loading succeeds, so each case compares a single
  // string.
  std::string LoadError(const std::string& bytes, const std::string& answers = "") {
    try {
      Load(bytes, answers);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(loaded)";
  }
  std::ostringstream messages;
};

TEST_F(SbigReader, PlainFile) {
  TCCD image = Load(Header("ST-7 Image", "File_version = 3\n\rData_version = 1\n\rExposure = 150\n\r"
                                         "Width = 3\n\rHeight = 2\n\rHistory = RF\n\r"
                                         "Date = 10/23/99\n\rTime = 01:02:03.25\n\r") +
                    Le16({1, 2, 3, 65535, 0, 4660}));
  EXPECT_EQ(image.FileType, kFileSbig);
  ASSERT_EQ(image.Width, 3);
  ASSERT_EQ(image.Height, 2);
  const uint16_t want[] = {1, 2, 3, 65535, 0, 4660};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(image.GetPixel(i % 3, i / 3), want[i]) << i;
  // Exposure 150 in the header becomes 1.5. History RF sets both the dark and the flat flag, while
  // D in the compressed test sets the dark flag alone.
  EXPECT_FLOAT_EQ(image.Exposure, 1.5f);
  EXPECT_TRUE(image.DarkSubtracted);
  EXPECT_TRUE(image.FlatApplied);
  // The two-digit year 99 is read as 1999, and the time keeps its quarter second.
  EXPECT_NEAR(image.ObsTime, DateTimeToJD(1999, 10, 23, 1, 2, 3, 0.25f), 1e-9);
}

TEST_F(SbigReader, CompressedRows) {
  // Row 0: first pixel 1000, deltas +5, -5, then an absolute 0x1234.
  // Row 1: length 2 x width, read as plain words.
  // Row 2: a delta that wraps below 0.
  const std::string rows = Le16({2 + 5}) + Le16({1000}) + std::string("\x05\xFB\x80\x34\x12", 5) +
                           Le16({8}) + Le16({7, 8, 9, 10}) +
                           Le16({2 + 3}) + Le16({1}) + std::string("\xFE\x01\x00", 3);
  // Each compressed row starts with a byte count. A count of 2 times the width holds plain words.
  // Otherwise a 16-bit first pixel follows, then each byte is a signed delta, with 0x80 bringing
  // in a 16-bit absolute value.
  TCCD image = Load(Header("ST-7 Compressed Image", "Width = 4\n\rHeight = 3\n\rHistory = D\n\r") + rows);
  EXPECT_EQ(image.FileType, kFileSbigCompressed);
  // Row 2 wraps: 1 - 2 gives 65535, then +1 gives 0, and a zero delta keeps 0.
  const uint16_t want[3][4] = {{1000, 1005, 1000, 4660}, {7, 8, 9, 10}, {1, 65535, 0, 0}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(image.GetPixel(x, y), want[y][x]) << x << "," << y;
  EXPECT_TRUE(image.DarkSubtracted);
  EXPECT_FALSE(image.FlatApplied);
}

TEST_F(SbigReader, VersionsAndDamage) {
  const std::string size = "Width = 2\n\rHeight = 1\n\r";
  const std::string pixels = Le16({1, 2});
  struct Case {
    std::string bytes, answers, result;
  };
  // A File_version of 4 or a Data_version of 2 raises a question, and with no scripted answer it
  // counts as no. 60000 by 60000 passes the size checks, so only the missing pixels make it fail.
  const Case cases[] = {
      {Header("ST-7 Image", "File_version = 5\n\r" + size) + pixels, "", "Can not handle SBIG RGB images"},
      {Header("ST-7 Image", "Data_version = 3\n\r" + size) + pixels, "", "Can not handle SBIG RGB images"},
      {Header("ST-7 Image", "File_version = 4\n\r" + size) + pixels, "", "Loading cancelled by User"},
      {Header("ST-7 Image", "File_version = 4\n\r" + size) + pixels, "question yes", "(loaded)"},
      {Header("ST-7 Image", "Data_version = 2\n\r" + size) + pixels, "question no", "Loading cancelled by User"},
      {Header("ST-7 Image", "Width = x\n\r"), "", "Error reading header field \"Width\""},
      {Header("ST-7 Image", "Width = 0\n\rHeight = 1\n\r"), "", "Invalid size of Image (Width)"},
      {Header("ST-7 Image", "Width = 2\n\rHeight = 70000\n\r"), "", "Invalid size of Image (Height)"},
      {Header("ST-7 Image", size) + Le16({1}), "", "Unexpected end reading SBIG file"},
      {std::string("ST-7 Image\n\rWidth = 2\n\r").append(3000, ' '), "", "Unexpected end reading SBIG file"},
      {Header("ST-7 Image", "Width = 60000\n\rHeight = 60000\n\r") + pixels, "", "Unexpected end reading SBIG file"},
      // Compressed: a row longer than the row buffer, shorter than 2 bytes, deltas that run out,
      // an absolute value cut short, a file that ends early.
      {Header("ST-7 Compressed Image", size) + Le16({6, 1, 2}), "", "Error reading SBIG file"},
      {Header("ST-7 Compressed Image", size) + Le16({1}) + "xx", "", "Error reading SBIG file"},
      {Header("ST-7 Compressed Image", "Width = 3\n\rHeight = 1\n\r") + Le16({3, 1}) + "\x01\x01", "",
       "Error reading SBIG file"},
      {Header("ST-7 Compressed Image", size) + Le16({5, 1}) + "\x80\x01\x00", "", "Error reading SBIG file"},
      {Header("ST-7 Compressed Image", "Width = 200\n\rHeight = 200\n\r") + Le16({2}), "", "Error reading SBIG file"},
  };
  for (const Case& c : cases) EXPECT_EQ(LoadError(c.bytes, c.answers), c.result) << c.result;
}

TEST(FileType, FirstLineDecides) {
  struct Case {
    const char* first_line;
    uint8_t type;
  };
  // SIMPLE anywhere on the first line makes the file FITS, even after an SBIG name; on a later
  // line it counts for nothing.
  const Case cases[] = {{"SIMPLE  =                    T", kFileFits},
                        {"ST-7 Compressed Image SIMPLE", kFileFits},
                        {"ST-8 Image", kFileSbig},
                        {"SBIG Compressed Image", kFileSbigCompressed},
                        {"PixCel255 Image", kFileSbig},
                        {"Hello\nSIMPLE", kFileNone},
                        {"", kFileNone}};
  for (const Case& c : cases) {
    const std::string path = TempFile("t.bin");
    WriteBytes(path, c.first_line);
    EXPECT_EQ(DetectFileType(path), c.type) << c.first_line;
  }
  // A missing file gives kFileNone rather than an exception.
  EXPECT_EQ(DetectFileType(TempFile("missing")), kFileNone);
}

}  // namespace
}  // namespace qm
