// The data tools' command line, the mode first:
//   tabrinel --check | --repair [-C DIR]
//   tabrinel --export [-C DIR] [--format csv|json] [--all] [FILE|-]
//   tabrinel --import [-C DIR] [--format csv|json] [--dry-run] FILE|-
// FILE is taken from DIR, as git and tar take theirs.
#include <string>

#include "platform/os/os.h"
#include "tools/tools.h"

namespace {

constexpr const char* kModes[] = {"--check", "--repair", "--export", "--import"};

bool IsMode(const std::string& word) {
  for (const char* mode : kModes) {
    if (word == mode) return true;
  }
  return false;
}

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: tabrinel --check [-C DIR]\n"
               "       tabrinel --repair [-C DIR]\n"
               "       tabrinel --export [-C DIR] [--format csv|json] [--all] [FILE|-]\n"
               "       tabrinel --import [-C DIR] [--format csv|json] [--dry-run] FILE|-\n");
  ProgramExit(kToolsExitTrouble);
}

// A file's format from its name when --format does not give it: .json and .jsonl are JSON.
ToolsFormat FormatOf(const std::string& path) {
  auto endsWith = [&path](std::string_view end) {
    return path.size() >= end.size() && path.compare(path.size() - end.size(), end.size(), end) == 0;
  };
  return endsWith(".json") || endsWith(".jsonl") ? ToolsFormat::Json : ToolsFormat::Csv;
}

}  // namespace

void ToolsRun(std::string (*sysopName)()) {
  std::string mode, file, directory;
  bool haveFile = false, all = false, dryRun = false, formatGiven = false;
  ToolsFormat format = ToolsFormat::Csv;
  for (int i = 1; i <= ParamCount(); ++i) {
    const std::string word = ParamStr(i);
    if (word == "-C" && i < ParamCount()) {
      directory = ParamStr(++i);
    } else if (IsMode(word) && mode.empty()) {
      mode = word;
    } else if (word == "--format" && i < ParamCount()) {
      const std::string name = ParamStr(++i);
      if (name != "csv" && name != "json") Usage();
      format = name == "json" ? ToolsFormat::Json : ToolsFormat::Csv;
      formatGiven = true;
    } else if (word == "--all" && mode == "--export") {
      all = true;
    } else if (word == "--dry-run" && mode == "--import") {
      dryRun = true;
    } else if (!haveFile && (mode == "--export" || mode == "--import") && (word == "-" || word[0] != '-')) {
      file = word;
      haveFile = true;
    } else {
      Usage();
    }
  }
  if (formatGiven && mode != "--export" && mode != "--import") Usage();
  if (mode == "--import" && !haveFile) Usage();
  if (!directory.empty()) {
    std::string error;
    if (!DosChangeDirectory(directory, error)) {
      std::fprintf(stderr, "tabrinel: cannot change to %s: %s\n", directory.c_str(), error.c_str());
      ProgramExit(kToolsExitTrouble);
    }
  }
  if (!formatGiven) format = FormatOf(file);
  int code = kToolsExitTrouble;
  if (mode == "--check") {
    code = CheckRun();
  } else if (mode == "--repair") {
    code = RepairRun();
  } else if (mode == "--export") {
    code = ExportRun(ExportOptions{format, all}, file);
  } else {
    code = ImportRun(ImportOptions{format, dryRun}, file, sysopName);
  }
  std::fflush(stdout);
  ProgramExit(code);
}
