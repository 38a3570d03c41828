#include "platform/text/text.h"

namespace {

// Bytes a character starting with `lead` takes; 0 when no character starts with it.
size_t LengthForLead(uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The second byte's range is narrower after four leads: that is where overlong forms,
// surrogates and code points past U+10FFFF would begin.
bool SecondByteFits(uint8_t lead, uint8_t second) {
  if (lead == 0xE0) return second >= 0xA0 && second <= 0xBF;
  if (lead == 0xED) return second >= 0x80 && second <= 0x9F;
  if (lead == 0xF0) return second >= 0x90 && second <= 0xBF;
  if (lead == 0xF4) return second >= 0x80 && second <= 0x8F;
  return second >= 0x80 && second <= 0xBF;
}

}  // namespace

int Utf8CharLength(std::string_view bytes) {
  if (bytes.empty()) return kUtf8NeedMore;
  uint8_t lead = static_cast<uint8_t>(bytes[0]);
  size_t length = LengthForLead(lead);
  if (length == 0) return 0;
  for (size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) return kUtf8NeedMore;
    uint8_t b = static_cast<uint8_t>(bytes[i]);
    if (i == 1 ? !SecondByteFits(lead, b) : (b < 0x80 || b > 0xBF)) return 0;
  }
  return static_cast<int>(length);
}

uint32_t Utf8CodePoint(std::string_view bytes, size_t length) {
  uint8_t lead = static_cast<uint8_t>(bytes[0]);
  if (length == 1) return lead;
  uint32_t value = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) value = (value << 6) | (static_cast<uint8_t>(bytes[i]) & 0x3F);
  return value;
}
