// The DOS clock from the local wall clock, the monotonic clock every duration is measured
// on, and delays that sleep in the kernel.
#include "platform/os/os.h"

#include <time.h>

namespace {

int64_t offsetSeconds = 0;
int64_t monotonicOffsetMs = 0;
bool skipDelays = false;

struct timespec WallNow() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  // Shifts whole seconds only, so the hundredths still come from the real clock.
  now.tv_sec += offsetSeconds;
  return now;
}

struct tm LocalNow(long* nanoseconds) {
  struct timespec now = WallNow();
  struct tm local;
  localtime_r(&now.tv_sec, &local);
  if (nanoseconds) *nanoseconds = now.tv_nsec;
  return local;
}

}  // namespace

ClockTime ClockGetTime() {
  long nanoseconds = 0;
  struct tm local = LocalNow(&nanoseconds);
  // Hundredths of a second: 987654321 ns / 10000000 gives 98.
  return {local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(nanoseconds / 10000000)};
}

ClockDate ClockGetDate() {
  struct tm local = LocalNow(nullptr);
  // struct tm counts years from 1900 and months from 0; its weekday already runs from 0 for
  // Sunday.
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_wday};
}

uint64_t ClockMillis() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // A negative offset wraps when cast, and the unsigned sum wraps back: 5000 with -2000 gives
  // 3000.
  return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000 +
         static_cast<uint64_t>(monotonicOffsetMs);
}

void Delay(int milliseconds) {
  // Runs even for a zero or skipped delay; only the pause itself is conditional.
  WaitPrepare();
  if (milliseconds > 0 && !skipDelays) WaitPause(milliseconds);
}

void ClockSetOffsetForTesting(int64_t seconds) { offsetSeconds = seconds; }

void ClockSetMonotonicOffsetForTesting(int64_t milliseconds) { monotonicOffsetMs = milliseconds; }

// Moves both clocks by the same span, so time of day and measured durations stay in step.
void ClockPassForTesting(int64_t seconds) {
  offsetSeconds += seconds;
  monotonicOffsetMs += seconds * 1000;
}

void ClockSkipDelaysForTesting(bool skip) { skipDelays = skip; }
