// A private working directory per test, the drop files written into it as bytes, and the
// emulated local screen read back as text.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "door/session.h"
#include "platform/console/console.h"
#include "platform/os/os.h"

class DoorDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           (std::string("tabrinel-door-") + std::to_string(getpid()) + "-" + info->test_suite_name() + "-" +
            info->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    doorSession = DoorSession{};
    SetParams({});
    ConsoleClrScr();
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }

  // Empties the working directory (the directory itself stays the process's cwd).
  static void ClearDir() {
    for (const auto& entry : std::filesystem::directory_iterator(".")) std::filesystem::remove_all(entry.path());
  }
  static void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
  }
  static void SetParams(std::vector<std::string> params) {
    static std::vector<std::string> keep;
    static std::vector<char*> argv;
    keep = std::move(params);
    keep.insert(keep.begin(), "tabrinel");
    argv.clear();
    for (std::string& p : keep) argv.push_back(p.data());
    argv.push_back(nullptr);
    ParamInit(static_cast<int>(keep.size()), argv.data());
  }

  // The screen rows, blanks on the right removed.
  static std::vector<std::string> ScreenRows() {
    std::vector<std::string> rows;
    for (int r = 0; r < textScreen.rows; ++r) {
      std::string row;
      for (int c = 0; c < kScreenColumns; ++c) row += static_cast<char>(textScreen.cells[r][c].ch);
      row.erase(row.find_last_not_of(' ') + 1);
      rows.push_back(row);
    }
    return rows;
  }
  static bool ScreenShows(const std::string& line) {
    for (const std::string& row : ScreenRows()) {
      if (row == line) return true;
    }
    return false;
  }
  // Installed inside a death test: the screen goes to stderr on the way out, where
  // EXPECT_EXIT can match it.
  static void DumpScreenOnExit() {
    ExitChainInstall([] {
      for (const std::string& row : ScreenRows()) {
        if (!row.empty()) std::fprintf(stderr, "[%s]\n", row.c_str());
      }
    });
  }

  std::filesystem::path dir_, previous_;
};
