#pragma once
// Test fixture: the archives of data/make_test_zips.py (written by Python's zipfile, an
// independent writer) in a private folder made once per test binary run, and an empty target
// folder per test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/folders.h"

namespace sky::testing {

class ZipFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    archives_ = sky::MakePrivateTempFolder("zips");
    std::filesystem::path script =
        std::filesystem::path(__FILE__).parent_path() / "data/make_test_zips.py";
    std::string command = "/usr/bin/python3 " + script.string() + " " + archives_.string();
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(archives_); }
  void SetUp() override { target_ = sky::MakePrivateTempFolder("unzip-target"); }
  void TearDown() override { std::filesystem::remove_all(target_); }

  static std::filesystem::path Archive(const std::string& name) { return archives_ / name; }

  static inline std::filesystem::path archives_;
  std::filesystem::path target_;
};

}  // namespace sky::testing
