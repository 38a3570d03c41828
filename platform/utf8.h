// UTF-8, one character at a time, from bytes that may still be arriving: the sysop's
// terminal, the caller's terminal and the code page 437 table all read it through here.
// Strict as RFC 3629 has it: no overlong forms, no surrogates, nothing above U+10FFFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr int kUtf8NeedMore = -1;

// How many of the leading bytes form one valid character: its length (1 to 4) when it is
// complete, 0 when they cannot form one, kUtf8NeedMore when they may once more bytes arrive.
int Utf8CharLength(std::string_view bytes);
// The code point of the complete character of `length` bytes at the front of `bytes`.
uint32_t Utf8CodePoint(std::string_view bytes, size_t length);
// Appends the UTF-8 form of a code point (one that is not a surrogate, at most U+10FFFF).
void Utf8Append(uint32_t codePoint, std::string& out);
