// Code page 437, the PC's character set, and its Unicode counterparts. Both directions come
// from one table of glyphs, so the screen and the keyboard can never disagree on a character.
#pragma once

#include <cstdint>
#include <string>

// The Unicode code point shown for a cell byte (0 shows as a blank).
uint32_t Cp437ToUnicode(uint8_t ch);
// Appends the UTF-8 form of the cell byte's glyph.
void Cp437AppendUtf8(uint8_t ch, std::string& out);
// The byte whose glyph is the code point; false when code page 437 has no such character.
bool UnicodeToCp437(uint32_t codePoint, uint8_t& ch);
