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
// Tests that type faster than a person (the fuzz entries) end every Delay at once; the flush
// hooks and the console refresh still run. The door never calls this.
void ClockSkipDelaysForTesting(bool skip);
