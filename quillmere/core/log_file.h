#pragma once
// The program log "Quillmere.log" in the output folder: only ever appended to, flushed after
// every line, so it is complete after each write. Block writers that need the plate, the object
// lists or the catalogues are added beside these with the code they describe.
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace qm {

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
