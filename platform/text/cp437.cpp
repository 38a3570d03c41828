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

struct Cp437Tables {
  std::array<uint32_t, 256> codePoint{};
  std::array<std::string, 256> utf8;
  std::unordered_map<uint32_t, uint8_t> reverse;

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

bool UnicodeToCp437(uint32_t codePoint, uint8_t& ch) {
  const auto& reverse = Tables().reverse;
  auto found = reverse.find(codePoint);
  if (found == reverse.end()) return false;
  ch = found->second;
  return true;
}
