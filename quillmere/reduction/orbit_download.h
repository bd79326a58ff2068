#pragma once
// The main window's orbit-database commands without the window: download the orbit archive and
// the comet file and unpack the archive, download update files and merge them, reload the
// orbit list. Files come from the server of the settings (`MPCServer`, "host" or "host:port"
// for FTP, or an "http://" or "https://" address for HTTP) into `MPCOrbDir`; a file whose name
// is already there in another case ("MPCORB.DAT" and "MPCOrb.dat") is replaced, not doubled.
// A failed or cut transfer, a refused login or a damaged archive leaves the working orbit files
// as they were; outcomes are shown as message boxes.
#include <functional>
#include <optional>
#include <string>

#include "quillmere/core/orbit_elements.h"
#include "quillmere/core/user_interface.h"
#include "quillmere/reduction/download_window.h"
#include "quillmere/reduction/orbit_database.h"
#include "quillmere/reduction/unzip.h"

namespace qm {

// The update files of the file-selection dialog, in download order.
enum OrbitUpdateFile : unsigned {
  kDailyUpdate = 1,    // `DLYOrbFile`
  kCometFile = 2,      // `CMTOrbFile`
  kNearEarthFile = 4,  // `NEAOrbFile`
  kDistantFile = 8,    // `DSTOrbFile`
  kUnusualFile = 16,   // `UNUOrbFile`
};

struct OrbitUpdateOutcome {
  bool downloaded = false;             // every chosen file arrived
  std::optional<UpdateCounts> counts;  // when update files were merged
};

class OrbitDatabaseDownload {
 public:
  // `orbits` is the orbit list that a reload replaces; damaged records skipped by a load go
  // to `log`.
  OrbitDatabaseDownload(UserInterface& ui, DownloadView& view, ZipUserInterface& zip_ui,
                        OrbitList& orbits, std::function<void(const std::string&)> log = {});

  // "&Download MPCOrb": `MPCOrbFile` and `CMTOrbFile`; a ".ZIP" archive is unpacked (its
  // files replace the working ones only when all were extracted) and then deleted. Reloads
  // the orbit list on success. True on success.
  bool Download();
  // "&Update MPCOrb" with `chosen` (OrbitUpdateFile bits): fetches the chosen files, merges
  // the daily, near-Earth, distant and unusual files into the minor-planet file, reloads.
  OrbitUpdateOutcome Update(unsigned chosen);
  // Reads the orbit files of `MPCOrbDir` into the orbit list. A malformed record throws
  // (std::runtime_error) and leaves the list as it was.
  void Reload();

 private:
  bool Unzip(const std::filesystem::path& archive);

  UserInterface& ui_;
  DownloadView& view_;
  ZipUserInterface& zip_ui_;
  OrbitList& orbits_;
  std::function<void(const std::string&)> log_;
};

}  // namespace qm
