// Text helpers and the one number conversion used wherever a text becomes a number.
// Texts are 8-bit characters (code page 437) held in std::string; a field with a capacity
// is cut to it when stored (CutToLength).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Leading blanks, an optional sign, then decimal digits or "$" and hexadecimal digits;
// the rest of the text must be consumed. Gives the 1-based position of the offending
// character (0 on success) and sets value to 0 on failure. Magnitudes outside the signed
// 32-bit range fail.
int ParseNumber(std::string_view text, int32_t& value);
// The value, or 0 when the text is not wholly a number.
int32_t NumberOrZero(std::string_view text);

std::string FitToWidth(std::string_view text, int width, char fill);
std::string CutToLength(std::string_view text, size_t n);
std::string UpperText(std::string_view text);  // a-z only
// Modes (either case): L leading, R trailing, B both, A every occurrence.
std::string StripChar(std::string_view text, char mode, char ch);
int16_t TextToInt(std::string_view text);
std::string IntToText(int64_t value);  // decimal, no padding
