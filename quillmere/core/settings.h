#pragma once
// The one settings record of the program. Each field is named after the ini key that stores it.
// Display settings live in the user's "Quillmere.ini"; everything else in the configuration
// file it names. Folders end with "/".
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "quillmere/core/user_interface.h"

namespace qm {

struct TSettings {
  std::string CfgFileName;  // full path of the configuration file
  uint8_t Bitmap = 0;       // display bitmap mode: 0 automatic, 8 grey palette, 24 true colour
  uint8_t ApertureRadius = 4;   // [pixel]
  float SigmaLimit = 4.0f;      // detection limit [background sigma]
  float SearchRadius = 0.75f;   // [pixel]
  float MinFWHM = 1.0f;         // [pixel]
  float FitRMS = 0.25f;         // limit on the point-spread fit's rms residual
  float PosResidual = 1.0f;     // [arcsec]
  float MagResidual = 1.0f;     // [mag]
  uint8_t BkGround = 0;         // 0 point-spread fit, 1 aperture
  uint8_t FitOrder = 1;         // plate polynomial order 1..8
  float MatchRadius = 2.0f;     // [pixel]
  float Distortion = 0.0f;      // radial distortion term used in matching
  uint16_t NoMatch = 40;
  uint16_t NoAlign = 25;
  uint16_t AlignPixels = 0;     // [pixel]
  uint16_t OverscanLeft = 0, OverscanRight = 0, OverscanTop = 0, OverscanBottom = 0;  // [pixel]
  bool NewFormat = false;
  bool SplitLine = true;
  bool IncludeMag = true;
  bool ExtraDigitMag = false;
  bool ExtraDigit = false;
  uint8_t BlinkFreq = 3;
  uint8_t Catalog = 0;
  uint8_t USNOMode = 0;
  float MinMag = 25.0f;  // faint limit [mag]
  float MaxMag = 8.0f;   // bright limit [mag]
  char Color = 'V';      // band R, V or B
  std::string USNOA2Dir, USNOB1Dir, UCAC2Dir, UCAC3Dir, CMC14Dir;
  uint8_t USNOB1Mode = 0, UCAC3Mode = 0, CMC14Mode = 0;  // 0 online, else local files
  std::string MPCCode = "XXX";
  float Longitude = 0.0f;  // [deg, positive west]
  float Latitude = 0.0f;   // [deg]
  float Height = 0.0f;     // [m]
  bool IncludeContact = false;
  std::string Contact1, Contact2, eMail, Observer, Measurer, Telescope;
  char TelescopeID = ' ';
  char CCDCode = 'C';
  float PixelWide = 0.009f, PixelHigh = 0.009f;  // [mm]
  float FocalLength = 2000.0f;                   // [mm]
  float VarFocalLen = 1.0f;                      // [percent]
  float PA = 0.0f;                               // camera position angle [deg]
  float VarPA = 10.0f;                           // [deg]
  float Pointing = 5.0f;                         // [arcmin]
  uint16_t Saturation = 60000;                   // [counts]
  bool NoFilter = false;
  bool SkipCheck = false;
  bool SaveWCS = false;
  bool BZEROGiven = false;   // the configuration forces BZERO
  bool BSCALEGiven = false;  // the configuration forces BSCALE
  bool RADIANS = false;
  bool SplitImages = false;
  float BZERO = 0.0f;
  float BSCALE = 1.0f;
  float TimePrecision = 1.0f;  // [s]
  float TimeOffset = 0.0f;     // header time minus UT [h]
  uint8_t TimeMode = 0;        // header time at 0 start, 1 middle, 2 end of the exposure
  uint8_t ExpTimeMode = 1;     // header exposure in 0 minutes, 1 seconds, 2 milliseconds
  bool InvertDisplay = false;
  bool FlipHoriz = false, FlipVert = false;
  float DeltaT = 65.0f;  // TT - UT [s]
  std::array<bool, 6> MarkShown{false, true, true, true, true, true};
  std::array<bool, 6> MarkBlink{false, false, false, true, true, true};
  std::array<int32_t, 7> Colors{0x0000FF, 0xC0C0C0, 0xFF0000, 0x00FF00,
                                0x00FFFF, 0x0000FF, 0xFF00FF};  // Color0..Color6, 0x00BBGGRR
  bool MarkResid = false;
  int32_t ResidScale = 30;
  int32_t VerifyZoom = 4;
  int32_t VerifyMode = 0;
  int32_t ZoomWinZoom = 4;
  std::string ProgramDir;  // folder of the program file
  std::string DataDir;     // folder of Quillmere.ini
  std::string StarCat, CCDDir, ImageDir, ExportDir, MPCOrbDir, OutDir;
  bool CheckAtStart = true;
  bool AskOnClose = true;
  std::string MailAdr, MailServer, MailLogin;
  std::string MailPwd;  // plain in memory; obfuscated in the file
  std::array<std::string, 5> CCAdress;  // CCAdress1..CCAdress5
  int32_t MailPort = 25;
  std::string ProxyServer;
  int32_t ProxyPort = 80;
  int32_t VizierMax = 9999;
  std::string VizierServer = "vizier.u-strasbg.fr";
  std::string VizierPath = "/viz-bin/VizieR";
  std::string MPCAdr = "obs@cfa.harvard.edu";
  std::string MPCServer = "cfa-ftp.harvard.edu";
  std::string MPCOrbPath = "/pub/MPCORB";
  std::string MPCOrbFile = "MPCORB.ZIP";
  std::string MPCLogin;
  std::string MPCPassword;
  std::string CMTOrbFile = "COMET.DAT";
  std::string DLYOrbFile = "DAILY.DAT";
  std::string NEAOrbFile = "NEAtod.DAT";
  std::string DSTOrbFile = "DistantObjects.DAT";
  std::string UNUOrbFile = "Unusuals.DAT";
  int32_t WinTop = 20, WinLeft = 20, WinWidth = 750, WinHeight = 500;
  int32_t WinState = 0;
};

extern TSettings Settings;

// Locates the folders and the user ini ($XDG_DATA_HOME/Quillmere/Quillmere.ini, or `ini_path`
// when given) and reads the display keys and the configuration file's path.
void LoadDisplaySettings(const std::string& ini_path = "");
// Reads the configuration file `Settings.CfgFileName`. A missing one is created, in the user's
// data folder when its own folder is read-only. Throws FatalError when none can be created.
void LoadSettings(UserInterface& ui);
// Writes the ini; the configuration file too unless `display_only`.
void SaveSettings(bool display_only, UserInterface& ui);

struct FatalError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace qm
