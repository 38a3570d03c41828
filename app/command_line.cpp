// CommandLineDispatch, CommandLineUsage, CommandLineVersion: the client modes, the usage and
// the refusal of options the door does not know. Nothing here opens a terminal or a line:
// a sysop who mistypes an option must not start a session on /dev/ttyS0.
#include "app/command_line.h"

#include <cstdio>
#include <span>
#include <string>

#include "door/config.h"
#include "platform/os/os.h"
#include "tools/tools.h"
#include "util/text.h"
#include "watch/watch.h"

namespace {

constexpr const char* kConfigFileName = "tabrinel.ctl";

[[noreturn]] void RunHelp() {
  std::fputs(CommandLineUsage().c_str(), stdout);
  ProgramExit(0);
}

[[noreturn]] void RunVersion() {
  std::fputs(CommandLineVersion().c_str(), stdout);
  ProgramExit(0);
}

// The configuration as the door would read it here, and what it would warn about.
[[noreturn]] void RunCheckConfig() {
  if (ParamCount() != 1) {
    std::fprintf(stderr, "tabrinel: --check-config takes no argument\n");
    ProgramExit(kExitUsage);
  }
  const DoorConfigRead read = DoorConfigLoad(kConfigFileName);
  if (!read.found) {
    std::printf("%s: cannot be read: %s; the door would end at start-up.\n", kConfigFileName,
                read.openErrorText.c_str());
    ProgramExit(1);
  }
  for (const std::string& line : DoorConfigDescribe(read, kConfigFileName)) std::printf("%s\n", line.c_str());
  bool problems = !read.warnings.empty();
  if (problems) std::printf("\n");
  for (const std::string& warning : read.warnings) std::printf("%s\n", warning.c_str());
  if (read.invalidLineNumber != 0) {
    std::printf("%s line %d: Invalid Parameter, %s\nThe door would end at start-up; the lines after it are not read.\n",
                kConfigFileName, read.invalidLineNumber, read.invalidLine.c_str());
    problems = true;
  }
  if (read.readError) {
    std::printf("%s: %s\n", kConfigFileName, read.readErrorText.c_str());
    problems = true;
  }
  ProgramExit(problems ? 1 : 0);
}

// The name an imported record without a submitter gets: the sysop's, as the door reads it.
std::string ConfiguredSysopName() {
  if (!DoorConfigLoad(kConfigFileName).found) return "";
  return doorSession.sysopFirstName + " " + doorSession.sysopLastName;
}

[[noreturn]] void RunDataTool() { ToolsRun(ConfiguredSysopName); }

constexpr ClientMode kClientModes[] = {
    {"--nodes", "", "list the running doors, a line per node", WatchRun},
    {"--watch", "[NODE[.PID]]", "watch a running door's console; Ctrl-] leaves", WatchRun},
    {"--check-config", "", "tabrinel.ctl as the door reads it, and its warnings",
     RunCheckConfig},
    {"--check", "[-C DIR]", "do DATABASE.DTA and DATABASE.IDX agree?", RunDataTool},
    {"--repair", "[-C DIR]", "rebuild the index, mend number fields", RunDataTool},
    {"--export", "[-C DIR] [--format csv|json] [--all] [FILE|-]", "the records as CSV or JSON lines", RunDataTool},
    {"--import", "[-C DIR] [--format csv|json] [--dry-run] FILE|-", "records added from CSV or JSON lines",
     RunDataTool},
    {"--help", "", "this text", RunHelp},
    {"--version", "", "the version", RunVersion},
};

const char kSessionForms[] =
    "usage: tabrinel [-D DROPFILE|DIR] [-N NODE] [-H HANDLE] [--connect [HOST:]PORT]\n"
    "                                  a caller's session, from the drop file BBSTYPE names\n"
    "       tabrinel PORT SPEED MINUTES\n"
    "                                  a caller's session from the command line (BBSTYPE EDIT)\n"
    "       tabrinel [NODE] /L         a local session; asks for the caller's names\n"
    "       tabrinel /S                a local session as the sysop (SYSOPFIRST, SYSOPLAST)\n"
    "       tabrinel /M                maintenance, as SYSTEM MAINT; also /LIST /SCAN /DUMP\n"
    "                                  /SIZEGRAPH /UTILGRAPH /POLL /SEND /GET /REQLIST\n"
    "                                  /ATTACHLIST /HELP\n"
    "       tabrinel ? | /?            the option list on the console\n";

const char kDetails[] =
    "\n"
    "The switches may be written in any letter case; -D, -N and -H take their value as the\n"
    "next word or joined to it (-H5), --connect also as --connect=PORT.\n"
    "\n"
    "Environment:\n"
    "  TABRINEL_CONSOLE        the sysop's terminal: a terminal's path, or none; unset, this\n"
    "                          terminal when standard input and output are one\n"
    "  TABRINEL_COM1..4        the caller's line of each COM port: a device path, stdio, fd:N,\n"
    "                          telnet:N, listen:HOST:PORT or connect:HOST:PORT, each with an\n"
    "                          optional ,cp437 ,utf8 or ,auto; unset, /dev/ttyS0 to /dev/ttyS3\n"
    "  TABRINEL_STALL_SECONDS  how long a reader that takes nothing is waited for (1-86400, 60)\n"
    "  COMSPEC, SHELL          the sysop's shell for ALT-D (else /bin/sh)\n"
    "  XDG_RUNTIME_DIR         where the watch sockets are made (else ./tabrinel-run)\n"
    "\n"
    "Files, keywords, keys and exit codes: tabrinel(1).\n";

std::string ModeLine(const ClientMode& mode) {
  std::string line = std::string("       tabrinel ") + mode.option;
  if (*mode.arguments) line += std::string(" ") + mode.arguments;
  if (line.size() < 33) {
    line.resize(34, ' ');
  } else {
    line += "\n" + std::string(34, ' ');
  }
  return line + mode.purpose + "\n";
}

std::string UsageForms() {
  std::string forms = kSessionForms;
  for (const ClientMode& mode : kClientModes) forms += ModeLine(mode);
  return forms;
}

const ClientMode* ModeNamed(const std::string& word) {
  for (const ClientMode& mode : kClientModes)
    if (word == mode.option) return &mode;
  return nullptr;
}

[[noreturn]] void Refuse(const std::string& why) {
  std::fprintf(stderr, "tabrinel: %s\n%s\nFor more: tabrinel --help\n", why.c_str(), UsageForms().c_str());
  ProgramExit(kExitUsage);
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// What the door takes beside the parameters it always took: -D, -N, -H and --connect, as the
// launch options read them. Everything else that looks like an option is a mistake; a lone
// "-" or a negative number ("-5" minutes) is a parameter.
void RefuseUnknownOptions() {
  const int count = ParamCount();
  for (int i = 1; i <= count; ++i) {
    const std::string word = ParamStr(i);
    const std::string upper = UpperText(word);
    if (upper == "--CONNECT") {
      if (i == count) Refuse("--connect needs a [HOST:]PORT");
      ++i;
      continue;
    }
    if (upper.starts_with("--CONNECT=")) continue;
    if (word.starts_with("--")) Refuse("unknown option " + word);
    if (word.size() < 2 || word[0] != '-' || !IsLetter(word[1])) continue;
    if (upper[1] != 'D' && upper[1] != 'N' && upper[1] != 'H') Refuse("unknown option " + word);
    if (word.size() > 2) continue;
    if (i == count) {
      if (upper[1] == 'H') RunHelp();  // -h alone asks for help; with a value it is the handle
      Refuse(word + " needs a value");
    }
    ++i;
  }
}

}  // namespace

std::string CommandLineUsage() { return UsageForms() + kDetails; }

std::string CommandLineVersion() {
  return std::string("tabrinel ") + TABRINEL_VERSION + "\nLicence: MIT (see the LICENSE file)\n";
}

void CommandLineDispatch() {
  if (const ClientMode* mode = ModeNamed(ParamStr(1))) mode->run();
  // Help and version asked for after other words still answer, as most programs do.
  for (int i = 2; i <= ParamCount(); ++i)
    if (ParamStr(i) == "--help" || ParamStr(i) == "--version") ModeNamed(ParamStr(i))->run();
  RefuseUnknownOptions();
}
