/*
 * Runs door code in-process for the fuzz entries, with a caller on an in-memory COM1 and program
 * exit turned into a return value. An entry sets up once, then per input queues the caller's keys
 * and a fallback cycle, runs the code through FuzzReturns and ends with FuzzEndCall, which yields
 * what was sent. The line, the cycle and the exit state are shared by the whole process.
 */
#include "tests/fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "door/session.h"
#include "platform/os/os.h"
#include "platform/console/console.h"
#include "platform/line/line.h"
#include "platform/pc/pc.h"
#include "serial/serial.h"

namespace {

constexpr int kCom = 1;

std::string typeAhead;
size_t typeAheadNext = 0;

// Sends one byte of the cycle, and only when no input is queued, so the fuzzed keys are used up
// first. The index wraps: a one-byte cycle repeats that byte at every such wait.
void TypeAheadBeforeWait() {
  if (typeAhead.empty()) return;
  LinePullInput(kCom);
  if (LineInputQueued(kCom) > 0) return;
  LineMemoryCallerSends(kCom, std::string_view(typeAhead).substr(typeAheadNext, 1));
  typeAheadNext = (typeAheadNext + 1) % typeAhead.size();
}

struct ProgramEnded {};
bool backstopInstalled = false;
ExitCause endCause = ExitCause::Ordinary;
int endCode = 0;

void ThrowBack() {
  // Cleared so that the next FuzzReturns installs this procedure again.
  backstopInstalled = false;
  throw ProgramEnded{};
}

// The first procedure of every entry's chain, so it runs only when no FuzzReturns is there
// to throw back.
void EndedOutsideAnEntryCall() {
  std::fprintf(stderr, "the program ended outside FuzzReturns (exit code %d)\n", ExitCodeInProgress());
  std::abort();
}
[[maybe_unused]] const bool endGuardInstalled = (ExitChainInstall(EndedOutsideAnEntryCall), true);

}  // namespace

void FuzzSetUp(const char* name) {
  setenv("TABRINEL_CONSOLE", "none", 1);
  ConsoleOpen();
  ClockSkipDelaysForTesting(true);
  SpeakerRecordForTesting(true);  // ANSI music would otherwise sound
  // The process id keeps parallel runs out of each other's files.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("tabrinel-" + std::string(name) + "-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
}

void FuzzOpenCallerLine() {
  static bool open = false;
  // A second pass would add the flush hook again.
  if (open) return;
  open = true;
  LineUseMemoryForTesting(kCom);
  SerialSelectFossil();
  SerialOpen(kCom);
  WaitAddFlushHook(TypeAheadBeforeWait);
  doorSession.comPort = kCom;
  doorSession.localMode = false;
  doorSession.ansiEnabled = true;
  doorSession.graphicsMode = 3;
  doorSession.screenLines = 25;
  for (int i = 0; i < 16; ++i) doorSession.foregroundRemap[i] = static_cast<uint8_t>(i);
  for (int i = 0; i < 8; ++i) doorSession.backgroundRemap[i] = static_cast<uint8_t>(i);
  ConsoleWindow(1, 1, 80, 24);
}

void FuzzCallerTypes(std::string_view bytes) { LineMemoryCallerSends(kCom, bytes); }

void FuzzTypeAhead(std::string_view cycle) {
  typeAhead = cycle;
  typeAheadNext = 0;
}

std::string FuzzEndCall() {
  // Emptied first, so the hook adds nothing while the loop drains unread keys.
  typeAhead.clear();
  while (SerialCharReady()) SerialReceive();
  return LineMemoryTakeSent(kCom);
}

bool FuzzReturns(void (*body)()) {
  if (!backstopInstalled) {
    ExitChainInstall(ThrowBack);
    backstopInstalled = true;
  }
  try {
    body();
  } catch (const ProgramEnded&) {
    // Cause and code are copied before the reset; a body that returns normally leaves the previous
    // values in place.
    endCause = ExitCauseInProgress();
    endCode = ExitCodeInProgress();
    ExitChainResetForTesting();
    return false;
  }
  return true;
}

ExitCause FuzzEndCause() { return endCause; }
int FuzzEndCode() { return endCode; }

std::string FuzzTakeCounted(FuzzInput& in) {
  size_t n = FuzzTakeByte(in);
  // A count of 200 with 5 bytes left takes 5.
  if (n > in.size) n = in.size;
  std::string piece(reinterpret_cast<const char*>(in.data), n);
  in.data += n;
  in.size -= n;
  return piece;
}

std::string FuzzTakeRest(FuzzInput& in) {
  std::string rest(reinterpret_cast<const char*>(in.data), in.size);
  in.data += in.size;
  in.size = 0;
  return rest;
}

uint8_t FuzzTakeByte(FuzzInput& in) {
  // Exhausted input reads as 0, so short inputs stay valid.
  if (in.size == 0) return 0;
  --in.size;
  return *in.data++;
}

void FuzzWriteFile(const char* name, std::string_view bytes) {
  std::ofstream(name, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
