/*
 * Defines the process-wide state declared in globals.h and the two calls that set it up and tear
 * it down. GlobalsInitialize frees whatever an earlier run left, makes the private temporary
 * folder, loads the display settings and then the configuration, and puts the remembered dialog
 * values back to their starting values. GlobalsFinalize deletes the scratch file and folder and
 * frees the owned objects. TempDir and StarCatTmpFile are empty before initialisation and again
 * after finalisation.
 */
#include "quillmere/core/globals.h"

#include <filesystem>

#include "common/folders.h"
#include "quillmere/core/ccd_image.h"
#include "quillmere/core/log_file.h"
#include "quillmere/core/settings.h"

namespace qm {

std::array<std::unique_ptr<TCCD>, kImageSlotCount> ImageSlots;
std::array<std::unique_ptr<TObjList>, kSeriesSlotCount> ObjListSlots;
uint8_t LoadedImageCount = 0;
std::unique_ptr<OrbitList> OrbitDatabase;
std::unique_ptr<TLogFile> Log;

std::string TempDir;
std::string StarCatTmpFile;
bool StartupDone = false;
bool AutoPreview = false;
uint8_t LastStackMode = 1;
double LastMotion = 0, LastPA = 0;
double LastRA = 0, LastDec = 0;
double LastImageTime = 0;
double LastQueryRA = 0, LastQueryDec = 0, LastQueryRadius = 0;
char LastQueryCatalog = ' ';
uint8_t LastQueryMode = 2;
std::string LastQueryServer;
int32_t LastQueryCount = 0;

void GlobalsInitialize(UserInterface& ui) {
  // Freeing first lets a second call start from an empty table instead of keeping objects from the
  // previous run.
  OrbitDatabase.reset();
  Log.reset();
  for (auto& slot : ImageSlots) slot.reset();
  for (auto& slot : ObjListSlots) slot.reset();
  LoadedImageCount = 0;
  // A folder of our own (mode 0700) instead of the shared temporary folder: another user cannot
  // plant or read the scratch file, and a second running copy cannot delete ours.
  TempDir = sky::MakePrivateTempFolder("quillmere").string() + "/";
  StarCatTmpFile = TempDir + "StarCat.tmp";
  // The folder exists before the settings load. If LoadSettings throws, the remembered values
  // below are not reset.
  LoadDisplaySettings();
  LoadSettings(ui);
  StartupDone = false;
  AutoPreview = false;
  LastStackMode = 1;
  LastMotion = LastPA = LastRA = LastDec = LastImageTime = 0;
  LastQueryRA = LastQueryDec = LastQueryRadius = 0;
  LastQueryCatalog = ' ';
  LastQueryMode = 2;
  LastQueryServer.clear();
  LastQueryCount = 0;
}

void GlobalsFinalize() {
  std::error_code ec;
  // The error_code overloads keep clean-up from throwing at exit, and a file or folder already
  // gone is ignored.
  if (!StarCatTmpFile.empty()) std::filesystem::remove(StarCatTmpFile, ec);
  OrbitDatabase.reset();
  Log.reset();
  // Slots are freed from the highest index down: images from 26, lists from 24.
  for (int i = kImageSlotCount - 1; i >= 0; --i) ImageSlots[size_t(i)].reset();
  for (int i = kSeriesSlotCount - 1; i >= 0; --i) ObjListSlots[size_t(i)].reset();
  LoadedImageCount = 0;
  if (!TempDir.empty()) std::filesystem::remove_all(TempDir, ec);
  TempDir.clear();
  StarCatTmpFile.clear();
}

}  // namespace qm
