// Exit procedures and the general I/O-error exit. Every end of the program passes through
// ProgramExit, which runs the installed procedures in the reverse order of installation
// (the last installed runs first), restores the terminal and ends with the given code.
#pragma once

using ExitProc = void (*)();

void ExitChainInstall(ExitProc proc);
[[noreturn]] void ProgramExit(int code);
// Run-time error numbers of the I/O-error exit, as DOS numbered them.
constexpr int kErrorFileNotFound = 2;
constexpr int kErrorAccessDenied = 5;
constexpr int kErrorRead = 100;          // a disk read error, or a read past the end
constexpr int kErrorWrite = 101;
constexpr int kErrorNumberFormat = 106;  // a number line that holds no valid number

// An input or output failure nobody tests for: the exit procedures run, the console shows
// "Runtime error N" and the program ends with N as its exit code.
[[noreturn]] void IoErrorExit(int errorNumber);
// SIGINT and SIGTERM end the program through ProgramExit(1) at the next wait or refresh (a
// second one before that restores the terminal and ends at once, also with 1); SIGHUP is
// recorded for the line layer (a hang-up); SIGPIPE is ignored.
void ExitChainInstallSignalHandlers();
bool ExitHangupSeen();
// Whether a hang-up ends the program (through ProgramExit(0), at the next wait or pause): a
// SIGHUP, the console's terminal going away, or standard input (a terminal, pipe or socket
// that is not the caller's line) ending. True until the door knows its session is remote,
// where only the line's own hang-up counts and a lost console just becomes none.
void ExitSetHangupEnds(bool ends);
// Called by every wait: ends the program when a terminating signal or an ending hang-up
// arrived.
void ExitCheckSignals();
// For exit procedures: how the program is ending and with which exit code.
enum class ExitCause { Ordinary, IoError, Signal, Hangup /* the terminal or the line's standard input */ };
ExitCause ExitCauseInProgress();
int ExitCodeInProgress();
// For a test that caught an end and goes on: no end in progress, so the next one is recorded
// and the waits check signals again. Installed procedures stay.
void ExitChainResetForTesting();
