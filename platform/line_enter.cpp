/*
 * Compacts received bytes in place, dropping an LF or NUL close behind a CR; the caller's state
 * carries that CR from one buffer to the next.
 */
#include "platform/line_enter.h"

namespace {

constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;
constexpr uint8_t kNul = 0;

}  // namespace

size_t LineFoldEnter(LineEnterState& state, uint8_t* bytes, size_t count, uint64_t now) {
  size_t kept = 0;
  for (size_t i = 0; i < count; ++i) {
    uint8_t b = bytes[i];
    bool companion = state.afterCr && (b == kLf || b == kNul) && now - state.crAt <= kLineEnterPairMillis;
    // A dropped companion clears this too, so in CR LF NUL the NUL stays.
    state.afterCr = b == kCr;
    if (state.afterCr) state.crAt = now;
    if (!companion) bytes[kept++] = b;
  }
  return kept;
}
