// Typing on either side, waiting for what appears there, the raw byte logs, the caller's
// hang-up, and the files of the run's directory.
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "harness/harness_internal.h"

namespace {

// A refresh of the sysop's screen is one write, but the pty hands it over in pieces: the row
// a test waits for may arrive before the rest of the same refresh. Once the wait is met it
// also waits this long for the side to fall silent, so what the test reads next is whole.
constexpr auto kSettle = std::chrono::milliseconds(40);

// One window of silence: true when the side received nothing until `until` (or the door
// exited meanwhile).
bool QuietFor(DoorRunState& state, HarnessSide& side, std::unique_lock<std::mutex>& hold,
              std::chrono::steady_clock::time_point until) {
  size_t seen = side.received;
  state.changed.wait_until(hold, until, [&] { return side.received != seen || state.exited; });
  return side.received == seen;
}

// Waits until the predicate holds over the side, the door has exited (after the pump has
// drained its last output), or the time is up; the predicate gets one last look at the end.
template <typename Predicate>
bool WaitFor(DoorRun& run, HarnessSide DoorRunState::*which, int timeoutMs, Predicate holds,
             std::chrono::steady_clock::time_point* firstHeld = nullptr) {
  if (!run.state) return false;
  DoorRunState& state = *run.state;
  HarnessSide& side = state.*which;
  std::unique_lock<std::mutex> hold(state.lock);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (holds(side)) break;
    if (state.exited || (side.eof && &side == &state.caller)) return holds(side);
    if (state.changed.wait_until(hold, deadline) == std::cv_status::timeout) return holds(side);
  }
  if (firstHeld != nullptr) *firstHeld = std::chrono::steady_clock::now();
  while (!QuietFor(state, side, hold, std::min(deadline, std::chrono::steady_clock::now() + kSettle)) &&
         !state.exited && std::chrono::steady_clock::now() < deadline) {
  }
  return true;
}

bool ScreenHas(HarnessSide& side, std::string_view text) {
  return HarnessScreenText(side).find(text) != std::string::npos;
}

bool RowHas(HarnessSide& side, int row, std::string_view text) {
  return HarnessRowText(side, row).find(text) != std::string::npos;
}

}  // namespace

void DoorRunTypeConsole(DoorRun& run, std::string_view bytes) {
  if (run.state && run.state->ptyMaster >= 0) HarnessWriteAll(run.state->ptyMaster, bytes);
}

void DoorRunTypeCaller(DoorRun& run, std::string_view bytes) {
  if (run.state && run.state->callerFd >= 0) HarnessWriteAll(run.state->callerFd, bytes);
}

bool DoorRunWaitConsole(DoorRun& run, std::string_view text, int timeoutMs) {
  return WaitFor(run, &DoorRunState::console, timeoutMs, [&](HarnessSide& s) { return ScreenHas(s, text); });
}

bool DoorRunWaitCaller(DoorRun& run, std::string_view text, int timeoutMs) {
  return WaitFor(run, &DoorRunState::caller, timeoutMs, [&](HarnessSide& s) { return ScreenHas(s, text); });
}

bool DoorRunWaitConsoleRow(DoorRun& run, int row, std::string_view text, int timeoutMs) {
  return WaitFor(run, &DoorRunState::console, timeoutMs, [&](HarnessSide& s) { return RowHas(s, row, text); });
}

bool DoorRunWaitConsoleRowTimed(DoorRun& run, int row, std::string_view text, int timeoutMs,
                                std::chrono::steady_clock::time_point& shown) {
  return WaitFor(
      run, &DoorRunState::console, timeoutMs, [&](HarnessSide& s) { return RowHas(s, row, text); }, &shown);
}

bool DoorRunWaitCallerRow(DoorRun& run, int row, std::string_view text, int timeoutMs) {
  return WaitFor(run, &DoorRunState::caller, timeoutMs, [&](HarnessSide& s) { return RowHas(s, row, text); });
}

bool DoorRunWaitConsoleRowChange(DoorRun& run, int row, std::string_view from, int timeoutMs) {
  return WaitFor(run, &DoorRunState::console, timeoutMs,
                 [&](HarnessSide& s) { return HarnessRowText(s, row) != from; });
}

bool DoorRunWaitCallerRowChange(DoorRun& run, int row, std::string_view from, int timeoutMs) {
  return WaitFor(run, &DoorRunState::caller, timeoutMs, [&](HarnessSide& s) { return HarnessRowText(s, row) != from; });
}

bool DoorRunWaitConsoleRowWithout(DoorRun& run, int row, std::string_view text, int timeoutMs) {
  return WaitFor(run, &DoorRunState::console, timeoutMs, [&](HarnessSide& s) { return !RowHas(s, row, text); });
}

bool DoorRunWaitCallerRowWithout(DoorRun& run, int row, std::string_view text, int timeoutMs) {
  return WaitFor(run, &DoorRunState::caller, timeoutMs, [&](HarnessSide& s) { return !RowHas(s, row, text); });
}

bool DoorRunWaitCallerTaken(DoorRun& run, int timeoutMs) {
  if (!run.state || run.state->callerFd < 0 || run.state->callerIsPty) return false;
  // Nothing announces that the door has read; the socket's queue is looked at every few
  // milliseconds, each look a timed wait on the run's condition.
  DoorRunState& state = *run.state;
  std::unique_lock<std::mutex> hold(state.lock);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int queued = 0;
    if (ioctl(state.callerFd, SIOCOUTQ, &queued) != 0) return false;
    if (queued == 0) return true;
    if (state.exited || std::chrono::steady_clock::now() >= deadline) return false;
    state.changed.wait_until(hold, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5)));
  }
}

namespace {

bool EverShown(HarnessSide& side, std::string_view text) {
  for (const std::string& screen : side.history) {
    if (screen.find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

bool DoorRunWaitConsoleSeen(DoorRun& run, std::string_view text, int timeoutMs) {
  return WaitFor(run, &DoorRunState::console, timeoutMs, [&](HarnessSide& s) { return EverShown(s, text); });
}

bool DoorRunWaitCallerSeen(DoorRun& run, std::string_view text, int timeoutMs) {
  return WaitFor(run, &DoorRunState::caller, timeoutMs, [&](HarnessSide& s) { return EverShown(s, text); });
}

std::vector<std::string> DoorRunConsoleHistory(DoorRun& run) {
  if (!run.state) return {};
  std::lock_guard<std::mutex> hold(run.state->lock);
  return run.state->console.history;
}

void DoorRunForgetHistory(DoorRun& run) {
  if (!run.state) return;
  std::lock_guard<std::mutex> hold(run.state->lock);
  for (HarnessSide* side : {&run.state->console, &run.state->caller}) {
    side->history.clear();
    HarnessRemember(*side);
  }
}

bool DoorRunWaitConsoleBytes(DoorRun& run, std::string_view bytes, int timeoutMs) {
  return WaitFor(run, &DoorRunState::console, timeoutMs,
                 [&](HarnessSide& s) { return s.bytes.find(bytes) != std::string::npos; });
}

bool DoorRunWaitCallerBytes(DoorRun& run, std::string_view bytes, int timeoutMs) {
  return WaitFor(run, &DoorRunState::caller, timeoutMs,
                 [&](HarnessSide& s) { return s.bytes.find(bytes) != std::string::npos; });
}

namespace {

bool WaitQuiet(DoorRun& run, HarnessSide DoorRunState::*which, int quietMs, int timeoutMs) {
  if (!run.state) return false;
  DoorRunState& state = *run.state;
  HarnessSide& side = state.*which;
  std::unique_lock<std::mutex> hold(state.lock);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    auto quietUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(quietMs);
    if (quietUntil > deadline) return false;
    if (QuietFor(state, side, hold, quietUntil)) return true;
  }
}

}  // namespace

bool DoorRunWaitConsoleQuiet(DoorRun& run, int quietMs, int timeoutMs) {
  return WaitQuiet(run, &DoorRunState::console, quietMs, timeoutMs);
}

bool DoorRunWaitCallerQuiet(DoorRun& run, int quietMs, int timeoutMs) {
  return WaitQuiet(run, &DoorRunState::caller, quietMs, timeoutMs);
}

std::string DoorRunConsoleBytes(DoorRun& run) {
  if (!run.state) return {};
  std::lock_guard<std::mutex> hold(run.state->lock);
  return run.state->console.bytes;
}

const std::string& DoorRunCallerBytes(DoorRun& run) {
  static const std::string kNone;
  if (!run.state) return kNone;
  std::lock_guard<std::mutex> hold(run.state->lock);
  run.state->caller.snapshot = run.state->caller.bytes;
  return run.state->caller.snapshot;
}

void DoorRunClearCallerBytes(DoorRun& run) {
  if (!run.state) return;
  std::lock_guard<std::mutex> hold(run.state->lock);
  run.state->caller.bytes.clear();
}

// A shutdown rather than a close: the pump may be polling the descriptor right now, and the
// door sees the same end of stream either way. The descriptor is closed at stop.
void DoorRunHangUpCaller(DoorRun& run) {
  if (!run.state || run.state->callerFd < 0) return;
  if (!run.state->callerIsPty) {
    shutdown(run.state->callerFd, SHUT_RDWR);
    return;
  }
  {
    std::lock_guard<std::mutex> hold(run.state->lock);
    run.state->closeCaller = true;
  }
  HarnessPumpWake(*run.state);
}

void DoorRunStopReadingCaller(DoorRun& run) {
  if (!run.state) return;
  {
    std::lock_guard<std::mutex> hold(run.state->lock);
    run.state->callerPaused = true;
  }
  HarnessPumpWake(*run.state);
}

void DoorRunStopReadingConsole(DoorRun& run) {
  if (!run.state) return;
  {
    std::lock_guard<std::mutex> hold(run.state->lock);
    run.state->consolePaused = true;
  }
  HarnessPumpWake(*run.state);
}

void DoorRunResizeConsole(DoorRun& run, int rows, int cols) {
  if (!run.state || run.state->ptyMaster < 0) return;
  std::lock_guard<std::mutex> hold(run.state->lock);
  HarnessSide& side = run.state->console;
  vterm_set_size(side.vt, rows, cols);
  side.rows = rows;
  side.cols = cols;
  struct winsize size {};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  ioctl(run.state->ptyMaster, TIOCSWINSZ, &size);  // the kernel signals the terminal's foreground
}

void DoorRunHangUpConsole(DoorRun& run) {
  if (!run.state || run.state->ptyMaster < 0) return;
  {
    std::lock_guard<std::mutex> hold(run.state->lock);
    run.state->closeConsole = true;
  }
  HarnessPumpWake(*run.state);
}

std::string DoorRunReadFile(DoorRun& run, const std::string& name) {
  std::ifstream in(std::filesystem::path(run.dir) / name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool DoorRunFileExists(DoorRun& run, const std::string& name) {
  std::error_code ignored;
  return std::filesystem::exists(std::filesystem::path(run.dir) / name, ignored);
}

void DoorRunWriteFile(DoorRun& run, const std::string& name, std::string_view bytes) {
  std::ofstream out(std::filesystem::path(run.dir) / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}
