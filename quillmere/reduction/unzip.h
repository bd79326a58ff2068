#pragma once
// The unzip component (the downloaded orbit database): TZip lists an archive and extracts it
// into a folder through sky::ExtractZip (common/zip_archive.h, which says what is refused),
// answering the extractor's callbacks: progress, questions, and the error count by which the
// caller judges the result.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/zip_archive.h"
#include "quillmere/core/headless_ui.h"
#include "quillmere/core/user_interface.h"

namespace qm {

// The wrapper's errors (listing, creation of an empty archive).
struct ZipException : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What TZip asks of a person: its own small progress window with a Cancel button (which calls
// TZip::Cancel), the information and Yes/No/Cancel boxes, and the password input box. All are
// captioned with the application title.
class ZipUserInterface {
 public:
  enum class Icon { Question, Information, Stop };
  virtual ~ZipUserInterface() = default;
  virtual void Inform(std::string_view text) = 0;
  // Yes, No or Cancel (closing the box). `default_no`: No is the default button.
  virtual ModalResult AskYesNoCancel(std::string_view text, Icon icon, bool default_no) = 0;
  virtual ModalResult AskYesNo(std::string_view text) = 0;  // question icon
  // The text entered, or nothing when the box was cancelled or left empty.
  virtual std::optional<std::string> InputPassword(std::string_view prompt,
                                                   std::string_view initial) = 0;
  virtual void ShowProgressWindow(bool visible) = 0;
  virtual void SetProgressMaximum(int maximum) = 0;
  virtual void SetProgressPosition(int position) = 0;
  virtual void SetProgressText(std::string_view text) = 0;  // the label, re-centred
  virtual void ProcessEvents() = 0;                          // pending window messages
};

// Boxes go to a stream; questions are answered by the answer script's "unzip" lines
// (yes|no|cancel), passwords by its "password" lines; without an answer No and no password.
class HeadlessZipUserInterface : public ZipUserInterface {
 public:
  explicit HeadlessZipUserInterface(std::ostream& messages, AnswerScript answers = {});
  void Inform(std::string_view text) override;
  ModalResult AskYesNoCancel(std::string_view text, Icon icon, bool default_no) override;
  ModalResult AskYesNo(std::string_view text) override;
  std::optional<std::string> InputPassword(std::string_view prompt,
                                           std::string_view initial) override;
  void ShowProgressWindow(bool) override {}
  void SetProgressMaximum(int) override {}
  void SetProgressPosition(int) override {}
  void SetProgressText(std::string_view) override {}
  void ProcessEvents() override {}

 private:
  ModalResult Answer(std::string_view text);
  std::ostream& messages_;
  AnswerScript answers_;
};

class TZip {
 public:
  explicit TZip(ZipUserInterface& ui);

  // Lists `name`; a missing file is first created as an empty archive. An empty name only
  // clears the listing. Throws ZipException when the folder does not exist, the file cannot
  // be created, is not an archive or its directory is damaged (the listing is then empty).
  void SetZipFileName(const std::string& name);
  const std::string& ZipFileName() const { return zip_file_name_; }
  const std::vector<sky::ZipEntry>& Entries() const { return entries_; }
  const std::string& Comment() const { return comment_; }
  bool MultiDisk() const { return multi_disk_; }

  void AddFilePattern(std::string pattern) { file_patterns_.push_back(std::move(pattern)); }

  // Extracts the listed archive into ExtrBaseDir (or the archive's folder when empty) and
  // empties the file patterns. Returns the extractor's result (0 when nothing ran).
  // Success is judged by ErrorCount(): 0 only when the extractor ran to its end and every
  // selected entry was written; an empty archive, a missing folder or a cancel leave it above 0.
  int32_t ExecUnzDll();
  int32_t ErrorCount() const { return error_count_; }

  // The progress window's Cancel button: stops the extraction at the next callback.
  void Cancel();

  bool ShowProgress = true;
  // Extraction option bits. An existing file is overwritten: with bit 0 or 1 when it is older
  // than the entry; else with bit 3 when the user says so; with none of 0, 1, 3 always.
  uint8_t ExtrOptions = 1;
  std::string ExtrBaseDir;
  std::string Password;
  std::function<void()> OnChange;                   // after a listing
  std::function<void(std::string_view)> OnItem;     // an entry starts
  std::function<void()> OnProgress;                 // bytes were written
  std::function<void()> OnEnd;

  // The counters kept by the callback.
  int64_t TotalSize() const { return total_size_; }
  int64_t BytesDone() const { return bytes_done_; }
  int64_t FileCount() const { return file_count_; }
  int64_t FinishedFiles() const { return finished_files_; }

 private:
  int32_t HandleCallback(sky::UnzipCallbackRecord& record);
  void AnswerPassword(sky::UnzipCallbackRecord& record);
  void AnswerCrcError(sky::UnzipCallbackRecord& record);
  void AnswerOverwrite(sky::UnzipCallbackRecord& record);
  ModalResult WithProgressHidden(const std::function<ModalResult()>& ask);

  ZipUserInterface& ui_;
  std::string zip_file_name_;
  std::vector<sky::ZipEntry> entries_;
  std::vector<std::string> file_patterns_;
  std::string comment_;
  bool multi_disk_ = false;
  bool cancel_ = false;
  int64_t total_size_ = 0, bytes_done_ = 0, file_count_ = 0, finished_files_ = 0;
  double scale_ = 1.0;
  int32_t error_count_ = 0;
};

}  // namespace qm
