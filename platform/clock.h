// The DOS clock and millisecond delays.
#pragma once

#include <cstdint>

struct ClockTime {
  int hour, minute, second, hundredths;
};
struct ClockDate {
  int year, month, day, weekday;  // weekday 0 = Sunday
};

ClockTime ClockGetTime();
ClockDate ClockGetDate();
uint64_t ClockMillis();  // monotonic
// Flushes the console and the caller's line, then sleeps without using the CPU.
void Delay(int milliseconds);

// Tests move the wall clock; the door never calls this.
void ClockSetOffsetForTesting(int64_t seconds);
