// The program's own options and its client modes: one table for the dispatch, the usage and
// --version, so a new mode is one row.
#pragma once

#include <string>

struct ClientMode {
  const char* option;     // "--watch"
  const char* arguments;  // "[NODE[.PID]]", empty for none
  const char* purpose;    // a line of the usage
  void (*run)();          // never returns: ends the program with the mode's exit code
};

// Runs the client mode the command line asks for, if any; refuses (exit 2, on standard error,
// before anything is opened) an option the door does not know. Returns for a door session.
void CommandLineDispatch();
// The whole usage text, as --help prints it; its first block is what a refusal shows.
std::string CommandLineUsage();
std::string CommandLineVersion();
