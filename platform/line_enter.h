// Enter as terminals send it on a line without telnet: CR alone, CR LF (Unix clients and
// serial terminals set to send a line feed) or CR NUL (clients that keep telnet's rule on a
// raw socket). The companion byte is dropped, so one Enter reaches the door as one CR, as it
// does on a telnet line. Only a companion that comes right behind its CR is dropped: a NUL a
// moment later is the first byte of a DoorWay key (Enter and then an arrow in the form).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint64_t kLineEnterPairMillis = 50;  // a terminal sends one key's bytes together

struct LineEnterState {
  bool afterCr = false;  // the last byte received was a CR
  uint64_t crAt = 0;     // when it arrived
};

// Drops the companions of Enter from the `count` bytes that arrived at `now`, in place;
// returns how many bytes are left.
size_t LineFoldEnter(LineEnterState& state, uint8_t* bytes, size_t count, uint64_t now);
