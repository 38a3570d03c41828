// The caller's line: each COM port's endpoint, its terminal profile, telnet and Enter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/line/line.h"

// telnet.cpp
// Telnet as a door needs it (RFC 854 network virtual terminal, RFC 1143 option rules):
// the caller's stream loses every command and negotiation, CR NUL and CR LF arrive as CR,
// and IAC IAC is one data byte 255. The door itself offers WILL ECHO and WILL
// SUPPRESS-GO-AHEAD at open (so the caller's client neither echoes locally nor waits for
// go-ahead), accepts DO for those two, and politely refuses everything else: DO x is
// answered WONT x, WILL x is answered DONT x. Sequences may be split anywhere across reads;
// the decoder keeps its state between calls.
//
// When the door wants to know the caller's terminal (TelnetAskProfile), it also asks DO
// TERMINAL-TYPE (RFC 1091: one SEND once the client agrees, its IS answer kept) and offers
// WILL CHARSET (RFC 2066: a REQUEST for UTF-8 or code page 437 once the client says DO; a
// client's own REQUEST is answered ACCEPTED with the first of those two it lists, else
// REJECTED). Without that ask both options are refused like any other.

constexpr uint8_t kTelnetIac = 255;
constexpr uint8_t kTelnetDont = 254;
constexpr uint8_t kTelnetDo = 253;
constexpr uint8_t kTelnetWont = 252;
constexpr uint8_t kTelnetWill = 251;
constexpr uint8_t kTelnetSb = 250;
constexpr uint8_t kTelnetSe = 240;
constexpr uint8_t kTelnetOptEcho = 1;
constexpr uint8_t kTelnetOptSga = 3;
constexpr uint8_t kTelnetOptTtype = 24;
constexpr uint8_t kTelnetOptCharset = 42;
constexpr uint8_t kTelnetTtypeIs = 0;
constexpr uint8_t kTelnetTtypeSend = 1;
constexpr uint8_t kTelnetCharsetRequest = 1;
constexpr uint8_t kTelnetCharsetAccepted = 2;
constexpr uint8_t kTelnetCharsetRejected = 3;
constexpr size_t kTelnetSubMax = 256;  // a longer subnegotiation is cut: no answer needs more

enum class TelnetOption : uint8_t { Off, Offered, On };
// What the character-set negotiation settled on.
enum class TelnetCharset : uint8_t { Unknown, Utf8, Cp437, Refused };

struct TelnetState {
  uint8_t state = 0;  // index into the decoder's transition table
  uint8_t verb = 0;   // WILL/WONT/DO/DONT awaiting its option byte
  TelnetOption echo = TelnetOption::Off;
  TelnetOption sga = TelnetOption::Off;

  bool askProfile = false;                   // TERMINAL-TYPE and CHARSET are wanted
  TelnetOption ttype = TelnetOption::Off;     // the client's side
  TelnetOption charset = TelnetOption::Off;   // the door's side
  bool charsetRequested = false;              // the door's REQUEST awaits its answer
  TelnetCharset agreed = TelnetCharset::Unknown;
  std::string terminalType;                   // the client's IS answer, as sent
  std::string sub;                            // the subnegotiation being received
};

// The door's opening offer; marks both options as offered.
std::string TelnetOpen(TelnetState& telnet);
// DO TERMINAL-TYPE and WILL CHARSET; from then on both are negotiated, not refused.
std::string TelnetAskProfile(TelnetState& telnet);
// Appends the data bytes of `in` to `data` and the answers owed to the caller to `replies`.
void TelnetDecode(TelnetState& telnet, const uint8_t* in, size_t count, std::string& data,
                  std::string& replies);
// Appends the door's bytes with every 255 doubled.
void TelnetEncode(const uint8_t* in, size_t count, std::string& out);

// profile.cpp
// The caller's terminal profile, applied at the line endpoint to every byte the door sends and
// every byte the caller sends, so nothing above the line knows which terminal is calling.
//
//   cp437  the bytes go through unchanged (BBS terminals: code page 437, form feed clears)
//   utf8   20h-FFh go out as the UTF-8 form of their code page 437 glyph (the table the
//          sysop's screen is drawn with), form feed goes out as home + erase display, control
//          characters stay controls; what the caller types is decoded from UTF-8 back to code
//          page 437 ("?" for a character the code page lacks, malformed bytes dropped)
//   auto   told apart at connection: see detect.cpp
//
// Also here: the reader of the answer to the cursor-position probe (ESC [ row ; column R),
// which takes the answer out of the caller's stream wherever it is split.

enum class LineCharset : uint8_t { Cp437, Utf8, Auto };

// "cp437", "utf8" or "auto", any letter case.
bool LineCharsetFromWord(std::string_view word, LineCharset& charset);

// Appends the door's bytes as a caller with this charset needs them (Auto sends as cp437).
void LineProfileEncode(LineCharset charset, const uint8_t* in, size_t count, std::string& out);

// UTF-8 from the caller, possibly cut anywhere between reads.
struct LineUtf8Decoder {
  uint32_t value = 0;  // the bits gathered so far
  uint8_t need = 0;    // continuation bytes still to come
  uint8_t lead = 0;    // the sequence's first byte (0: none under way)
};
// Appends the code page 437 bytes of the caller's UTF-8 to `out`.
void LineUtf8DecodeToCp437(LineUtf8Decoder& decoder, const uint8_t* in, size_t count, std::string& out);

// The probe's answer, ESC [ row ; column R, found among the caller's bytes.
struct LineProbeReader {
  bool armed = false;    // a probe is out and its answer not yet taken
  uint8_t state = 0;
  uint32_t row = 0, column = 0;
  std::string held;      // bytes that may still turn out to be the answer
  uint32_t answerColumn = 0;  // the column of the answer taken; 0 before
};
// Passes every byte that is not the answer on to `passed`; true when this call took it.
// Once taken (or when not armed) every byte passes.
bool LineProbeReaderFeed(LineProbeReader& reader, const uint8_t* in, size_t count, std::string& passed);
// Gives back what is held as the start of an answer that never came.
void LineProbeReaderRelease(LineProbeReader& reader, std::string& passed);

// Enter as terminals send it on a line without telnet: CR alone, CR LF (Unix clients and
// serial terminals set to send a line feed) or CR NUL (clients that keep telnet's rule on a
// raw socket). The companion byte is dropped, so one Enter reaches the door as one CR, as it
// does on a telnet line. Only a companion that comes right behind its CR is dropped: a NUL a
// moment later is the first byte of a DoorWay key (Enter and then an arrow in the form).

constexpr uint64_t kLineEnterPairMillis = 50;  // a terminal sends one key's bytes together

struct LineEnterState {
  bool afterCr = false;  // the last byte received was a CR
  uint64_t crAt = 0;     // when it arrived
};

// Drops the companions of Enter from the `count` bytes that arrived at `now`, in place;
// returns how many bytes are left.
size_t LineFoldEnter(LineEnterState& state, uint8_t* bytes, size_t count, uint64_t now);

// open.cpp, io.cpp, detect.cpp, memory.cpp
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
// endpoint (profile.cpp, detect.cpp).
// Received bytes are read into a small receive buffer per line; what the door sends collects
// in a transmit buffer, written out before every wait and pause (a flush hook of the waits),
// when it passes kLineFlushThreshold, and on LineFlush. A write to a connection the caller
// has closed clears the carrier; it never ends the program. Nor does a caller who stops
// reading hold it for good: see LineSetStallHook.

constexpr int kLineCount = 4;
constexpr size_t kLineFlushThreshold = 4096;
constexpr size_t kLineReceiveCapacity = 4096;
// The longest the door waits at connection for a caller's terminal to say what it is.
constexpr int kLineDetectMs = 1000;

// The endpoint of COM port `com` given by the door itself (a drop file naming the caller's
// socket), in place of TABRINEL_COMn; same forms. Takes effect at the port's first open.
void LineSetSetting(int com, std::string_view setting);
// Why the last endpoint could not be opened ("COM1: cannot open ...: reason"), as the console
// was told; empty when none failed.
const std::string& LineLastOpenFailure();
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
// A flush waits at most the stall bound (WaitStallBoundMs) for a caller who takes no byte at
// all; after that the caller counts as gone. While it waits, the hook runs about once a second (on the thread that set it), so the session's clock goes on.
using LineStallHook = void (*)();
void LineSetStallHook(LineStallHook hook);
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
