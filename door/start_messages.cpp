// DoorStartFailure, DoorStartFailureKept, DoorStartWarning: what start-up tells the sysop.
// The console shows it (unless the console may be the caller's line, which start-up holds
// back), the log records it, and the cause of an end is shown again once the door's screen
// is gone.
#include <string>

#include "door/session_log.h"
#include "door/startup.h"
#include "platform/console/console.h"
#include "platform/os/os.h"

namespace {

// Bells ring on the console only; the log and the terminal afterwards get the words.
std::string WithoutBells(std::string_view line) {
  std::string words;
  for (char c : line)
    if (c != '\a') words += c;
  return words;
}

}  // namespace

void DoorStartFailure(std::string_view line) {
  ConsoleWriteLn(line);
  DoorStartFailureKept(line);
}

void DoorStartFailureKept(std::string_view line) {
  const std::string words = WithoutBells(line);
  if (words.empty()) return;
  SessionLogNote(words);
  ExitKeepLine(words);
}

void DoorStartWarning(std::string_view line) {
  ConsoleWriteLn(line);
  SessionLogNote(WithoutBells(line));
}
