// Microsoft Binary Format single precision, the float of the BASIC-era BBS files:
// bytes 0-2 the mantissa, low byte first, with the sign in the top bit of byte 2 where
// IEEE would keep the hidden bit; byte 3 the exponent, biased by 128, 0 meaning zero.
#include <cmath>
#include <cstdint>

#include "door/dropfiles/dropfiles.h"

double MbfSingleToDouble(const unsigned char bytes[4]) {
  const int exponent = bytes[3];
  if (exponent == 0) return 0.0;
  const bool negative = (bytes[2] & 0x80) != 0;
  // The mantissa is 0.1mmm... in binary: put the hidden leading one back.
  const uint32_t mantissa = 0x800000u | (static_cast<uint32_t>(bytes[2] & 0x7F) << 16) |
                            (static_cast<uint32_t>(bytes[1]) << 8) | bytes[0];
  const double value = std::ldexp(static_cast<double>(mantissa), exponent - 128 - 24);
  return negative ? -value : value;
}
