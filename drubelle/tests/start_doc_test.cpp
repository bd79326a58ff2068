/*
 * Tests StartDoc in two settings. In the first, a private folder's bin holds a shell script named
 * xdg-open, first on PATH, that writes its argument count and arguments to a file. In the second,
 * the test data folder has no help file. Both tests change the current folder and restore it.
 */
#include "drubelle/start_doc.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>
#include <filesystem>
#include <fstream>

#include "common/atomic_file.h"
#include "common/folders.h"
#include "drubelle/viewer_error.h"
#include "qt_environment.h"

namespace drubelle {
namespace {

namespace fs = std::filesystem;

// An xdg-open first on PATH that writes down its arguments.
TEST(StartDoc, HandsTheHelpFileToXdgOpen) {
  fs::path work = sky::MakePrivateTempFolder("drubelle-help");
  fs::create_directory(work / "bin");
  fs::path record = work / "opened.txt";
  // The script writes a .tmp file and renames it, so the polling below never reads a half-written
  // record.
  sky::WriteFileAtomically(work / "bin/xdg-open",
                           "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + record.string() +
                               ".tmp'\n"
                               "mv '" +
                               record.string() + ".tmp' '" + record.string() + "'\n",
                           0755);
  sky::WriteFileAtomically(work / "drubelle.hlp", "help");
  std::string path = qEnvironmentVariable("PATH").toStdString();
  qputenv("PATH", QByteArray::fromStdString((work / "bin").string() + ":" + path));
  fs::path here = fs::current_path();
  fs::current_path(work);
  StartDoc("drubelle.hlp");
  fs::current_path(here);
  qputenv("PATH", QByteArray::fromStdString(path));

  // xdg-open runs detached, so the test polls every 20 ms for up to 10 s for the record.
  QElapsedTimer waited;
  waited.start();
  while (!fs::exists(record) && waited.elapsed() < 10000) QThread::msleep(20);
  ASSERT_TRUE(fs::exists(record));
  // One argument, the help file's absolute path, as the leading count line "1" shows.
  EXPECT_EQ(sky::ReadWholeFile(record), "1\n" + (work / "drubelle.hlp").string() + "\n");
  fs::remove_all(work);
}

TEST(StartDoc, MissingFileIsError53) {
  fs::path here = fs::current_path();
  fs::current_path(DRUBELLE_TEST_DATA);
  int number = 0;
  try {
    StartDoc("drubelle.hlp");
  } catch (const ViewerError& e) {
    number = e.number();
  }
  fs::current_path(here);
  EXPECT_EQ(number, 53);
}

}  // namespace
}  // namespace drubelle
