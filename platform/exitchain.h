// Exit procedures and the general I/O-error exit. Every end of the program passes through
// ProgramExit, which runs the installed procedures in the reverse order of installation
// (the last installed runs first), restores the terminal and ends with the given code.
#pragma once

using ExitProc = void (*)();

void ExitChainInstall(ExitProc proc);
[[noreturn]] void ProgramExit(int code);
// An input or output failure nobody tests for: the exit procedures run, the console shows
// "Runtime error N" and the program ends with N as its exit code (2 file not found,
// 100 read past the end, 101 disk write error, 106 malformed number).
[[noreturn]] void IoErrorExit(int errorNumber);
// SIGINT and SIGTERM end the program through ProgramExit(1) at the next wait or refresh (a
// second one before that restores the terminal and ends at once, also with 1); SIGHUP is
// recorded for the line layer (a hang-up); SIGPIPE is ignored.
void ExitChainInstallSignalHandlers();
bool ExitHangupSeen();
// Called by every wait: ends the program when a terminating signal arrived.
void ExitCheckSignals();
