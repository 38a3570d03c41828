// What today's BBSes put on the door's command line, beside the parameters the door always
// took: -D <path> (the drop file, or the directory that holds it), -N <node>, -H <handle>
// (the caller's connected socket) and --connect <[host:]port> (a board that serves the caller
// on a local port). Each is accepted in any letter case, anywhere, with its value as the next
// word or joined to it (-H5, --connect=2323), and is taken out of the command line before the
// other parameters are read, so every older command line keeps its meaning.
#pragma once

#include <cstdint>
#include <string>

struct DoorLaunch {
  std::string dropPath;  // -D
  std::string nodeText;  // -N, as given
  bool handleGiven = false;  // -H
  int32_t handle = 0;
  std::string connectTo;  // --connect
  // The caller's line that the drop file or -H names, in place of TABRINEL_COMn: empty for
  // none, else a line setting ("stdio", "telnet:N", "fd:N"); `lineHandle` is N.
  std::string lineSetting;
  int32_t lineHandle = -1;
  std::string lineSource;  // what named it, for the start-up error
};
extern DoorLaunch doorLaunch;

// Takes -D, -N and -H out of the command line.
void LaunchTakeOptions();
// The command line names the caller's line itself: -H with a socket's handle, or --connect.
bool LaunchNamesOwnLine();
// What to check on Linux when the launcher's line cannot be opened.
std::string LaunchLineAdvice();
// Before a remote start's reader: where the drop file is, and the format its name tells.
void LaunchLocateDropFile();
// The line setting a handle stands for: -1, 0 and 1 are standard input and output.
std::string LaunchLineForHandle(int32_t handle, bool telnet);
// After the reader: -H and -N take effect, and the line the drop file named is checked and
// handed to the line layer. A handle that is not an open descriptor ends the door (exit 0).
void LaunchApplyLine();
