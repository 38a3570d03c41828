// The caller's line as Linux offers it: one endpoint per COM port, chosen by the environment
// variable TABRINEL_COMn:
//   a path          a serial port or pseudo-terminal, opened as a raw line at the speed set;
//                   carrier from DCD, or for a pseudo-terminal while its other side is open
//   fd:N            an inherited, connected socket or pipe; carrier while it stays open
//   telnet:N        the same, speaking telnet
//   stdio           standard input and output (a terminal is put in raw mode and restored)
//   listen:HOST:PORT  waits for one TCP connection and speaks telnet on it
//   connect:HOST:PORT connects to a board's local port (HOST defaults to 127.0.0.1); no telnet
//   unset           /dev/ttyS(n-1)
// Any of them may end in ",cp437", ",utf8" or ",auto": the caller's terminal profile for that
// endpoint (line_profile.h, line_detect.cpp).
// Received bytes are read into a small receive buffer per line; what the door sends collects
// in a transmit buffer, written out before every wait and pause (a hook of platform/wait.h),
// when it passes kLineFlushThreshold, and on LineFlush. A write to a connection the caller
// has closed clears the carrier; it never ends the program. Nor does a caller who stops
// reading hold it for good: see LineStallBoundMs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/line_profile.h"
#include "platform/telnet.h"

constexpr int kLineCount = 4;
constexpr size_t kLineFlushThreshold = 4096;
constexpr size_t kLineReceiveCapacity = 4096;
// The longest the door waits at connection for a caller's terminal to say what it is.
constexpr int kLineDetectMs = 1000;

// The endpoint of COM port `com` given by the door itself (a drop file naming the caller's
// socket), in place of TABRINEL_COMn; same forms. Takes effect at the port's first open.
void LineSetSetting(int com, std::string_view setting);
// Whether `fd` is an open descriptor of this process (an inherited caller's handle).
bool LineDescriptorOpen(int fd);
// Opens the endpoint of COM port `com` (1-4) once; later calls only report whether it is open.
// On failure the console gets one line naming the endpoint and the reason.
bool LineOpen(int com);
bool LineIsOpen(int com);
void LineSetSpeed(int com, uint32_t bitsPerSecond);
uint32_t LineSpeed(int com);
// Whether the caller is still there; looks at the endpoint now.
bool LineCarrier(int com);
// Whether the line already knows its caller has gone (asks the kernel nothing).
bool LineKnownGone(int com);

// Who reads the endpoint: a receiver thread (the emulated UART's), or the main line, whose
// pre-wait hook then pulls input and keeps the descriptor watched by the waits.
void LineSetThreadReader(int com, bool threadReads);
// Blocks in the kernel until the endpoint is readable or hung up, `cancelFd` is readable, or
// the timeout passes (-1: none); true when the endpoint has news.
bool LineWaitInput(int com, int timeoutMs, int cancelFd);
// Moves whatever the endpoint has ready into the receive buffer without blocking (telnet
// commands answered and removed on the way).
void LinePullInput(int com);
size_t LineInputQueued(int com);
bool LineTakeByte(int com, uint8_t& byte);

void LineWrite(int com, const void* data, size_t count);
void LineWriteByte(int com, uint8_t byte);
// Writes out the transmit buffer, waiting in the kernel while the endpoint is full; gives up
// (dropping the rest) when the caller has gone.
void LineFlush(int com);
void LineFlushAll();
// A flush waits at most the stall bound (TABRINEL_STALL_SECONDS, default 60) for a caller
// who takes no byte at all; after that the caller counts as gone. While it waits, the hook
// runs about once a second (on the thread that set it), so the session's clock goes on.
constexpr int kLineDefaultStallSeconds = 60;
using LineStallHook = void (*)();
void LineSetStallHook(LineStallHook hook);
uint64_t LineStallBoundMs();
void LinePurgeOutput(int com);
size_t LineOutputQueued(int com);

// The caller's terminal profile. The configured charset applies to every endpoint without a
// suffix of its own; Auto (the default) detects on network endpoints and standard I/O and
// keeps cp437 on serial devices and pipes. The probe is sent only to a caller known to
// speak ANSI. Both are read when an endpoint opens.
void LineConfigureCharset(LineCharset charset);
void LineConfigureProbe(bool ansi);
LineCharset LineCallerCharset(int com);  // in force on the open endpoint: Cp437 or Utf8

// What detection has heard so far, and its verdict (Auto: keep waiting).
struct LineDetectFacts {
  bool probeSent = false;
  bool probeAnswered = false;
  uint32_t column = 0;  // where the probe's answer put the cursor
  bool charsetOffered = false;    // WILL CHARSET is out without a DO or DONT
  bool charsetRequested = false;  // the door's CHARSET REQUEST awaits its answer
  TelnetCharset agreed = TelnetCharset::Unknown;
  std::string terminalType;
};
LineCharset LineDetectDecide(const LineDetectFacts& facts, bool timeUp);

// In-memory endpoint for tests: replaces whatever TABRINEL_COMn names. The caller's bytes go
// in through a pipe (so waits and the receiver thread see them as on a real line), the door's
// bytes are kept for LineMemoryTakeSent.
void LineUseMemoryForTesting(int com);
void LineMemoryCallerSends(int com, std::string_view bytes);
std::string LineMemoryTakeSent(int com);
void LineMemoryHangUp(int com);
// Closes the endpoint for good (the door never does; endpoints live as long as the process)
// and forgets a setting the door gave it, so the next open reads TABRINEL_COMn again.
void LineCloseForTesting(int com);
void LineSetCharsetForTesting(int com, LineCharset charset);
