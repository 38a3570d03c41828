// What the fuzz entries share: a working directory of their own, the sysop's console off,
// the caller on an in-memory COM1 who goes on typing once the input is used up, pauses that
// end at once, and an end of the program that comes back to the entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os/os.h"

// Makes and enters $TMPDIR/tabrinel-NAME-PID (the readers find their files in the current
// directory); the console becomes "none", Delay returns at once and the speaker is only
// recorded.
void FuzzSetUp(const char* name);

// COM1 in memory through the FOSSIL-style service, the session remote with ANSI. Once.
void FuzzOpenCallerLine();
void FuzzCallerTypes(std::string_view bytes);
// Whenever the door is about to wait or pause with nothing from the caller queued, the
// caller types the next byte of `cycle` (round and round): a reader in the middle of an
// escape sequence or a DoorWay scan code, a line editor or a prompt always gets another key,
// so a run always ends however the input stopped. Empty: the caller types nothing more.
void FuzzTypeAhead(std::string_view cycle);
// What the door sent the caller since the last call; the caller's unread keys are dropped.
std::string FuzzEndCall();

// Runs `body`; false when it ended the program (ProgramExit or the I/O-error exit): the
// last exit procedure throws back here, so the process lives on for the next input. An end
// outside FuzzReturns aborts, so libFuzzer keeps the input (the program would _exit).
bool FuzzReturns(void (*body)());
// How the last end FuzzReturns caught ended: ProgramExit's code or the I/O error's number.
ExitCause FuzzEndCause();
int FuzzEndCode();

// Input cut into pieces: a byte n, then n bytes, as often as asked; the rest is the tail.
struct FuzzInput {
  const uint8_t* data;
  size_t size;
};
std::string FuzzTakeCounted(FuzzInput& in);
std::string FuzzTakeRest(FuzzInput& in);
uint8_t FuzzTakeByte(FuzzInput& in);  // 0 once used up

void FuzzWriteFile(const char* name, std::string_view bytes);
