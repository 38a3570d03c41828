#include "platform/keydecoder.h"

#include <array>
#include <vector>

#include "platform/cp437.h"

namespace {

constexpr uint8_t kEsc = 0x1B;

struct KeySequence {
  std::string_view bytes;
  uint8_t scan;  // delivered as 0, scan
};

constexpr KeySequence kSequences[] = {
    {"\x1b[A", 72}, {"\x1b[B", 80}, {"\x1b[C", 77}, {"\x1b[D", 75},
    {"\x1bOA", 72}, {"\x1bOB", 80}, {"\x1bOC", 77}, {"\x1bOD", 75},
    {"\x1b[H", 71}, {"\x1bOH", 71}, {"\x1b[1~", 71}, {"\x1b[7~", 71},
    {"\x1b[F", 79}, {"\x1bOF", 79}, {"\x1b[4~", 79}, {"\x1b[8~", 79},
    {"\x1b[2~", 82}, {"\x1b[3~", 83}, {"\x1b[5~", 73}, {"\x1b[6~", 81},
    {"\x1b[Z", 15},
    {"\x1bOP", 59}, {"\x1bOQ", 60}, {"\x1bOR", 61}, {"\x1bOS", 62},
    {"\x1b[11~", 59}, {"\x1b[12~", 60}, {"\x1b[13~", 61}, {"\x1b[14~", 62}, {"\x1b[15~", 63},
    {"\x1b[17~", 64}, {"\x1b[18~", 65}, {"\x1b[19~", 66}, {"\x1b[20~", 67}, {"\x1b[21~", 68},
    // The Linux virtual console's function keys.
    {"\x1b[[A", 59}, {"\x1b[[B", 60}, {"\x1b[[C", 61}, {"\x1b[[D", 62}, {"\x1b[[E", 63},
};

// The PC keyboard's letter rows and the scan code each row starts at.
struct LetterRow {
  std::string_view letters;
  uint8_t firstScan;
};
constexpr LetterRow kLetterRows[] = {{"QWERTYUIOP", 16}, {"ASDFGHJKL", 30}, {"ZXCVBNM", 44}};

uint8_t LetterScan(uint8_t ch) {
  if (ch >= 'a' && ch <= 'z') ch = static_cast<uint8_t>(ch - 'a' + 'A');
  for (const LetterRow& row : kLetterRows) {
    size_t at = row.letters.find(static_cast<char>(ch));
    if (at != std::string_view::npos) return static_cast<uint8_t>(row.firstScan + at);
  }
  return 0;
}

// The table with ESC + letter (Alt) added, built once from the rows above.
const std::vector<KeySequence>& Table() {
  static const std::vector<KeySequence> table = [] {
    static std::array<char, 2 * 52> altBytes;
    std::vector<KeySequence> all(std::begin(kSequences), std::end(kSequences));
    size_t n = 0;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      for (char ch : {letter, static_cast<char>(letter - 'A' + 'a')}) {
        altBytes[n] = '\x1b';
        altBytes[n + 1] = ch;
        all.push_back({std::string_view(&altBytes[n], 2), LetterScan(static_cast<uint8_t>(ch))});
        n += 2;
      }
    }
    return all;
  }();
  return table;
}

enum class Match { None, Partial, Full };

// The longest table entry at the front of `bytes`, and whether a longer entry could still
// match once more bytes arrive.
Match Lookup(std::string_view bytes, const KeySequence*& found) {
  found = nullptr;
  bool partial = false;
  for (const KeySequence& entry : Table()) {
    if (entry.bytes.size() > bytes.size()) {
      if (entry.bytes.substr(0, bytes.size()) == bytes) partial = true;
    } else if (bytes.substr(0, entry.bytes.size()) == entry.bytes) {
      if (!found || entry.bytes.size() > found->bytes.size()) found = &entry;
    }
  }
  if (partial) return Match::Partial;
  return found ? Match::Full : Match::None;
}

void PushExtended(std::deque<uint8_t>& keys, uint8_t scan) {
  keys.push_back(0);
  keys.push_back(scan);
}

// Length of an escape sequence nobody knows, so it can be dropped whole; 0 while it is
// still incomplete.
size_t UnknownEscapeLength(std::string_view bytes) {
  if (bytes.size() < 2) return 0;
  if (bytes[1] == '[') {
    // Control sequence: parameter and intermediate bytes, then one final byte.
    for (size_t i = 2; i < bytes.size(); ++i) {
      uint8_t b = static_cast<uint8_t>(bytes[i]);
      if (b >= 0x40 && b <= 0x7E) return i + 1;
      if (b < 0x20 || b > 0x3F) return i;  // broken off: drop what came before it
    }
    return 0;
  }
  if (bytes[1] == 'O') return bytes.size() >= 3 ? 3 : 0;
  return 2;
}

// Bytes a UTF-8 sequence starting with `lead` needs; 0 when it cannot start one.
size_t Utf8Length(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool Utf8SecondByteFits(uint8_t lead, uint8_t second) {
  if (lead == 0xE0) return second >= 0xA0 && second <= 0xBF;  // no overlong forms
  if (lead == 0xED) return second >= 0x80 && second <= 0x9F;  // no surrogates
  if (lead == 0xF0) return second >= 0x90 && second <= 0xBF;
  if (lead == 0xF4) return second >= 0x80 && second <= 0x8F;
  return second >= 0x80 && second <= 0xBF;
}

// How many of the leading bytes form (or may still form) one valid UTF-8 character:
// the full length when complete, 0 when they cannot, -1 when more bytes are needed.
int Utf8Prefix(std::string_view bytes) {
  uint8_t lead = static_cast<uint8_t>(bytes[0]);
  size_t length = Utf8Length(lead);
  if (length == 0) return 0;
  for (size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) return -1;
    uint8_t b = static_cast<uint8_t>(bytes[i]);
    if (i == 1 ? !Utf8SecondByteFits(lead, b) : (b < 0x80 || b > 0xBF)) return 0;
  }
  return static_cast<int>(length);
}

uint32_t Utf8Decode(std::string_view bytes, size_t length) {
  uint32_t value = static_cast<uint8_t>(bytes[0]) & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) value = (value << 6) | (static_cast<uint8_t>(bytes[i]) & 0x3F);
  return value;
}

// A terminal's meta key sets the high bit of the letter.
void PushMeta(std::deque<uint8_t>& keys, uint8_t byte) {
  uint8_t scan = LetterScan(byte & 0x7F);
  if (scan) PushExtended(keys, scan);
}

// Decodes from the front of pending; false when the front must wait for more bytes.
// `settle` forces a decision on a prefix (the settle time has passed).
bool DecodeOne(std::string& pending, bool settle, std::deque<uint8_t>& keys) {
  uint8_t b = static_cast<uint8_t>(pending[0]);
  if (b == kEsc) {
    const KeySequence* found = nullptr;
    Match match = Lookup(pending, found);
    if (match == Match::Partial && !settle) return false;
    // ESC O with more behind it is a keypad or function sequence, not Alt-O.
    if (found && found->bytes.size() == 2 && pending[1] == 'O' && pending.size() > 2) found = nullptr;
    if (found) {
      PushExtended(keys, found->scan);
      pending.erase(0, found->bytes.size());
      return true;
    }
    if (pending.size() == 1) {  // only reachable when settling
      keys.push_back(kEsc);
      pending.erase(0, 1);
      return true;
    }
    if (static_cast<uint8_t>(pending[1]) == kEsc) {  // ESC pressed twice
      keys.push_back(kEsc);
      pending.erase(0, 1);
      return true;
    }
    size_t length = UnknownEscapeLength(pending);
    if (length == 0) {
      if (!settle) return false;
      length = pending.size();
    }
    pending.erase(0, length);
    return true;
  }
  if (b >= 0x80) {
    int length = Utf8Prefix(pending);
    if (length < 0 && !settle) return false;
    if (length <= 0) {
      PushMeta(keys, b);
      pending.erase(0, 1);
      return true;
    }
    uint8_t ch;
    if (UnicodeToCp437(Utf8Decode(pending, static_cast<size_t>(length)), ch)) keys.push_back(ch);
    pending.erase(0, static_cast<size_t>(length));
    return true;
  }
  switch (b) {
    case 0: break;  // a NUL would read as the start of an extended key
    case 0x7F: case 8: keys.push_back(8); break;
    case 10: case 13: keys.push_back(13); break;
    default: keys.push_back(b); break;
  }
  pending.erase(0, 1);
  return true;
}

void DecodePending(KeyDecoder& decoder, bool settle, std::deque<uint8_t>& keys) {
  while (!decoder.pending.empty()) {
    if (!DecodeOne(decoder.pending, settle, keys)) return;
  }
}

}  // namespace

uint64_t KeyDecoderDeadline(const KeyDecoder& decoder) {
  return decoder.pending.empty() ? 0 : decoder.lastByteAt + kKeyEscapeSettleMillis;
}

void KeyDecoderSettle(KeyDecoder& decoder, uint64_t now, std::deque<uint8_t>& keys) {
  if (decoder.pending.empty() || now < KeyDecoderDeadline(decoder)) return;
  DecodePending(decoder, true, keys);
}

void KeyDecoderFeed(KeyDecoder& decoder, std::string_view bytes, uint64_t now, std::deque<uint8_t>& keys) {
  if (bytes.empty()) return;
  // What waited past its time is settled before newer bytes can join it.
  KeyDecoderSettle(decoder, now, keys);
  decoder.pending.append(bytes);
  decoder.lastByteAt = now;
  DecodePending(decoder, false, keys);
}
