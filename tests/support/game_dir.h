// A fresh door directory for the game's tests: each test gets its own
// temporary directory, opened as the door directory that the code under
// test and every fake platform made for the test are handed (the working
// directory stays where it is), and removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/files.h"
#include "tests/fake/fake_platform.h"

namespace zm::testing {

class GameDirTest : public ::testing::Test {
 protected:
  // Made before the members of a derived fixture, so that the fake
  // platforms among them are handed this directory too.
  GameDirTest() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           ("zm_game_" + std::to_string(getpid()) + "_" + info->test_suite_name() +
            "_" + info->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    door_dir_.emplace(dir_.string());
    fake::test_door_directory = &*door_dir_;
  }
  ~GameDirTest() override {
    fake::test_door_directory = nullptr;
    door_dir_.reset();
    std::filesystem::remove_all(dir_);
  }
  void SetUp() override {}

  // The door directory the code under test is handed.
  const files::Directory& door() const { return *door_dir_; }
  // `name` inside the door directory.
  std::filesystem::path At(const std::string& name) const { return dir_ / name; }

  void WriteFile(const std::string& name, const std::string& bytes) const {
    std::ofstream(At(name), std::ios::binary) << bytes;
  }
  std::string ReadFile(const std::string& name) const {
    std::ifstream in(At(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(At(name)); }

  std::filesystem::path dir_;
  std::optional<files::Directory> door_dir_;
};

}  // namespace zm::testing
