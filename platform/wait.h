// Blocking waits. Every key wait of the door passes through WaitForEvent, which first flushes
// the console and every line's transmit buffer and then sleeps in poll() until the local
// keyboard, a line or an emulated device has news, or the timeout passes.
#pragma once

void WaitForEvent(int timeoutMs);
// Sleeps for the time given, but not through the end of the program: a terminating signal
// or a hang-up that ends the session ends it from here at once.
void WaitPause(int milliseconds);
// File descriptors whose readability ends a wait (line endpoints register theirs).
void WaitWatchFd(int fd);
void WaitUnwatchFd(int fd);
// Ends a wait in progress from another thread (the emulated UART's receiver).
void WaitWake();
// Hooks run before every wait and pause: the line layer flushes its buffers here.
using WaitFlushHook = void (*)();
void WaitAddFlushHook(WaitFlushHook hook);
void WaitRunFlushHooks();
