// Telnet as a door needs it (RFC 854 network virtual terminal, RFC 1143 option rules):
// the caller's stream loses every command and negotiation, CR NUL and CR LF arrive as CR,
// and IAC IAC is one data byte 255. The door itself offers WILL ECHO and WILL
// SUPPRESS-GO-AHEAD at open (so the caller's client neither echoes locally nor waits for
// go-ahead), accepts DO for those two, and politely refuses everything else: DO x is
// answered WONT x, WILL x is answered DONT x. Sequences may be split anywhere across reads;
// the decoder keeps its state between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr uint8_t kTelnetIac = 255;
constexpr uint8_t kTelnetDont = 254;
constexpr uint8_t kTelnetDo = 253;
constexpr uint8_t kTelnetWont = 252;
constexpr uint8_t kTelnetWill = 251;
constexpr uint8_t kTelnetSb = 250;
constexpr uint8_t kTelnetSe = 240;
constexpr uint8_t kTelnetOptEcho = 1;
constexpr uint8_t kTelnetOptSga = 3;

enum class TelnetOption : uint8_t { Off, Offered, On };

struct TelnetState {
  uint8_t state = 0;  // index into the decoder's transition table
  uint8_t verb = 0;   // WILL/WONT/DO/DONT awaiting its option byte
  TelnetOption echo = TelnetOption::Off;
  TelnetOption sga = TelnetOption::Off;
};

// The door's opening offer; marks both options as offered.
std::string TelnetOpen(TelnetState& telnet);
// Appends the data bytes of `in` to `data` and the answers owed to the caller to `replies`.
void TelnetDecode(TelnetState& telnet, const uint8_t* in, size_t count, std::string& data,
                  std::string& replies);
// Appends the door's bytes with every 255 doubled.
void TelnetEncode(const uint8_t* in, size_t count, std::string& out);
