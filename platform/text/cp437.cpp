// The glyph table is written once, as the characters themselves in display order; the code
// points, the UTF-8 forms and the reverse map are all derived from it at start-up.
#include "platform/text/text.h"

#include <array>
#include <string_view>
#include <unordered_map>

namespace {

// One line per 32 bytes. Byte 00h is shown as a blank, as the PC's font draws it; the
// control range and 7Fh have the glyphs the PC's character generator shows for them.
constexpr std::u8string_view kGlyphs =
    u8" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
    u8" !\"#$%&'()*+,-./0123456789:;<=>?"
    u8"@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
    u8"`abcdefghijklmnopqrstuvwxyz{|}~⌂"
    u8"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
    u8"áíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    u8"└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    u8"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";

// a-z and Latin-1's small letters U+00E0-U+00FE (but for the division sign) sit 20h above
// their capitals; U+00FF's capital is elsewhere.
constexpr uint32_t kLatinSmallFirst = 0xE0, kLatinSmallLast = 0xFE, kLatinDivision = 0xF7;
constexpr uint32_t kCaseDistance = 0x20;

struct Cp437Tables {
  std::array<uint32_t, 256> codePoint{};
  std::array<std::string, 256> utf8;
  std::unordered_map<uint32_t, uint8_t> reverse;
  std::array<uint8_t, 256> upper{}, lower{};

  Cp437Tables() {
    const std::string_view glyphs(reinterpret_cast<const char*>(kGlyphs.data()), kGlyphs.size());
    size_t at = 0;
    for (int ch = 0; ch < 256; ++ch) {
      size_t length = static_cast<size_t>(Utf8CharLength(glyphs.substr(at)));
      codePoint[ch] = Utf8CodePoint(glyphs.substr(at), length);
      utf8[ch].assign(glyphs.substr(at, length));
      at += length;
    }
    // Byte 00h's blank must not claim the space character from 20h.
    for (int ch = 255; ch >= 1; --ch) reverse[codePoint[ch]] = static_cast<uint8_t>(ch);
    // The pairs come from the glyphs: a letter has a capital when both are in the table.
    for (int ch = 0; ch < 256; ++ch) upper[ch] = lower[ch] = static_cast<uint8_t>(ch);
    for (int ch = 0; ch < 256; ++ch) {
      const uint32_t small = codePoint[ch];
      const bool ascii = small >= 'a' && small <= 'z';
      const bool latin = small >= kLatinSmallFirst && small <= kLatinSmallLast && small != kLatinDivision;
      if (!ascii && !latin) continue;
      auto capital = reverse.find(small - kCaseDistance);
      if (capital == reverse.end()) continue;
      upper[ch] = capital->second;
      lower[capital->second] = static_cast<uint8_t>(ch);
    }
  }
};

const Cp437Tables& Tables() {
  static const Cp437Tables tables;
  return tables;
}

constexpr size_t CountGlyphs(std::u8string_view text) {
  size_t count = 0;
  for (char8_t byte : text) count += (byte & 0xC0) != 0x80;
  return count;
}
static_assert(CountGlyphs(kGlyphs) == 256, "one glyph for every byte");

}  // namespace

uint32_t Cp437ToUnicode(uint8_t ch) { return Tables().codePoint[ch]; }

void Cp437AppendUtf8(uint8_t ch, std::string& out) { out += Tables().utf8[ch]; }

uint8_t Cp437Upper(uint8_t ch) { return Tables().upper[ch]; }

uint8_t Cp437Lower(uint8_t ch) { return Tables().lower[ch]; }

bool UnicodeToCp437(uint32_t codePoint, uint8_t& ch) {
  const auto& reverse = Tables().reverse;
  auto found = reverse.find(codePoint);
  if (found == reverse.end()) return false;
  ch = found->second;
  return true;
}
