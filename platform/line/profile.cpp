// Translating the caller's bytes for the caller's terminal, both ways, reading the
// cursor-position probe's answer out of the caller's stream, and Enter on lines without telnet.
#include "platform/line/line.h"

#include <array>

#include "platform/os/os.h"
#include "platform/text/text.h"

namespace {


// A terminal that does not clear on form feed is told to go home and erase the display.
constexpr std::string_view kUtf8ClearScreen = "\x1b[H\x1b[2J";

struct Utf8Form {
  uint8_t length = 0;
  char bytes[7] = {};
};

struct Utf8Forms {
  std::array<Utf8Form, 256> form;
  std::array<bool, 256> same{};  // goes out as itself

  Utf8Forms() {
    for (int ch = 0; ch < 256; ++ch) {
      std::string text;
      if (ch == kFormFeed)
        text = kUtf8ClearScreen;
      else if (ch < 0x20)
        text = std::string(1, static_cast<char>(ch));  // controls stay controls
      else
        Cp437AppendUtf8(static_cast<uint8_t>(ch), text);
      form[ch].length = static_cast<uint8_t>(text.size());
      text.copy(form[ch].bytes, text.size());
      same[ch] = text.size() == 1 && static_cast<uint8_t>(text[0]) == ch;
    }
  }
};

const Utf8Forms& Forms() {
  static const Utf8Forms forms;
  return forms;
}

// Bytes a UTF-8 sequence starting with `lead` has in all; 0 when it cannot start one.
uint8_t Utf8Length(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The first continuation byte also rules out overlong forms, surrogates and code points
// past U+10FFFF.
bool Utf8ContinuationFits(uint8_t lead, bool first, uint8_t b) {
  if (!first) return b >= 0x80 && b <= 0xBF;
  if (lead == 0xE0) return b >= 0xA0 && b <= 0xBF;
  if (lead == 0xED) return b >= 0x80 && b <= 0x9F;
  if (lead == 0xF0) return b >= 0x90 && b <= 0xBF;
  if (lead == 0xF4) return b >= 0x80 && b <= 0x8F;
  return b >= 0x80 && b <= 0xBF;
}

// A glyph of the control range (a smiley for 01h, a house for 7Fh) would reach the door as
// a control key, which a BBS terminal's caller could never type by its picture: it is
// just a character the code page has no printable form for.
char Cp437ForTyped(uint32_t codePoint) {
  uint8_t ch = 0;
  if (UnicodeToCp437(codePoint, ch) && ch >= 0x80) return static_cast<char>(ch);
  return '?';
}

enum ProbeState : uint8_t { kIdle, kAfterEsc, kAfterBracket, kRow, kAfterSemicolon, kColumn };
constexpr uint32_t kProbeNumberMax = 99999;  // no screen is that large
constexpr size_t kProbeAnswerMax = 16;       // ESC [, two such numbers, ';' and 'R'

}  // namespace

bool LineCharsetFromWord(std::string_view word, LineCharset& charset) {
  // In the order of kComCharsetWords, which TABRINEL_COMn's suffix shares.
  constexpr LineCharset kByWord[] = {LineCharset::Cp437, LineCharset::Utf8, LineCharset::Auto};
  static_assert(std::size(kByWord) == std::size(kComCharsetWords));
  int index = ComCharsetWordIndex(word);
  if (index < 0) return false;
  charset = kByWord[index];
  return true;
}

void LineProfileEncode(LineCharset charset, const uint8_t* in, size_t count, std::string& out) {
  if (charset != LineCharset::Utf8) {
    out.append(reinterpret_cast<const char*>(in), count);
    return;
  }
  const Utf8Forms& forms = Forms();
  size_t i = 0;
  while (i < count) {
    // Text is mostly plain ASCII and escape sequences: copy such runs whole.
    size_t run = i;
    while (run < count && forms.same[in[run]]) ++run;
    if (run > i) out.append(reinterpret_cast<const char*>(in + i), run - i);
    if (run == count) break;
    const Utf8Form& form = forms.form[in[run]];
    out.append(form.bytes, form.length);
    i = run + 1;
  }
}

void LineUtf8DecodeToCp437(LineUtf8Decoder& decoder, const uint8_t* in, size_t count, std::string& out) {
  for (size_t i = 0; i < count; ++i) {
    uint8_t b = in[i];
    if (decoder.need > 0) {
      bool first = decoder.need + 1 == Utf8Length(decoder.lead);
      if (Utf8ContinuationFits(decoder.lead, first, b)) {
        decoder.value = (decoder.value << 6) | (b & 0x3F);
        if (--decoder.need == 0) {
          out += Cp437ForTyped(decoder.value);
          decoder.lead = 0;
        }
        continue;
      }
      // A broken sequence is dropped; the byte that broke it may start the next one.
      decoder.need = 0;
      decoder.lead = 0;
    }
    if (b < 0x80) {
      out += static_cast<char>(b);
      continue;
    }
    uint8_t length = Utf8Length(b);
    if (length == 0) continue;  // a stray continuation byte, or one that never starts UTF-8
    decoder.lead = b;
    decoder.need = static_cast<uint8_t>(length - 1);
    decoder.value = b & (0x7F >> length);
  }
}

bool LineProbeReaderFeed(LineProbeReader& reader, const uint8_t* in, size_t count, std::string& passed) {
  bool took = false;
  for (size_t i = 0; i < count; ++i) {
    uint8_t b = in[i];
    if (!reader.armed) {
      passed += static_cast<char>(b);
      continue;
    }
    bool digit = b >= '0' && b <= '9';
    bool fits = false;
    switch (reader.state) {
      case kIdle:
        if (b != kEsc) {
          passed += static_cast<char>(b);
          continue;
        }
        reader.state = kAfterEsc;
        fits = true;
        break;
      case kAfterEsc:
        fits = b == '[';
        reader.state = kAfterBracket;
        reader.row = reader.column = 0;
        break;
      case kAfterBracket:
      case kRow:
        if (digit) {
          reader.row = reader.row * 10 + (b - '0');
          reader.state = kRow;
          fits = reader.row <= kProbeNumberMax;
        } else {
          fits = reader.state == kRow && b == ';';
          reader.state = kAfterSemicolon;
        }
        break;
      case kAfterSemicolon:
      case kColumn:
        if (digit) {
          reader.column = reader.column * 10 + (b - '0');
          reader.state = kColumn;
          fits = reader.column <= kProbeNumberMax;
        } else if (reader.state == kColumn && b == 'R') {
          reader.answerColumn = reader.column;
          reader.armed = false;
          reader.held.clear();
          reader.state = kIdle;
          took = true;
          continue;
        }
        break;
    }
    if (fits && reader.held.size() + 1 < kProbeAnswerMax) {
      reader.held += static_cast<char>(b);
      continue;
    }
    // Not the answer after all: what was held is the caller's, and this byte may begin a
    // new answer.
    passed += reader.held;
    reader.held.clear();
    reader.state = kIdle;
    if (b == kEsc) {
      reader.held += static_cast<char>(b);
      reader.state = kAfterEsc;
    } else {
      passed += static_cast<char>(b);
    }
  }
  return took;
}

void LineProbeReaderRelease(LineProbeReader& reader, std::string& passed) {
  passed += reader.held;
  reader.held.clear();
  reader.state = kIdle;
}

size_t LineFoldEnter(LineEnterState& state, uint8_t* bytes, size_t count, uint64_t now) {
  size_t kept = 0;
  for (size_t i = 0; i < count; ++i) {
    uint8_t b = bytes[i];
    bool companion = state.afterCr && (b == kLineFeed || b == kNul) && now - state.crAt <= kLineEnterPairMillis;
    state.afterCr = b == kReturn;
    if (state.afterCr) state.crAt = now;
    if (!companion) bytes[kept++] = b;
  }
  return kept;
}
