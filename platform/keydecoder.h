// Bytes from a terminal turned into PC keyboard codes, for every reader of keys: the sysop's
// terminal, and the caller's terminal as the application reads it and as the door's line
// input reads it.
//
// Modelled on tmux's tty-keys: a table of {sequence, key}, a lookup with an explicit
// "partial match" answer, and a timer that settles a prefix nobody completed (a lone ESC
// becomes the ESC key). Where it differs: keys come out as the PC's codes (an extended key is
// 0 and then its scan code), a sequence that is well formed but unknown is dropped whole
// instead of being typed, and each reader has a profile of its own, with its own table and
// its own answer to what an ESC that starts no known sequence is:
//
//   Console     the sysop's terminal: xterm, VT and Linux console keys, Alt and meta letters,
//               UTF-8 folded into code page 437; a NUL is dropped, DEL is Backspace, LF is
//               Enter; ESC and a byte that starts nothing is dropped with it.
//   CallerApp   the caller's terminal under the application's key reader: the ANSI and VT
//               editing keys, and DoorWay (a 0 and then the scan code, as the PC's keyboard
//               gives it); ESC and a byte that starts nothing is the ESC key, and that byte is
//               read anew. DEL is Backspace.
//   CallerLine  the caller's cursor keys under the door's line input, which takes one byte per
//               key: ESC "[" and a final A to D (one parameter digit allowed) become the
//               WordStar diamond's control codes. It is fed keys (from either keyboard), and its
//               reader settles it as soon as nothing more is waiting rather than by a clock;
//               ESC "[" waits for its final however long that takes; ESC and anything else is
//               the ESC key and then that key exactly as it came. DEL is Backspace.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

enum class KeyProfile : uint8_t { Console, CallerApp, CallerLine };

constexpr uint64_t kKeyEscapeSettleMillis = 30;          // the sysop's terminal is local
constexpr uint64_t kKeyCallerEscapeSettleMillis = 50;    // a terminal sends one key's bytes together
constexpr uint64_t kKeyDoorWaySettleMillis = 500;        // the scan code follows its 0 at once, even at 300 bps
constexpr uint64_t kKeyNoDeadline = UINT64_MAX;          // pending, but only another key settles it

struct KeyDecoder {
  KeyProfile profile = KeyProfile::Console;
  std::string pending;       // bytes of an unfinished sequence
  uint64_t lastByteAt = 0;   // when the newest pending byte arrived
};

// Decodes the bytes that arrived at `now`, appending PC key codes to `keys`. On a profile
// settled by a clock, what waited past its settle time is settled before the new bytes join.
void KeyDecoderFeed(KeyDecoder& decoder, std::string_view bytes, uint64_t now, std::deque<uint8_t>& keys);
// Settles what is pending once its deadline has come; a `now` of kKeyNoDeadline settles
// whatever has a deadline at all (a reader that stopped waiting for more).
void KeyDecoderSettle(KeyDecoder& decoder, uint64_t now, std::deque<uint8_t>& keys);
// The time by which the pending bytes must be settled; 0 when nothing is pending.
uint64_t KeyDecoderDeadline(const KeyDecoder& decoder);
