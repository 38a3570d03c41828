// The console terminal's bytes turned into PC keyboard codes.
//
// Modelled on tmux's tty-keys: a table of {sequence, key}, a lookup with an explicit
// "partial match" answer, and a timer that settles a prefix nobody completed (a lone ESC
// becomes the ESC key, ESC O becomes Alt-O). Where it differs: keys come out as the PC's
// codes (an extended key is 0 and then its scan code), UTF-8 is folded into code page 437,
// and a sequence that is well formed but unknown is dropped whole instead of being typed.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

constexpr uint64_t kKeyEscapeSettleMillis = 30;

struct KeyDecoder {
  std::string pending;       // bytes of an unfinished sequence
  uint64_t lastByteAt = 0;   // when the newest pending byte arrived
};

// Decodes the bytes that arrived at `now`, appending PC key codes to `keys`.
void KeyDecoderFeed(KeyDecoder& decoder, std::string_view bytes, uint64_t now, std::deque<uint8_t>& keys);
// Settles what is pending once nothing more arrived for the settle time.
void KeyDecoderSettle(KeyDecoder& decoder, uint64_t now, std::deque<uint8_t>& keys);
// The time by which the pending bytes must be settled; 0 when nothing is pending.
uint64_t KeyDecoderDeadline(const KeyDecoder& decoder);
