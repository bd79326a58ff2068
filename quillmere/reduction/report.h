#pragma once
// The observation report "MPCReport.txt": header lines and one record per observation, either
// the minor-planet centre's 80-column lines or the program's wide records of 132 columns.
// Read back at start and rewritten after every observation, always through a temporary file and
// under the lock of its folder, so that runs saving into one folder at once keep all records.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

class TCCDObj;
class TLogFile;
class TObj;
class UserInterface;
struct PlateModels;

// What one record needs of a measured object and its plate.
struct ReportObservation {
  std::string designation;  // packed designation, or the user's own
  double jd_ut = 0;         // mid-exposure [Julian date, UT]
  double ra_h = 0;          // [h, J2000]
  double dec_deg = 0;       // [deg, J2000]
  double mag = 0;           // [mag]; NaN when unknown (no photometric zero point)
  // Wide records only:
  double ra_error_arcsec = 0, dec_error_arcsec = 0;  // position uncertainties
  double mag_error = 0;                              // magnitude uncertainty [mag]
  double snr = 0;                                    // signal-to-noise ratio
  double focal_length_mm = 0;                        // of the plate, for a comet's aperture
  std::string catalog_code = "????";                 // reference catalogue, 4 characters
};

// The record values of a measured object on a solved image.
//   jd_ut                  mid-exposure [Julian date, UT]
//   mean_dra, mean_ddec    the list's mean plate residuals [arcsec]
//   pixel_width/height     the image's pixel size [mm]
// The reference catalogue code is the one of the `Catalog` setting.
ReportObservation ObservationOf(const std::string& designation, const TCCDObj& obj, double jd_ut,
                                float mean_dra, float mean_ddec, const PlateModels& plate,
                                float pixel_width, float pixel_height);

struct DesignationField {
  std::string text;  // padded to 12 (80-column form) or 16 (wide form)
  bool comet;
};
// Throws std::invalid_argument when the designation does not fit its columns.
DesignationField FormatDesignationField(std::string_view designation, bool wide);

class TMPCReport {
 public:
  // Runs hold it, beside the report, while they read, merge and replace files of the folder.
  static constexpr const char* kLockFileName = "Quillmere.lock";

  TMPCReport();  // file name from the OutDir setting
  void Clear();  // empties both lists; the next Save replaces the file with what is added since
  const std::string& GetFileName() const { return file_name_; }
  void SetFileName();  // OutDir + "MPCReport.txt"
  void SetFileName(std::string path) { file_name_ = std::move(path); }
  void MakeHeader();

  // One 80-column line (two joined by CR LF for a roving observer). A NUL note is a blank.
  std::string FormatObservation80(const ReportObservation& obs, char note, bool discovery) const;
  // Two or three wide lines joined by CR LF; with `split` each is cut after column 66.
  std::string FormatObservationWide(const ReportObservation& obs, bool split, char note1,
                                    char note2, char note3, bool discovery) const;
  // Appends a record in the report's layout (the settings', for a report without records):
  // 80-column entries carry the catalogue name (blank for none) as prefix. Makes the header when there is none.
  // Throws std::invalid_argument when the catalogue name does not fit the NET line.
  void AddObservation(const ReportObservation& obs, std::string_view catalog_name, char note);
  // As the reduction and the manual measurement add a measured object (never a discovery).
  void AddObservation(const std::string& designation, const TCCDObj& obj, double jd_ut,
                      float mean_dra, float mean_ddec, const PlateModels& plate, float pixel_width,
                      float pixel_height, uint8_t catalog_id, char note);

  // Under the folder's lock, reads the file again (unless cleared since), adds the records added
  // since the last Load or Save and rewrites it with Text(). Throws on I/O errors.
  void Save();
  // The file's contents: header, ACK line, sorted records, closing line.
  std::string Text() const;
  // Refills both lists from the file; the layout is taken from the file's own lines, and Save
  // keeps it. Lines that fit no record are kept and written back unchanged by Save.
  void Load();

  const std::vector<std::string>& Header() const { return header_; }
  const std::vector<std::string>& Observations() const { return observations_; }
  const std::vector<std::string>& Unplaced() const { return unplaced_; }

 private:
  void ClearLists();
  size_t ReadWideRecord(const std::vector<std::string>& lines, size_t i);

  std::string file_name_;
  std::vector<std::string> header_;
  std::vector<std::string> observations_;
  std::vector<std::string> added_;     // records added since the last Load or Save
  std::vector<std::string> unplaced_;  // lines of the file that fit no record, in their order
  bool replace_file_ = false;          // Clear was called: Save does not merge the file
  std::string line_end_ = "\n";
  bool wide_ = false;   // layout of the records: wide, or 80 columns
  bool split_ = false;  // wide lines cut after column 66
};

// Loads `report` and warns through `ui` when lines of the file fit no record (they are kept).
void LoadReport(TMPCReport& report, UserInterface& ui);

// The object's listing line, its errors and its two report records, into the program log.
void WriteObjectDetails(TLogFile& log, const TMPCReport& report, const ReportObservation& obs,
                        const TObj& obj, float scale_x, float scale_y);

}  // namespace qm
