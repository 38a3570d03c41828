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
