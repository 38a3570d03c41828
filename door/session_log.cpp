// The session log. The file stays open for the session: one descriptor, O_APPEND, one
// write() per line, so the nodes sharing the log never split each other's lines. Neither the
// open nor a write ever waits: a log that cannot take a line costs the line, not the session.
#include "door/session_log.h"

#include "door/dropfiles/drop_path.h"
#include "door/launch.h"
#include "door/service.h"
#include "door/session.h"
#include "platform/os/os.h"
#include "platform/console/console.h"
#include "platform/text/text.h"
#include "util/text.h"

namespace {

constexpr int kWarningPauseMs = 2000;

struct SessionLogState {
  DosFile file;
  bool ended;   // the end line is written
  bool tried;   // opening was tried; `openError` says why it failed
  std::string openError;
  int dropped;  // lines the file could not take
};
SessionLogState sessionLog{};

bool LogOpen() { return sessionLog.file.fd >= 0; }

// A line the file cannot take at once (a full disk) is dropped, never waited for: the
// session goes on. The sysop hears of it once; the end line says how many went.
void Append(std::string_view event) {
  if (!LogOpen()) return;
  if (DosAppend(sessionLog.file, SessionLogLine(event) + "\n")) return;
  if (++sessionLog.dropped > 1) return;
  ConsoleWriteLn("");
  ConsoleWriteLn("\aLog file, " + SessionLogText(doorSession.logFilePath) +
                 ", could not take a line; the session goes on, and the end line counts what it missed.");
}

void AppendEnd(std::string event) {
  if (sessionLog.dropped > 0)
    event += "; " + IntToText(sessionLog.dropped) + (sessionLog.dropped == 1 ? " line" : " lines") + " not logged";
  Append(event);
  sessionLog.ended = true;
}

std::string Quoted(std::string_view text) { return "\"" + SessionLogText(text) + "\""; }

// The drop file the reader of the session's format opened, as it is named on disk (with the
// node directory the command line gave); empty for a start without one.
std::string DropFileRead() {
  std::string name;
  switch (doorSession.bbsType) {
    case kBbsPcBoard12:
    case kBbsPcBoard14: name = "PCBOARD.SYS"; break;
    case kBbsWwiv: name = "CHAIN.TXT"; break;
    case kBbsPhoenix: name = "INFO.BBS"; break;
    case kBbsWildcat: name = "CALLINFO.BBS"; break;
    case kBbsDoor32: name = "DOOR32.SYS"; break;
    case kBbsDoorSys: name = "DOOR.SYS"; break;
    case kBbsDorinfo: {
      // The node text as the DORINFO reader takes it.
      std::string node = ParamStr(1);
      if (node.empty()) node = DropDorinfoNodeFromName();
      if (node.empty()) node = doorLaunch.nodeText;
      name = "DORINFO" + node + ".DEF";
      break;
    }
    default: return "";
  }
  return DosResolveName(DropFilePath(name));
}

// How the session started, from the command line and what start-up made of it.
std::string StartDescription() {
  const DoorSession& s = doorSession;
  const std::string first = UpperText(ParamStr(1));
  const std::string second = UpperText(ParamStr(2));
  std::string how;
  if (const std::string service = DoorServiceDescription(); !service.empty()) {
    how = service;
  } else if (first == "/S") {
    how = "local, sysop fast logon";
  } else if (first == "/L" || second == "/L" || second == "/S") {
    how = "local";
  } else if (s.localMode && s.userFirstName == "SYSTEM" && s.userLastName == "MAINT") {
    how = "maintenance " + SessionLogText(ParamStr(1));
  } else if (s.bbsType == kBbsCommandLine) {
    how = s.localMode ? std::string("command line, local")
                      : "command line, COM" + IntToText(s.comPort) + " at " + IntToText(s.baudRate) + " bps";
  } else if (const std::string file = DropFileRead(); !file.empty()) {
    how = std::string(s.localMode ? "local" : "remote") + ", drop file " + SessionLogText(file);
  } else {
    how = s.localMode ? "local, no drop file" : "remote, no drop file";
  }
  return "start " + how + ", " + IntToText(s.timeLeft) + " minutes";
}

std::string TwoDigits(int n) { return (n < 10 ? "0" : "") + IntToText(n); }

void WriteEndFromExit() {
  if (!LogOpen()) return;
  if (!sessionLog.ended) {
    switch (ExitCauseInProgress()) {
      case ExitCause::IoError: {
        std::string where = ExitIoErrorFile();
        if (!ExitIoErrorDetail().empty()) where += (where.empty() ? "" : ": ") + ExitIoErrorDetail();
        AppendEnd("end: I/O error " + IntToText(ExitCodeInProgress()) + (where.empty() ? "" : ", " + SessionLogText(where)));
        break;
      }
      case ExitCause::Signal: AppendEnd("end: ended by a signal"); break;
      case ExitCause::Hangup: AppendEnd("end: hang-up"); break;
      case ExitCause::Ordinary: AppendEnd("end: exit code " + IntToText(ExitCodeInProgress())); break;
    }
  }
  DosClose(sessionLog.file);
}

}  // namespace

std::string SessionLogText(std::string_view text) {
  std::string safe;
  for (char c : text) {
    const uint8_t byte = static_cast<uint8_t>(c);
    if (byte < 0x20 || byte == 0x7F)
      safe += '.';
    else if (byte >= 0x80)
      Cp437AppendUtf8(byte, safe);
    else
      safe += c;
  }
  return safe;
}

std::string SessionLogLine(std::string_view event) {
  const ClockDate date = ClockGetDate();
  const ClockTime time = ClockGetTime();
  std::string line = IntToText(date.year) + "-" + TwoDigits(date.month) + "-" + TwoDigits(date.day) + " " +
                     TwoDigits(time.hour) + ":" + TwoDigits(time.minute) + ":" + TwoDigits(time.second);
  line += " node " + IntToText(doorSession.nodeNumber) + " ";
  line += SessionLogText(doorSession.userFirstName + " " + doorSession.userLastName) + ": ";
  line += event;
  return line;
}

void SessionLogOpen() {
  if (doorSession.logFilePath.empty() || sessionLog.tried) return;
  sessionLog.tried = true;
  if (!DosOpenAppend(sessionLog.file, doorSession.logFilePath, sessionLog.openError)) return;
  sessionLog.ended = false;
  sessionLog.dropped = 0;
  ExitChainInstall(WriteEndFromExit);
}

void SessionLogNote(std::string_view text) { Append("start-up: " + SessionLogText(text)); }

void SessionLogBegin() {
  if (doorSession.logFilePath.empty()) return;
  SessionLogOpen();
  if (!LogOpen()) {
    ConsoleWriteLn("");
    ConsoleWriteLn("\a\aLog file, " + SessionLogText(doorSession.logFilePath) + ", cannot be opened (" +
                   sessionLog.openError + "); the session is not logged.\a\a");
    Delay(kWarningPauseMs);
    return;
  }
  Append(StartDescription());
}

void SessionLogRecord(std::string_view action, int32_t number, std::string_view title) {
  Append(std::string(action) + " record " + IntToText(number) + " " + Quoted(title));
}

void SessionLogSearch(std::string_view text) { Append("search " + Quoted(text)); }

void SessionLogMessage(std::string_view message) {
  const bool refusal = message.substr(0, 6) == "Error ";
  Append((refusal ? "refused: " : "notice: ") + SessionLogText(message));
}

void SessionLogSysop(std::string_view action) { Append("sysop " + std::string(action)); }

void SessionLogEnd(std::string_view reason) {
  if (!LogOpen() || sessionLog.ended) return;
  AppendEnd("end: " + std::string(reason));
}
