/*
 * Fetches the orbit files named in the settings from the configured server and keeps the in-memory
 * orbit list in step with the files on disk. OrbitServer hides whether the server is FTP or HTTP;
 * callers must Open, then Fetch each file, then Close. Download fetches the minor-planet and comet
 * files, unpacks a zip archive in place, then reloads the list. Update fetches the chosen update
 * files and merges every chosen one except the comet file into the minor-planet file through
 * TMPCOrbFile. Both then call Reload, which swaps in a freshly loaded list.
 */
#include "quillmere/reduction/orbit_download.h"

#include <stdlib.h>

#include <system_error>

#include "common/atomic_file.h"
#include "common/folders.h"
#include "quillmere/core/progress.h"
#include "quillmere/core/settings.h"
#include "quillmere/core/text_format.h"

namespace fs = std::filesystem;

namespace qm {
namespace {

// The name under which `file` lives in `dir`: an entry that differs only in case is the same
// file, as on the system the orbit files come from.
std::string LocalName(const fs::path& dir, const std::string& file) {
  // When no entry matches, the requested name is returned, so a downloaded file is created under
  // it.
  std::optional<fs::path> found = sky::FindCaseInsensitive(dir, file);
  return found ? found->filename().string() : file;
}

bool IsHttpServer(std::string_view server) {
  return server.starts_with("http://") || server.starts_with("https://");
}

// The orbit-file server of the settings, by FTP (one login for all files) or by HTTP.
class OrbitServer {
 public:
  OrbitServer(UserInterface& ui, DownloadView& view)
      : win_(ui, view), dir_(Settings.MPCOrbDir), http_(IsHttpServer(Settings.MPCServer)) {}

  bool Open() {
    // HTTP needs no session; FTP logs in on port 21, as "anonymous" when no login is set.
    if (http_) return true;
    const std::string& login = Settings.MPCLogin.empty() ? "anonymous" : Settings.MPCLogin;
    return win_.FTPConnect(Settings.MPCServer, login, Password(), 21, "", 0);
  }

  bool Fetch(const std::string& file) {
    std::string local = LocalName(dir_, file);
    if (!http_) return win_.FTPGet(Settings.MPCOrbPath, file, dir_, local);
    std::string url = Settings.MPCServer;
    while (url.ends_with('/')) url.pop_back();
    std::string path = Settings.MPCOrbPath;
    while (path.ends_with('/')) path.pop_back();
    if (!path.empty() && !path.starts_with('/')) path.insert(0, "/");
    return win_.HTTPGet(url + path + "/" + file, dir_ / local, Settings.ProxyServer,
                        Settings.ProxyPort);
  }

  void Close() { win_.FTPDisconnect(); }

 private:
  static std::string Password() {
    // The password is the set one, else the mail address when it holds an '@', else the other mail
    // setting.
    if (!Settings.MPCPassword.empty()) return Settings.MPCPassword;
    if (Settings.MailAdr.find('@') != std::string::npos) return Settings.MailAdr;
    return Settings.eMail;
  }

  TDownloadWin win_;
  fs::path dir_;
  bool http_;
};

// Moves the tree `from` into `to`, each name onto the entry of `to` that equals it ignoring case.
void MoveInto(const fs::path& from, const fs::path& to) {
  // Directories are merged only when both sides are directories by their own status (links not
  // followed); anything else is renamed onto the target, and a failing rename throws.
  for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
    fs::path target = sky::FindCaseInsensitive(to, entry.path().filename().string())
                          .value_or(to / entry.path().filename());
    if (fs::is_directory(entry.symlink_status()) && fs::is_directory(fs::symlink_status(target)))
      MoveInto(entry.path(), target);
    else
      fs::rename(entry.path(), target);
  }
}

struct UpdateFileSetting {
  OrbitUpdateFile bit;
  std::string TSettings::*file;
};
// Its order is the order in which update files are fetched and read.
const UpdateFileSetting kUpdateFiles[] = {
    {kDailyUpdate, &TSettings::DLYOrbFile},  {kCometFile, &TSettings::CMTOrbFile},
    {kNearEarthFile, &TSettings::NEAOrbFile}, {kDistantFile, &TSettings::DSTOrbFile},
    {kUnusualFile, &TSettings::UNUOrbFile},
};

}  // namespace

OrbitDatabaseDownload::OrbitDatabaseDownload(UserInterface& ui, DownloadView& view,
                                             ZipUserInterface& zip_ui, OrbitList& orbits,
                                             std::function<void(const std::string&)> log)
    : ui_(ui), view_(view), zip_ui_(zip_ui), orbits_(orbits), log_(std::move(log)) {}

bool OrbitDatabaseDownload::Download() {
  // The extension is compared upper-cased, so ".zip" and ".Zip" count as archives too.
  const bool zip = UpperCaseStr(fs::path(Settings.MPCOrbFile).extension().string()) == ".ZIP";
  view_.Show(true);
  OrbitServer server(ui_, view_);
  // Short-circuiting skips the rest after the first failure; Close still runs.
  bool ok = server.Open() && server.Fetch(Settings.MPCOrbFile) && server.Fetch(Settings.CMTOrbFile);
  server.Close();
  if (zip && ok) {
    // Uses the same local name that Fetch wrote the archive under.
    fs::path archive = fs::path(Settings.MPCOrbDir) / LocalName(Settings.MPCOrbDir, Settings.MPCOrbFile);
    ok = Unzip(archive);
    if (ok) {
      std::error_code ec;
      fs::remove(archive, ec);
    } else {
      ui_.ShowMessage(MessageKind::Error, "Error", "Error unzipping MPCOrb database.");
    }
  }
  // An unzip failure shows its error box and then this warning as well.
  if (!ok) {
    ui_.ShowMessage(MessageKind::Warning, "File Download", "Error downloading MPCOrb database.");
    return false;
  }
  ui_.ShowMessage(MessageKind::Information, "File Download", "MPCOrb database successfully downloaded.");
  Reload();
  return true;
}

// Extracts into a scratch folder beside the orbit files and moves the files over the working
// ones only when every entry came out whole: a damaged or empty archive changes nothing.
bool OrbitDatabaseDownload::Unzip(const fs::path& archive) {
  sky::RemoveStaleTemporaries(archive.parent_path());
  std::string staging = sky::TemporaryPattern(archive.parent_path() / ".unzip");
  // mkdtemp fills in the pattern in place, so `staging` then names the created folder.
  if (!mkdtemp(staging.data())) return false;
  bool ok = false;
  try {
    TZip zip(zip_ui_);
    zip.SetZipFileName(archive.string());
    zip.AddFilePattern("*.*");
    zip.ExtrOptions = 0;
    zip.ExtrBaseDir = staging;
    zip.ExecUnzDll();
    // Nothing is moved unless the extraction reported no errors.
    ok = zip.ErrorCount() == 0;
    if (ok) MoveInto(staging, archive.parent_path());
  } catch (const std::exception&) {
    // Exceptions from extraction or from moving the files both end as a failed unzip.
    ok = false;
  }
  std::error_code ec;
  // The scratch folder is removed on success and failure alike; errors are ignored.
  fs::remove_all(staging, ec);
  return ok;
}

OrbitUpdateOutcome OrbitDatabaseDownload::Update(unsigned chosen) {
  OrbitUpdateOutcome outcome;
  view_.Show(true);
  OrbitServer server(ui_, view_);
  bool ok = server.Open();
  for (const UpdateFileSetting& f : kUpdateFiles)
    if (ok && (chosen & f.bit)) ok = server.Fetch(Settings.*f.file);
  server.Close();
  outcome.downloaded = ok;
  if (ok)
    ui_.ShowMessage(MessageKind::Information, "File Download", "Files successfully downloaded.");
  else
    ui_.ShowMessage(MessageKind::Warning, "File Download", "Error downloading files.");

  // The comet file is fetched but never merged, so merging runs only when another file was chosen.
  if (ok && (chosen & ~unsigned(kCometFile)) != 0) {
    TProgressWin progress(ui_);
    BusyCursor busy(ui_);
    const fs::path dir = Settings.MPCOrbDir;
    TMPCOrbFile file(dir, ui_, log_);
    bool read = true;
    for (const UpdateFileSetting& f : kUpdateFiles)
      if (f.bit != kCometFile && (chosen & f.bit))
        read = file.ReadUpdateFile(dir / LocalName(dir, Settings.*f.file)) && read;
    try {
      // A throwing merge leaves `counts` empty and shows its message; the list is still reloaded.
      if (read) outcome.counts = file.Update(&progress);
    } catch (const std::exception& e) {
      ui_.ShowMessage(MessageKind::Error, "Error", e.what());
    }
  }

  if (!ok) {
    ui_.ShowMessage(MessageKind::Warning, "Update MPCOrb", "Error updating MPCOrb database.");
    return outcome;
  }
  // The success box appears only when a line was replaced or appended.
  if (outcome.counts && (outcome.counts->updated > 0 || outcome.counts->added >= 1))
    ui_.ShowMessage(MessageKind::Information, "Update MPCOrb",
                    "MPCOrb database successfully updated.\n(" +
                        std::to_string(outcome.counts->updated) + " elements updated, " +
                        std::to_string(outcome.counts->added) + " elements added)");
  // Reloads even when nothing was merged, since downloaded files may have replaced those on disk.
  Reload();
  return outcome;
}

void OrbitDatabaseDownload::Reload() {
  TProgressWin progress(ui_);
  BusyCursor busy(ui_);
  TMPCOrbFile file(Settings.MPCOrbDir, ui_, log_);
  OrbitList fresh = file.Load([&progress](int percent) { progress.SetFraction(percent / 100.0); });
  // The old list stays in place if Load throws, because the assignment runs only after Load
  // returns.
  orbits_ = std::move(fresh);
}

}  // namespace qm
