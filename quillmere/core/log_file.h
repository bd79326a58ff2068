#pragma once
// The program log "Quillmere.log" in the output folder: only ever appended to, flushed after
// every line, so it is complete after each write. Block writers that need the plate, the object
// lists or the catalogues are added beside these with the code they describe.
#include <cstdio>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

class TCCD;
class TObj;
class TObjList;
struct PlateModels;
struct PlateCentre;

class TLogFile {
 public:
  TLogFile();  // path from the OutDir setting
  ~TLogFile();
  TLogFile(const TLogFile&) = delete;
  TLogFile& operator=(const TLogFile&) = delete;

  void UpdateFileName();  // OutDir + "Quillmere.log"
  const std::string& GetFileName() const { return path_; }
  // Opens for appending (creating the file when needed). Throws std::runtime_error.
  void Open();
  void Close();
  bool IsOpen() const { return file_ != nullptr; }

  // One line; with `indent`, 11 blanks in front and after every inner carriage return.
  void Write(std::string_view text, bool indent);
  // "hh:mm:ss - text", local time.
  void WriteTimed(std::string_view text);
  // Indented "Time Stamp: yyyy mm dd, h:mm:ss UT".
  void WriteTimeStamp(double jd_ut);
  // The nine indented lines of the detection, matching and camera settings.
  void WriteSettings();
  // "Image i: file" and its time stamp for each image.
  void WriteImageHeader(const std::vector<const TCCD*>& images);
  // The catalogue access: name, records read, field [arcmin] and centre [h, deg].
  void WriteCatalogInfo(uint8_t catalog_id, int records, double width_arcmin,
                        double height_arcmin, double ra_h, double dec_deg);
  // The object counts by kind of image `index` (from 0).
  void WriteObjectList(int index, const std::string& file_name, const TObjList& list);
  // The plate polynomials of image `index` with the centre, focal length, rotation, scale and
  // field of view they give. Residuals [arcsec]; pixel sizes [mm].
  void WriteAstrometry(int index, const std::string& file_name, const PlateModels& plate,
                       const PlateCentre& centre, int used, int available, float mean_dra,
                       float mean_ddec, int width, int height, float pixel_width,
                       float pixel_height);
  void WritePhotometry(int index, const std::string& file_name, int used, int available,
                       float mean_dmag, double zero_point);
  // Column headers and one listing line per object, sorted by RA and Dec.
  void WriteObjectTable(TObjList& list, float scale_x, float scale_y);

  // The clock used for time stamps; tests fix it.
  std::function<std::time_t()> now = [] { return std::time(nullptr); };

 private:
  void WriteLine(std::string_view line);
  std::string path_;
  std::FILE* file_ = nullptr;
};

// "Time Stamp: ..." text of a Julian date, with seconds to 0 or 1 decimal by TimePrecision.
std::string LogTimeStamp(double jd_ut);

}  // namespace qm
