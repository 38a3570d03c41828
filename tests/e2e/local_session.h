// A door run from the sysop's chair with the demo's files, in a local session unless a test
// says otherwise; what the start-up, title screen and menu tests share.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness/harness.h"

inline constexpr char kTitlePrompt[] = "Press SPACE to access the database.";
inline constexpr char kMenuPrompt[] = "Press the letter (A, D, C, S, L, or Q) to select the option:";

inline std::string DemoFile(const std::string& name) {
  std::ifstream in(std::filesystem::path(TABRINEL_SOURCE_DIR) / "demo" / name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The demo's TABRINEL.CFG as lines, so expectations follow the file instead of copying it.
inline std::vector<std::string> DemoConfigLines() {
  std::vector<std::string> lines;
  std::string text = DemoFile("TABRINEL.CFG"), line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// WriteCentered's column for a text of this many characters.
inline int CentredColumn(size_t length) {
  int column = (80 - int(length)) / 2;
  return column > 0 ? column : 1;
}

// The row's characters from `column` on, as many as `text` has (ASCII texts only).
inline std::string At(const std::string& row, int column, size_t length) {
  if (size_t(column - 1) >= row.size()) return {};
  return row.substr(size_t(column - 1), length);
}

class LocalSessionTest : public testing::Test {
 protected:
  void TearDown() override { DoorRunStop(run); }

  void Start(DoorOptions options) { ASSERT_TRUE(DoorRunStart(run, options)) << "could not start " TABRINEL_BINARY; }

  void StartLocal() {
    DoorOptions options;
    options.args = {"/S"};
    Start(options);
  }

  // Every demo file but one, for the runs where that file must be missing.
  static DoorOptions Without(const std::string& missing) {
    DoorOptions options;
    options.demoFiles = false;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(TABRINEL_SOURCE_DIR) / "demo")) {
      std::string name = entry.path().filename().string();
      if (entry.is_regular_file() && name != missing) options.files.emplace_back(name, DemoFile(name));
    }
    options.args = {"/S"};
    return options;
  }

  void ReachTitle() {
    ASSERT_TRUE(DoorRunWaitConsoleRow(run, 23, kTitlePrompt)) << DoorRunConsoleText(run);
  }

  void ReachMenu() {
    ReachTitle();
    DoorRunTypeConsole(run, " ");
    ASSERT_TRUE(DoorRunWaitConsoleRow(run, 16, kMenuPrompt)) << DoorRunConsoleText(run);
  }

  int CellPc(int column, int row) {
    CellInfo cell = DoorRunConsoleCell(run, column, row);
    return PcColour(cell.fg, cell.bold);
  }

  // The whole console history as one text, each screen's rows on their own lines.
  std::string EverythingShown() {
    std::string all;
    for (const std::string& screen : DoorRunConsoleHistory(run)) all += "\n" + screen + "\n";
    return all;
  }

  DoorRun run;
};
