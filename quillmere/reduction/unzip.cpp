/*
 * Lists a zip archive and extracts it, answering the extractor's callbacks with progress updates,
 * questions to a ZipUserInterface and error counting. The caller calls SetZipFileName to fill the
 * listing, may add file patterns, then calls ExecUnzDll, which runs sky::ExtractZip synchronously
 * with HandleCallback as its callback. The cancel_ flag is shared state: Cancel, a Cancel answer
 * or a refused password sets it, and HandleCallback reports it back to the extractor as -1.
 * HeadlessZipUserInterface stands in for a person by writing each box to a stream and taking
 * answers from an AnswerScript.
 */
#include "quillmere/reduction/unzip.h"

#include <cmath>
#include <ostream>

#include "common/atomic_file.h"

namespace qm {
namespace {
namespace fs = std::filesystem;
using sky::UnzipAction;
using sky::UnzipCallbackRecord;

// Wraps text in double quotes for the file names shown in messages.
std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

// ---- Headless user interface ----

HeadlessZipUserInterface::HeadlessZipUserInterface(std::ostream& messages, AnswerScript answers)
    : messages_(messages), answers_(std::move(answers)) {}

// Each message line gets the "Unzip: " prefix so it can be told apart in a shared stream.
void HeadlessZipUserInterface::Inform(std::string_view text) { messages_ << "Unzip: " << text << '\n'; }

// Only the script answers "yes" and "cancel" are recognised. Any other line, or a missing one (an
// empty optional never equals a string), gives No.
ModalResult HeadlessZipUserInterface::Answer(std::string_view text) {
  messages_ << "Unzip: " << text << '\n';
  std::optional<std::string> answer = answers_.Next("unzip");
  if (answer == "yes") return ModalResult::Yes;
  if (answer == "cancel") return ModalResult::Cancel;
  return ModalResult::No;
}

// The icon and the default button mean nothing without a window, so both are ignored.
ModalResult HeadlessZipUserInterface::AskYesNoCancel(std::string_view text, Icon, bool) {
  return Answer(text);
}

// Cancel is folded into No, so this never returns Cancel.
ModalResult HeadlessZipUserInterface::AskYesNo(std::string_view text) {
  return Answer(text) == ModalResult::Yes ? ModalResult::Yes : ModalResult::No;
}

// Reads from the script's "password" lines, not its "unzip" lines.
std::optional<std::string> HeadlessZipUserInterface::InputPassword(std::string_view prompt,
                                                                   std::string_view) {
  messages_ << "Unzip: " << prompt << '\n';
  std::optional<std::string> password = answers_.Next("password");
  // An empty script line counts as a cancelled box, as the interface requires: no password rather
  // than an empty one.
  if (password && password->empty()) return std::nullopt;
  return password;
}

// ---- TZip ----

TZip::TZip(ZipUserInterface& ui) : ui_(ui) {}

// The old listing is cleared before any check, so every throw below leaves it empty.
// zip_file_name_ still keeps the new name.
void TZip::SetZipFileName(const std::string& name) {
  entries_.clear();
  comment_.clear();
  multi_disk_ = false;
  zip_file_name_ = name;
  // An empty name only clears the listing, and OnChange does not fire.
  if (name.empty()) return;
  fs::path path = name;
  // A bare name such as "orbits.zip" has no parent path, so the current folder is checked instead.
  fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  std::error_code ec;
  // The error_code overload makes a failed query count as a missing folder instead of throwing
  // filesystem_error.
  if (!fs::is_directory(folder, ec)) throw ZipException("Unable to access the selected drive!");
  if (!fs::exists(path, ec)) {
    try {
      sky::WriteFileAtomically(path, sky::EmptyZipArchive());
    } catch (const std::exception&) {
      // Any failure of the atomic write, whatever its type, becomes one ZipException that names
      // the file.
      throw ZipException("Unable to create \n" + Quoted(name));
    }
  }
  sky::ZipListing listing;
  try {
    listing = sky::ListZipArchive(path);
  } catch (const sky::ZipFormatError& e) {
    // A file that is not an archive is reported by name. Every other format error is reported as a
    // damaged central directory.
    throw ZipException(e.kind == sky::ZipFormatError::Kind::NotAnArchive
                           ? Quoted(name) + "\nis not a valid Zip file."
                           : "Error reading CentralFileHeader.");
  }
  entries_ = std::move(listing.entries);
  comment_ = std::move(listing.comment);
  multi_disk_ = listing.multi_disk;
  // Fires only after a listing succeeded, never after a throw or an empty name.
  if (OnChange) OnChange();
}

// Only sets the flag. The extraction stops when HandleCallback next returns -1, while the window
// is hidden at once.
void TZip::Cancel() {
  cancel_ = true;
  ui_.ShowProgressWindow(false);
}

int32_t TZip::ExecUnzDll() {
  error_count_ = 1;  // until the extractor reports its totals: nothing run is no success
  // Every early return leaves error_count_ at 1 and returns 0, so the caller sees a failure.
  if (multi_disk_) {
    ui_.Inform("Cannot Add, Delete or Extract from a multiple disk Zip file...\n"
               "Merge this Zip file onto the hard disk before retrying.");
    return 0;
  }
  if (entries_.empty()) return 0;
  // With ExtrBaseDir empty and a name such as "orbits.zip", the parent is empty and the next line
  // falls back to ".".
  fs::path target = ExtrBaseDir.empty() ? fs::path(zip_file_name_).parent_path() : fs::path(ExtrBaseDir);
  if (target.empty()) target = ".";
  std::error_code ec;
  if (!fs::is_directory(target, ec)) {
    ui_.Inform("Unable to extract files to:\n" + Quoted(ExtrBaseDir) + "\nThis folder does not exist.");
    return 0;
  }

  // The callback captures this, which holds only while ExtractZip runs synchronously below.
  sky::UnzipCommand command{zip_file_name_, file_patterns_, fs::absolute(target), Password,
                            [this](UnzipCallbackRecord& record) { return HandleCallback(record); }};
  // Reset here, so a Cancel that came before this run does not stop it.
  cancel_ = false;
  if (ShowProgress) {
    ui_.ShowProgressWindow(true);
    ui_.ProcessEvents();
  }
  sky::UnzipResult result = sky::ExtractZip(command);
  if (ShowProgress) ui_.ShowProgressWindow(false);
  // Patterns are cleared whatever the result, so the next run does not inherit them.
  file_patterns_.clear();
  if (result != sky::kUnzipOk && error_count_ == 0) error_count_ = 1;  // stopped before its end
  return result;
}

// Returning -1 tells the extractor to stop. cancel_ is checked on entry and again on exit, because
// a question or ProcessEvents may set it in between.
int32_t TZip::HandleCallback(UnzipCallbackRecord& record) {
  if (cancel_) return -1;
  switch (record.action) {
    case UnzipAction::Item:
      if (ShowProgress) ui_.SetProgressText(record.text);
      if (OnItem) OnItem(record.text);
      break;
    case UnzipAction::BytesDone:
      bytes_done_ += record.number;
      // The bar always runs 0..65535. For example, with a total of 131070 bytes the scale is 0.5,
      // so 65535 bytes done gives lround(32767.5) = 32768.
      if (ShowProgress) ui_.SetProgressPosition(int(std::lround(double(bytes_done_) * scale_)));
      if (OnProgress) OnProgress();
      break;
    case UnzipAction::End:
      if (OnEnd) OnEnd();
      if (ShowProgress) ui_.ShowProgressWindow(false);
      break;
    case UnzipAction::FileCount:
      file_count_ = record.number;
      break;
    case UnzipAction::TotalSize:
      total_size_ = record.number;
      // The total marks the real start of a run: counters and the error count drop from the
      // provisional 1 to 0.
      bytes_done_ = finished_files_ = 0;
      error_count_ = 0;
      // A zero total keeps scale 1 to avoid dividing by zero.
      scale_ = total_size_ == 0 ? 1.0 : 65535.0 / double(total_size_);
      if (ShowProgress) ui_.SetProgressMaximum(65535);
      break;
    case UnzipAction::PasswordRequest:
      AnswerPassword(record);
      break;
    case UnzipAction::CrcError:
      AnswerCrcError(record);
      break;
    case UnzipAction::Overwrite:
      AnswerOverwrite(record);
      break;
    case UnzipAction::FileFinished:
      ++finished_files_;
      // A low byte of record.number from 4 to 9 inclusive counts one error. For example, 0x0106
      // gives 6 and counts, while 0x0103 does not.
      if (int low = int(record.number & 0xFF); low >= 4 && low <= 9) ++error_count_;
      break;
    case UnzipAction::Trace:
      break;
  }
  // Lets pending events, such as a click on the Cancel button, be handled during the extraction.
  ui_.ProcessEvents();
  return cancel_ ? -1 : 0;
}

// Hides the progress window while a box is up, and shows it again only if the answer did not
// cancel the run.
ModalResult TZip::WithProgressHidden(const std::function<ModalResult()>& ask) {
  if (ShowProgress) ui_.ShowProgressWindow(false);
  ModalResult result = ask();
  if (ShowProgress && !cancel_) ui_.ShowProgressWindow(true);
  return result;
}

// A number of 3 asks for a new password; any other value asks for a retry. On an answer, the text
// becomes the password, flags becomes 1 and number drops by one (3 becomes 2, 0 stays 0). With no
// answer, flags and number become 0, and declining to go on sets cancel_.
void TZip::AnswerPassword(UnzipCallbackRecord& record) {
  std::optional<std::string> password;
  WithProgressHidden([&] {
    password = ui_.InputPassword(record.number == 3
                                     ? "A new password is required for " + Quoted(record.text)
                                     : "Password is invalid, please retry ...",
                                 "");
    if (!password &&
        ui_.AskYesNo("No password was entered so the file will not be extracted...\n"
                     "Do you wish to continue extracting other files?") != ModalResult::Yes)
      cancel_ = true;
    return ModalResult::Ok;
  });
  if (password) {
    record.text = *password;
    record.flags = 1;
    if (record.number > 0) --record.number;
  } else {
    record.flags = 0;
    record.number = 0;
  }
}

// Only Yes sets flags to 1. No and Cancel both give 0, and Cancel also stops the run.
void TZip::AnswerCrcError(UnzipCallbackRecord& record) {
  ModalResult answer = WithProgressHidden([&] {
    ModalResult a = ui_.AskYesNoCancel(
        Quoted(record.text) + " may be corrupted (CRC error).\nExtract this file anyway? ...",
        ZipUserInterface::Icon::Question, true);
    if (a == ModalResult::Cancel) cancel_ = true;
    return a;
  });
  record.flags = answer == ModalResult::Yes ? 1 : 0;
}

// Bit 0 of flags marks an existing file older than the entry. With none of option bits 0, 1 and 3
// set, the file is always overwritten. With bit 0 or 1 it is overwritten only when older, whatever
// bit 3 says. With bit 3 alone the user is asked. The default ExtrOptions of 1 overwrites only
// older files.
void TZip::AnswerOverwrite(UnzipCallbackRecord& record) {
  bool older = record.flags & 1;
  if ((ExtrOptions & (1 | 2 | 8)) == 0) {
    record.number = 1;
  } else if (ExtrOptions & (1 | 2)) {
    record.number = older ? 1 : 0;
  } else {
    ModalResult answer = WithProgressHidden([&] {
      // An older file gets a plain question. A same-age or newer file gets the Stop icon with No
      // as the default.
      ModalResult a =
          older ? ui_.AskYesNoCancel(Quoted(record.text) +
                                         " is older than the zipped file.\nOverwrite this file? ...",
                                     ZipUserInterface::Icon::Information, false)
                : ui_.AskYesNoCancel(Quoted(record.text) +
                                         " is the same age or newer than the zipped file.\n"
                                         "Do you really want to overwrite this file? ...",
                                     ZipUserInterface::Icon::Stop, true);
      if (a == ModalResult::Cancel) cancel_ = true;
      return a;
    });
    record.number = answer == ModalResult::Yes ? 1 : 0;
  }
}

}  // namespace qm
