/*
 * Checks what ends WaitForEvent and Delay, what they run on the way and how much CPU time they
 * use. Keyboard cases inject terminal bytes and read back key codes; the others compare elapsed
 * time with the requested timeout. Keyboard queue and flush hooks are shared by the whole process,
 * so tests drop type-ahead or zero their counter first.
 */
#include "platform/os/os.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <thread>

#include "platform/console/console.h"

namespace {

// User plus system time of the whole process, so work on other threads counts too.
double CpuSeconds() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int hookRuns = 0;
void CountHook() { ++hookRuns; }
// Has its own counter because CountHook stays registered after its test and would otherwise add to
// this count.
int skippedDelayHookRuns = 0;
void CountSkippedDelayHook() { ++skippedDelayHookRuns; }

TEST(Wait, LoneEscapeIsDeliveredWhenItsTimerRunsOut) {
  KeyboardDropTypeAhead();
  KeyboardInjectTerminalBytes("\x1b");
  // An escape byte may be the start of a longer sequence such as ESC [ B, so it is not yet a key.
  EXPECT_FALSE(KeyboardKeyPressed());
  uint64_t start = ClockMillis();
  // A wait may also end for other news (a wake left by another test); the key comes with
  // the timer, long before the waits' own timeout.
  while (!KeyboardKeyPressed() && ClockMillis() - start < 2000) WaitForEvent(2000);
  uint64_t took = ClockMillis() - start;
  // The timer may start just before start is read, hence the millisecond of slack.
  EXPECT_GE(took, kKeyEscapeSettleMillis - 1);
  EXPECT_LT(took, 1000u);  // generous: a loaded CI machine may be slow to wake us
  ASSERT_TRUE(KeyboardKeyPressed());
  EXPECT_EQ(KeyboardReadKey(), 27);
  EXPECT_FALSE(KeyboardKeyPressed());
}

TEST(Wait, ExtendedKeyArrivesAsZeroThenScanCode) {
  KeyboardDropTypeAhead();
  KeyboardInjectTerminalBytes("\x1b[Bq");
  EXPECT_EQ(KeyboardReadKey(), 0);
  EXPECT_EQ(KeyboardReadKey(), 80);
  EXPECT_EQ(KeyboardReadKey(), 'q');
  KeyboardInjectTerminalBytes("xy");
  KeyboardDropTypeAhead();
  EXPECT_FALSE(KeyboardKeyPressed());
}

TEST(Wait, WakeFromAnotherThreadOrAWatchedDescriptorEndsTheWait) {
  uint64_t start = ClockMillis();
  std::thread waker([] {
    usleep(50000);
    WaitWake();
  });
  WaitForEvent(5000);
  waker.join();
  EXPECT_LT(ClockMillis() - start, 2000u);

  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  WaitWatchFd(pipeFds[0]);
  // The byte is never read, so the descriptor is still readable when the last wait begins.
  ASSERT_EQ(write(pipeFds[1], "x", 1), 1);
  start = ClockMillis();
  WaitForEvent(5000);
  EXPECT_LT(ClockMillis() - start, 2000u);
  WaitUnwatchFd(pipeFds[0]);
  start = ClockMillis();
  WaitForEvent(100);  // unwatched: the pending byte no longer ends a wait
  EXPECT_GE(ClockMillis() - start, 90u);
  close(pipeFds[0]);
  close(pipeFds[1]);
}

TEST(Wait, WaitsAndDelaysRunTheFlushHooksAndUseNoCpu) {
  WaitAddFlushHook(CountHook);
  hookRuns = 0;
  double cpuBefore = CpuSeconds();
  uint64_t start = ClockMillis();
  Delay(300);
  uint64_t slept = ClockMillis() - start;
  WaitForEvent(300);
  double cpu = CpuSeconds() - cpuBefore;
  EXPECT_EQ(hookRuns, 2);
  EXPECT_GE(slept, 300u);
  EXPECT_LT(slept, 1000u);
  // Spinning through the 300 ms Delay alone would cost about 0.3 s.
  EXPECT_LT(cpu, 0.05);
}

TEST(Wait, SkippedDelaysEndAtOnceButStillFlush) {
  WaitAddFlushHook(CountSkippedDelayHook);
  skippedDelayHookRuns = 0;
  ClockSkipDelaysForTesting(true);
  uint64_t start = ClockMillis();
  Delay(3000);
  uint64_t skipped = ClockMillis() - start;
  ClockSkipDelaysForTesting(false);
  EXPECT_EQ(skippedDelayHookRuns, 1);
  EXPECT_LT(skipped, 1000u);
  start = ClockMillis();
  Delay(100);  // switched back: pauses are whole again
  EXPECT_GE(ClockMillis() - start, 100u);
}

}  // namespace
