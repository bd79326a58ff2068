#pragma once
// The orbit files of the orbit directory ("MPCOrb.dat", "Comet.dat", "User.dat") read into one
// sorted orbit list, and downloaded update files merged into the minor-planet file.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quillmere/core/orbit_elements.h"
#include "quillmere/core/progress.h"
#include "quillmere/core/user_interface.h"

namespace qm {

// One line of a minor-planet file (the published 202-column layout) or of a comet file.
// Returns false for a line that holds no element record (header text, column titles, rules of
// dashes, blank lines). Throws std::runtime_error ("Error reading Anomaly for (1) Ceres") for
// a record with an unreadable field.
bool ParseMinorPlanetLine(std::string_view line, TOrbElem& elem);
bool ParseCometLine(std::string_view line, TOrbElem& elem);

struct UpdateCounts {
  int updated = 0;  // element lines of the minor-planet file replaced
  int added = 0;    // element lines appended
};

class TMPCOrbFile {
 public:
  // Messages ("File '...' not found.") go to `ui` as "Error" boxes; skipped damaged records
  // to `log`, one line each.
  TMPCOrbFile(const std::filesystem::path& orbit_dir, UserInterface& ui,
              std::function<void(const std::string&)> log = {});

  // Every element of "MPCOrb.dat" (those with q = 0 left out), "Comet.dat" and "User.dat",
  // each looked up ignoring case; a missing file is reported and skipped. Sorted: minor planets
  // by packed designation in byte order, then comets likewise; equal designations keep the
  // order of the files and their lines. `progress` gets 0..100 by the bytes read (each file is
  // read twice). Throws std::runtime_error when a file cannot be read through.
  OrbitList Load(const std::function<void(int percent)>& progress = {});

  // Adds the element lines of a downloaded update file to the pending lines; a later line with
  // the same key (its first 7 characters) replaces an earlier one. False (after its message)
  // when the file cannot be read.
  bool ReadUpdateFile(const std::filesystem::path& path);

  // Rewrites "MPCOrb.dat" with the pending lines merged: an element line whose key is pending is
  // replaced, pending lines left over are appended. The new file replaces the old one only once
  // it is complete. Nothing when the minor-planet file cannot be read (after its message);
  // throws std::runtime_error when the new file cannot be written.
  std::optional<UpdateCounts> Update(TProgressWin* progress = nullptr);

  const std::filesystem::path& MinorPlanetPath() const { return minor_planet_path_; }

 private:
  // `path` found whatever the case of its name; nothing (after the message box) when missing.
  std::optional<std::filesystem::path> Locate(const std::filesystem::path& path);

  std::filesystem::path minor_planet_path_, comet_path_, user_path_;
  UserInterface& ui_;
  std::function<void(const std::string&)> log_;
  std::unordered_map<std::string, std::string> pending_;  // key (7 characters) -> line
};

}  // namespace qm
