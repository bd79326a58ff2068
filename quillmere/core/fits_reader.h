#pragma once
// Text routines of the FITS header reader, shared with the SBIG reader, the header listing and
// the FITS writer.
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// Stored values to pixels: value x BSCALE + BZERO; BLANK (0: none) marks missing values.
struct FitsScaling {
  double blank = 0, zero = 0, scale = 1;
};

// The data of a FITS file whose header has been read: the rows of the kept part of the image,
// converted to 16-bit pixels on request. Any number of threads may read at once.
class FitsPixelRows {
 public:
  // The kept part is `width` x `height` pixels from column x0, row y0 of the file's
  // file_width x file_height. Throws "Unexpected end reading FITS file" when the file is
  // shorter than that, before anything is read.
  FitsPixelRows(const std::string& path, uint64_t data_offset, int bitpix,
                const FitsScaling& scaling, int file_width, int file_height, int x0, int y0,
                int width, int height);
  ~FitsPixelRows();
  FitsPixelRows(const FitsPixelRows&) = delete;
  FitsPixelRows& operator=(const FitsPixelRows&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }
  // Converts rows y0..y1-1 of the part (counted from its bottom when `upside_down`) into
  // `pixels`, row after row of Width() pixels. `scratch` holds the stored bytes in between.
  void Read(int y0, int y1, bool upside_down, uint16_t* pixels,
            std::vector<uint8_t>& scratch) const;

 private:
  int fd_ = -1;
  uint64_t data_offset_, row_bytes_;
  int bitpix_;
  FitsScaling scaling_;
  int x0_, y0_, width_, height_;
};

// The next card: the next 80 bytes with carriage returns and line feeds dropped (a header with
// line ends still takes 80 bytes a card). False at end of file with nothing read.
bool ReadFITSCard(std::istream& in, std::string& card);
// The cards of a FITS file's header as stored, up to and with END, or up to the end of the file.
// Throws std::runtime_error when the file cannot be opened.
std::vector<std::string> ReadFITSHeaderCards(const std::string& file_name);

// The keyword: characters up to the first blank, CR, LF, NUL or "=".
std::string ReadWord(std::string_view card);
// The value of a "KEYWORD = value" card: a quoted string's text, "T"/"F", the run of number
// characters, or "" (no "=" in column 9, or only a comment).
std::string FITSCardValue(std::string_view card);

// A decimal number as the header reader accepts it ("+" allowed, exponent allowed).
std::optional<double> HeaderNumber(std::string_view text);
std::optional<long long> HeaderInteger(std::string_view text);

struct DateParts {
  int year = 0, month = 0, day = 0;  // all 0 when the text is no date
};
// Up to three runs of digits: order 0 month, day, year; 1 year, month, day; 2 day, month, year.
// Two-digit years: below 30 in 2000.., else 1900...
DateParts ParseDate(std::string_view text, int order);

struct TimeParts {
  int hour = 0, minute = 0, second = 0;
  float fraction = 0;  // of a second
};
// "hh:mm:ss.s", "hh mm ss", "12h30m" or decimal hours; all 0 when unreadable.
TimeParts ParseTime(std::string_view text);
// Header right ascension [hours]: sexagesimal hours, or decimal degrees (radians under the
// setting RADIANS). Header declination [deg] likewise. 0 when unreadable.
double ParseRA(std::string_view text);
double ParseDec(std::string_view text);

}  // namespace qm
