// LaunchTakeOptions, LaunchLocateDropFile, LaunchApplyLine: the launcher's options and the
// caller's line named by the drop file.
#include "door/launch.h"

#include <filesystem>

#include "door/dropfiles/drop_path.h"
#include "door/session.h"
#include "door/startup.h"
#include "platform/console/console.h"
#include "platform/os/os.h"
#include "platform/line/line.h"
#include "util/text.h"

DoorLaunch doorLaunch;

namespace {

// The file a BBS type reads; empty for the types that read none.
std::string FormatNameOf(uint8_t type, const std::string& dorinfoNode) {
  switch (type) {
    case kBbsDoor32: return "DOOR32.SYS";
    case kBbsDoorSys: return "DOOR.SYS";
    case kBbsDorinfo: return "DORINFO" + dorinfoNode + ".DEF";
    case kBbsWwiv: return "CHAIN.TXT";
    case kBbsPcBoard12:
    case kBbsPcBoard14: return "PCBOARD.SYS";
    case kBbsWildcat: return "CALLINFO.BBS";
    case kBbsPhoenix: return "INFO.BBS";
    default: return "";
  }
}

constexpr const char* kKnownNames = "DOOR32.SYS, DOOR.SYS, DORINFOn.DEF, CHAIN.TXT, PCBOARD.SYS, CALLINFO.BBS, INFO.BBS";

bool Exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(DosResolveName(path), ignored);
}

void FailStart(const std::string& message) {
  DoorStartFailure("\a\a" + message + "\a\a");
  ProgramExit(0);
}

}  // namespace

void LaunchTakeOptions() {
  for (int i = 1; i <= ParamCount();) {
    const std::string word = ParamStr(i);
    const std::string upper = UpperText(word);
    if (upper == "--CONNECT" || upper.starts_with("--CONNECT=")) {
      ParamErase(i);
      if (upper.size() > 10) {
        doorLaunch.connectTo = word.substr(10);
      } else if (i <= ParamCount()) {
        doorLaunch.connectTo = ParamStr(i);
        ParamErase(i);
      }
      continue;
    }
    const bool option = word.size() >= 2 && word[0] == '-' && (upper[1] == 'D' || upper[1] == 'N' || upper[1] == 'H');
    if (!option) {
      ++i;
      continue;
    }
    std::string value = word.substr(2);
    ParamErase(i);
    if (value.empty() && i <= ParamCount()) {
      value = ParamStr(i);
      ParamErase(i);
    }
    switch (upper[1]) {
      case 'D': doorLaunch.dropPath = value; break;
      case 'N': doorLaunch.nodeText = value; break;
      default:
        doorLaunch.handleGiven = true;
        doorLaunch.handle = NumberOrZero(value);
        break;
    }
  }
}

void LaunchLocateDropFile() {
  DoorSession& s = doorSession;
  if (doorLaunch.dropPath.empty()) return;
  const std::string path = DosResolveName(doorLaunch.dropPath);
  std::error_code ignored;
  if (!std::filesystem::is_directory(path, ignored)) {
    dropFileLocation.file = path;
    const uint8_t named = DropTypeFromName(path, s.bbsType);
    if (named != 0) s.bbsType = named;
    // With neither the name nor BBSTYPE telling the format no reader would run, and the caller
    // would get a session of 0 minutes.
    if (named == 0 && s.bbsType != kBbsCommandLine && FormatNameOf(s.bbsType, "").empty())
      FailStart("-D " + doorLaunch.dropPath + ": not a drop file name the door knows (" + kKnownNames + ")");
    return;
  }
  dropFileLocation.directory = path;
  std::string node = ParamStr(1);
  if (node.empty()) node = doorLaunch.nodeText;
  const std::string configured = FormatNameOf(s.bbsType, node);
  if (!configured.empty()) return;
  // No BBSTYPE names a format: the first drop file found in the directory decides, the formats
  // that also name the caller's line first.
  for (uint8_t type : {kBbsDoor32, kBbsDoorSys, kBbsDorinfo, kBbsWwiv, kBbsPcBoard14, kBbsWildcat, kBbsPhoenix}) {
    const std::string name = FormatNameOf(type, node.empty() ? "1" : node);
    if (Exists(DropFilePath(name))) {
      dropFileLocation.file = DosResolveName(DropFilePath(name));
      s.bbsType = type;
      return;
    }
  }
  FailStart("No drop file in " + doorLaunch.dropPath);
}

bool LaunchNamesOwnLine() {
  return !doorLaunch.connectTo.empty() || (doorLaunch.handleGiven && (doorLaunch.handle < -1 || doorLaunch.handle > 1));
}

std::string LaunchLineAdvice() {
  if (!doorLaunch.connectTo.empty())
    return "check that the board listens on " + doorLaunch.connectTo +
           " for this door (ss -ltn shows the listening ports) and that the door starts while it waits.";
  return "check that the board passes the caller's socket to the door as handle " +
         IntToText(doorLaunch.lineHandle) + " (it must stay open across exec).";
}

std::string LaunchLineForHandle(int32_t handle, bool telnet) {
  if (handle >= -1 && handle <= 1) return "stdio";
  return (telnet ? "telnet:" : "fd:") + IntToText(handle);
}

void LaunchApplyLine() {
  DoorSession& s = doorSession;
  if (doorLaunch.handleGiven) {
    // -H names the caller's socket whatever the drop file said about the line.
    doorLaunch.lineSetting = LaunchLineForHandle(doorLaunch.handle, true);
    doorLaunch.lineHandle = doorLaunch.handle;
    doorLaunch.lineSource = "-H";
    s.localMode = false;
    if (s.comPort == 0) s.comPort = 1;
  }
  if (!doorLaunch.connectTo.empty()) {
    const std::string& where = doorLaunch.connectTo;
    doorLaunch.lineSetting = "connect:" + (where.find(':') == std::string::npos ? "127.0.0.1:" + where : where);
    doorLaunch.lineSource = "--connect";
    s.localMode = false;
    if (s.comPort == 0) s.comPort = 1;
  }
  // A board that starts the door on a pty of its own puts its user there, whatever its drop
  // file says about the line (WWIV writes a local DOOR32.SYS for every caller on Linux), and
  // leaves no sysop terminal. That user is served as a caller on standard I/O: a local session
  // would make the pty the console, the sysop's keys and a shell among them.
  if (s.localMode && doorLaunch.lineSetting.empty() && ConsoleStdioIsLaunchPty()) {
    doorLaunch.lineSetting = "stdio";
    doorLaunch.lineSource = "the launcher's pty";
    s.localMode = false;
    if (s.comPort == 0) s.comPort = 1;
  }
  const int32_t node = NumberOrZero(doorLaunch.nodeText);
  if (!doorLaunch.nodeText.empty() && static_cast<uint8_t>(node) > 0) s.nodeNumber = static_cast<uint8_t>(node);

  if (s.localMode || doorLaunch.lineSetting.empty()) return;
  if (doorLaunch.lineSetting == "stdio") {
    ConsoleAvoidStdio(true);
  } else if (doorLaunch.connectTo.empty() && !LineDescriptorOpen(doorLaunch.lineHandle)) {
    FailStart(doorLaunch.lineSource + ": the caller's handle " + IntToText(doorLaunch.lineHandle) +
              " is not an open descriptor");
  }
  LineSetSetting(s.comPort, doorLaunch.lineSetting);
}
