/*
 * Tests reading and writing the two settings files in a private temporary folder: the display file
 * (.ini) and the configuration file (.cfg). Each test calls Load, which may write configuration
 * text, resets the global Settings, reads the display settings, points CfgFileName at the test's
 * file and reads the configuration through a headless interface. The headless interface collects
 * its messages in a string stream. Tests then change Settings, call SaveSettings and compare file
 * text, so every save follows a Load. TearDown removes the folder, and SetUp makes a fresh one for
 * each test.
 */
#include "quillmere/core/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <clocale>
#include <filesystem>
#include <sstream>

#include "common/atomic_file.h"
#include "common/folders.h"
#include "quillmere/core/headless_ui.h"
#include "quillmere/core/ini_file.h"
#include "quillmere/core/text_format.h"

namespace qm {
namespace {
namespace fs = std::filesystem;

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = sky::MakePrivateTempFolder("settings-test");
    ini_ = dir_ / "Quillmere.ini";
    cfg_ = dir_ / "Quillmere.cfg";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // An empty text writes nothing. A second Load therefore rereads whatever the last save or load
  // left in the file, and it never deletes an existing configuration.
  void Load(const std::string& cfg_text) {
    if (!cfg_text.empty()) sky::WriteFileAtomically(cfg_, cfg_text);
    // Reset to defaults, so a value from an earlier Load in the same test cannot survive when the
    // file leaves that key out.
    Settings = TSettings();
    LoadDisplaySettings(ini_.string());
    // Assigned after the display settings are read, so the configuration load uses the test's
    // file.
    Settings.CfgFileName = cfg_.string();
    LoadSettings(ui_);
  }

  std::ostringstream messages_;
  // messages_ is declared before ui_, so the stream exists when ui_ is constructed with it. Tests
  // search this text for warnings.
  HeadlessUserInterface ui_{messages_};
  fs::path dir_, ini_, cfg_;
};

// BkGround takes 2 from [Setting], not 1 from [Settings], and a comma serves as decimal point. An
// exponent, letters or an empty value keep the default. The site code 261 yields CCDCode 'P', the
// orbit file name is replaced by MPCORB.ZIP, and BZEROGiven stays false.
TEST_F(SettingsTest, ReadingRules) {
  Load("[Setting]\r\nBkGround=2\r\n[Settings]\r\nBkGround=1\r\nSigmaLimit=3,5\r\n"
       "MinFWHM=1e3\r\nFitRMS=abc\r\nColor=\r\n[ObservingSite]\r\nMPCCode=261\r\n"
       "[Internet]\r\nMPCOrbFile=mpcorb.dat\r\n[Program]\r\nVersion=4.1.0.0\r\n");
  EXPECT_EQ(Settings.BkGround, 2);
  EXPECT_FLOAT_EQ(Settings.SigmaLimit, 3.5f);
  EXPECT_FLOAT_EQ(Settings.MinFWHM, 1.0f);  // exponent: default
  EXPECT_FLOAT_EQ(Settings.FitRMS, 0.25f);
  EXPECT_EQ(Settings.Color, 'V');
  EXPECT_EQ(Settings.CCDCode, 'P');
  EXPECT_EQ(Settings.MPCOrbFile, "MPCORB.ZIP");
  EXPECT_FALSE(Settings.BZEROGiven);
}

// The Mark values come from the display file, written before Load. The same value 2 gives no
// marking at index 0 but blinking without showing at index 3, and 3 gives both. Bitmap 16 reads as
// 0, and a two-character site code becomes XXX with CCDCode 'C'.
TEST_F(SettingsTest, MarkingsAndBadCodes) {
  sky::WriteFileAtomically(ini_, "[Settings]\nMark0=2\nMark3=2\nMark4=3\nBitmap=16\n");
  Load("[ObservingSite]\nMPCCode=12\n");
  EXPECT_FALSE(Settings.MarkShown[0]);
  EXPECT_FALSE(Settings.MarkBlink[0]);
  EXPECT_FALSE(Settings.MarkShown[3]);
  EXPECT_TRUE(Settings.MarkBlink[3]);
  EXPECT_TRUE(Settings.MarkShown[4] && Settings.MarkBlink[4]);
  EXPECT_EQ(Settings.Bitmap, 0);
  EXPECT_EQ(Settings.MPCCode, "XXX");
  EXPECT_EQ(Settings.CCDCode, 'C');
}

// The configuration is saved under two comma-decimal locales, and the two files must match byte
// for byte, so numbers are written with a point. An unknown key survives the save, and USNOMode=0
// is written out. A password holding '=', LF and CR never appears as plain text yet reads back
// intact. Both files end up readable and writable by the owner only.
TEST_F(SettingsTest, SaveLoadCycleIsStableInAnyLocaleAndKeepsUnknownKeys) {
  Load("[Settings]\nSigmaLimit=3.5\nMyOwnKey=keep me\nUSNOMode=1\n");
  Settings.PixelWide = 0.0068f;
  Settings.USNOMode = 0;
  Settings.MailPwd = "p=a\ns\rs";
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "scripts/setup makes this locale";
  SaveSettings(false, ui_);
  std::string first = sky::ReadWholeFile(cfg_);
  EXPECT_NE(first.find("PixelWide=0.0068"), std::string::npos);
  EXPECT_NE(first.find("FocalLength=2000.0"), std::string::npos);
  EXPECT_NE(first.find("USNOMode=0"), std::string::npos);  // turning it off sticks
  EXPECT_NE(first.find("MyOwnKey=keep me"), std::string::npos);
  EXPECT_EQ(first.find("p=a"), std::string::npos);
  Load("");
  EXPECT_EQ(Settings.MailPwd, "p=a\ns\rs");
  EXPECT_EQ(Settings.USNOMode, 0);
  ASSERT_NE(std::setlocale(LC_ALL, "fr_FR.UTF-8"), nullptr);
  SaveSettings(false, ui_);
  EXPECT_EQ(sky::ReadWholeFile(cfg_), first);
  // Back to the C locale, so later tests parse and print with a point.
  std::setlocale(LC_ALL, "C");
  struct stat st {};
  ASSERT_EQ(stat(cfg_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(ini_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// SaveSettings(true) writes only the display file: the configuration text stays identical although
// SigmaLimit changed, while the new width reaches the ini.
TEST_F(SettingsTest, DisplayOnlyLeavesConfigurationUntouched) {
  const std::string cfg_text = "[Settings]\nSigmaLimit=3.5\n";
  Load(cfg_text);
  Settings.SigmaLimit = 9;
  Settings.WinWidth = 1234;
  SaveSettings(true, ui_);
  EXPECT_EQ(sky::ReadWholeFile(cfg_), cfg_text);
  EXPECT_NE(sky::ReadWholeFile(ini_).find("Width=1234"), std::string::npos);
}

TEST_F(SettingsTest, OldPasswordFormsAreRead) {
  // The older obfuscated form is the raw XORed bytes (key 0xA5, a file-format constant).
  Load("[Internet]\nMailPwd=" + XorString("abc", 0xA5) + "\n");
  EXPECT_EQ(Settings.MailPwd, "abc");
}

// Load alone rewrites the file. The plain MailPassword key disappears and both passwords are
// stored as x: values, which the next Load decodes. A later save still keeps the orbit password
// out of the file.
TEST_F(SettingsTest, PlainPasswordsMoveToTheObfuscatedFormInOneWrite) {
  // Plain forms: the oldest mail key (legacy-password.cfg of the reliability reproducers) and
  // the orbit server's key. A run that never saves must still find both afterwards.
  Load("[Internet]\nMailServer=127.0.0.1:2525\nMailLogin=obs\nMailPassword=Secr3t!pw\n"
       "MPCPassword=orb1ts\n");
  EXPECT_EQ(Settings.MailPwd, "Secr3t!pw");
  EXPECT_EQ(Settings.MPCPassword, "orb1ts");
  std::string stored = sky::ReadWholeFile(cfg_);
  EXPECT_EQ(stored.find("Secr3t"), std::string::npos) << stored;
  EXPECT_EQ(stored.find("orb1ts"), std::string::npos) << stored;
  EXPECT_EQ(stored.find("MailPassword"), std::string::npos) << stored;
  EXPECT_NE(stored.find("MailPwd=x:"), std::string::npos) << stored;
  EXPECT_NE(stored.find("MPCPassword=x:"), std::string::npos) << stored;
  Load("");
  EXPECT_EQ(Settings.MailPwd, "Secr3t!pw");
  EXPECT_EQ(Settings.MPCPassword, "orb1ts");
  SaveSettings(false, ui_);
  EXPECT_EQ(sky::ReadWholeFile(cfg_).find("orb1ts"), std::string::npos);
  Load("");
  EXPECT_EQ(Settings.MPCPassword, "orb1ts");
}

// Each value that does not fit its field's type keeps the default and logs "] Key is out of
// range", while a negative VizierMax fits and is kept. A save after that writes the defaults and
// no "inf", so the next Load gets them back.
TEST_F(SettingsTest, NumbersOutsideTheirTypeKeepTheDefaultAndWarn) {
  // wrap.cfg and settings-float-overflow.cfg of the reliability reproducers.
  Load("[Settings]\nSaturation=70000\nApertureRadius=260\nNoMatch=-1\nCatalog=262\n"
       "MinMag=1" + std::string(300, '9') + ".0\nFitRMS=4" + std::string(39, '0') + ".5\n"
       "[Internet]\nMailPort=4294967321\nVizierMax=-5\n");
  EXPECT_EQ(Settings.Saturation, 60000);
  EXPECT_EQ(Settings.ApertureRadius, 4);
  EXPECT_EQ(Settings.NoMatch, 40);
  EXPECT_EQ(Settings.Catalog, 0);
  EXPECT_EQ(Settings.MailPort, 25);
  EXPECT_EQ(Settings.VizierMax, -5);  // within its type: taken as it is
  EXPECT_FLOAT_EQ(Settings.MinMag, 25.0f);
  EXPECT_FLOAT_EQ(Settings.FitRMS, 0.25f);
  for (const char* key : {"Saturation", "ApertureRadius", "NoMatch", "Catalog", "MailPort", "MinMag",
                          "FitRMS"})
    EXPECT_NE(messages_.str().find(std::string("] ") + key + " is out of range"), std::string::npos)
        << key;
  SaveSettings(false, ui_);
  Load("");
  EXPECT_EQ(Settings.Saturation, 60000);
  EXPECT_FLOAT_EQ(Settings.MinMag, 25.0f);
  EXPECT_EQ(sky::ReadWholeFile(cfg_).find("inf"), std::string::npos);
}

// Loading with no configuration file creates the file and warns that it does not exist.
TEST_F(SettingsTest, MissingConfigurationIsCreatedWithAWarning) {
  Load("");
  EXPECT_TRUE(fs::exists(cfg_));
  EXPECT_NE(messages_.str().find("does not exist."), std::string::npos);
}

// When the configuration's folder cannot be created, the file goes to DataDir and CfgFileName
// follows it. The test deletes that file because it lies outside the temporary folder.
TEST_F(SettingsTest, UnwritableFolderFallsBackToDataFolder) {
  cfg_ = "/proc/no-such-folder/Quillmere.cfg";  // not even root can create it
  Load("");
  EXPECT_EQ(Settings.CfgFileName, Settings.DataDir + "Quillmere.cfg");
  EXPECT_TRUE(fs::exists(Settings.CfgFileName));
  fs::remove(Settings.CfgFileName);
}

}  // namespace
}  // namespace qm
