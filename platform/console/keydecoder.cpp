#include "platform/console/console.h"

#include <array>
#include <vector>

#include "platform/text/text.h"

namespace {

struct KeySequence {
  std::string_view bytes;
  uint8_t code;  // delivered as it is; 0 for an extended key
  uint8_t scan;  // an extended key, delivered as 0 and then this
};

constexpr KeySequence Extended(std::string_view bytes, uint8_t scan) { return {bytes, kKeyNone, scan}; }

// The editing keys, read the same from the sysop's terminal and from the caller's: normal
// and application cursor mode, and the four forms of Home and End terminals send.
constexpr KeySequence kEditingKeys[] = {
    Extended("\x1b[A", kScanUp),     Extended("\x1b[B", kScanDown),
    Extended("\x1b[C", kScanRight),  Extended("\x1b[D", kScanLeft),
    Extended("\x1bOA", kScanUp),     Extended("\x1bOB", kScanDown),
    Extended("\x1bOC", kScanRight),  Extended("\x1bOD", kScanLeft),
    Extended("\x1b[H", kScanHome),   Extended("\x1bOH", kScanHome),
    Extended("\x1b[1~", kScanHome),  Extended("\x1b[7~", kScanHome),
    Extended("\x1b[F", kScanEnd),    Extended("\x1bOF", kScanEnd),
    Extended("\x1b[4~", kScanEnd),   Extended("\x1b[8~", kScanEnd),
    Extended("\x1b[3~", kScanDelete), Extended("\x1b[Z", kScanShiftTab),
};

// Keys only the sysop has a use for (the hot keys are function and Alt keys).
constexpr KeySequence kConsoleKeys[] = {
    Extended("\x1b[2~", kScanInsert), Extended("\x1b[5~", kScanPageUp), Extended("\x1b[6~", kScanPageDown),
    Extended("\x1bOP", kScanF1),      Extended("\x1bOQ", kScanF1 + 1),  Extended("\x1bOR", kScanF1 + 2),
    Extended("\x1bOS", kScanF1 + 3),
    Extended("\x1b[11~", kScanF1),     Extended("\x1b[12~", kScanF1 + 1), Extended("\x1b[13~", kScanF1 + 2),
    Extended("\x1b[14~", kScanF1 + 3), Extended("\x1b[15~", kScanF5),     Extended("\x1b[17~", kScanF6),
    Extended("\x1b[18~", kScanF6 + 1), Extended("\x1b[19~", kScanF6 + 2), Extended("\x1b[20~", kScanF6 + 3),
    Extended("\x1b[21~", kScanF10),
    // The Linux virtual console's function keys.
    Extended("\x1b[[A", kScanF1),     Extended("\x1b[[B", kScanF1 + 1), Extended("\x1b[[C", kScanF1 + 2),
    Extended("\x1b[[D", kScanF1 + 3), Extended("\x1b[[E", kScanF5),
};

// What BBS terminals send besides: ANSI-BBS clients send ESC [ K for End, and a few send the
// application-mode letters of End and Shift-Tab.
constexpr KeySequence kCallerAppKeys[] = {
    Extended("\x1b[K", kScanEnd), Extended("\x1bOK", kScanEnd), Extended("\x1bOZ", kScanShiftTab),
};

// The caller's cursor keys as the line input hands them on; a parameter digit (a modifier or
// a count some terminals put in) does not change the key.
struct DiamondKey {
  char final;
  uint8_t code;
};
constexpr DiamondKey kDiamondKeys[] = {
    {'A', kKeyDiamondUp}, {'B', kKeyDiamondDown}, {'C', kKeyDiamondRight}, {'D', kKeyDiamondLeft}};

// The PC keyboard's letter rows and the scan code each row starts at.
struct LetterRow {
  std::string_view letters;
  uint8_t firstScan;
};
constexpr LetterRow kLetterRows[] = {{"QWERTYUIOP", kScanAltQ}, {"ASDFGHJKL", kScanAltA}, {"ZXCVBNM", kScanAltZ}};

uint8_t LetterScan(uint8_t ch) {
  ch = AsciiUpper(ch);
  for (const LetterRow& row : kLetterRows) {
    size_t at = row.letters.find(static_cast<char>(ch));
    if (at != std::string_view::npos) return static_cast<uint8_t>(row.firstScan + at);
  }
  return 0;
}

// What an ESC is when no table entry starts with the bytes behind it.
enum class EscapeFallback : uint8_t {
  DropSequence,    // the sequence is dropped whole; ESC ESC is one ESC key and a new start
  EscapeThenRest,  // ESC is the key and the bytes after it are read anew; an unknown
                   // control sequence is dropped whole
  EscapeThenKey,   // ESC is the key and the next key is delivered as it came; after ESC "["
                   // whatever no entry continues is dropped
};

struct ProfileRules {
  std::vector<KeySequence> table;
  uint64_t escapeSettleMillis;   // 0: settled by the reader, at once when nothing more waits
  uint64_t doorWaySettleMillis;  // 0: a NUL starts no key
  EscapeFallback fallback;
  bool introducerWaits;          // ESC "[" waits for another key without a deadline
  bool terminalBytes;            // UTF-8, meta letters, and NUL, DEL and LF as the console reads them
  bool delIsBackspace;           // Linux, PuTTY and macOS terminals send DEL for the Backspace key
};

template <size_t N>
void Append(std::vector<KeySequence>& table, const KeySequence (&rows)[N]) {
  for (const KeySequence& row : rows) table.push_back(row);
}

ProfileRules ConsoleRules() {
  ProfileRules rules{{}, kKeyEscapeSettleMillis, 0, EscapeFallback::DropSequence, false, true, true};
  Append(rules.table, kEditingKeys);
  Append(rules.table, kConsoleKeys);
  // ESC and a letter is Alt with that letter, in either case.
  static std::array<char, 2 * 52> altBytes;
  size_t n = 0;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    for (char ch : {letter, static_cast<char>(letter - 'A' + 'a')}) {
      altBytes[n] = '\x1b';
      altBytes[n + 1] = ch;
      rules.table.push_back(Extended(std::string_view(&altBytes[n], 2), LetterScan(static_cast<uint8_t>(ch))));
      n += 2;
    }
  }
  return rules;
}

ProfileRules CallerAppRules() {
  ProfileRules rules{{}, kKeyCallerEscapeSettleMillis, kKeyDoorWaySettleMillis, EscapeFallback::EscapeThenRest,
                     false, false, true};
  Append(rules.table, kEditingKeys);
  Append(rules.table, kCallerAppKeys);
  return rules;
}

ProfileRules CallerLineRules() {
  ProfileRules rules{{}, 0, 0, EscapeFallback::EscapeThenKey, true, false, true};
  static std::array<char, 4 * 10 * 4> bytes;  // ESC [ (digit) final, for no digit and 1 to 9
  size_t n = 0;
  for (const DiamondKey& key : kDiamondKeys) {
    for (char digit = '0'; digit <= '9'; ++digit) {
      size_t length = 0;
      bytes[n + length++] = '\x1b';
      bytes[n + length++] = '[';
      if (digit != '0') bytes[n + length++] = digit;
      bytes[n + length++] = key.final;
      rules.table.push_back({std::string_view(&bytes[n], length), key.code, 0});
      n += 4;
    }
  }
  return rules;
}

const ProfileRules& Rules(KeyProfile profile) {
  static const ProfileRules console = ConsoleRules();
  static const ProfileRules callerApp = CallerAppRules();
  static const ProfileRules callerLine = CallerLineRules();
  switch (profile) {
    case KeyProfile::CallerApp: return callerApp;
    case KeyProfile::CallerLine: return callerLine;
    case KeyProfile::Console: break;
  }
  return console;
}

enum class Match { None, Partial, Full };

// The longest table entry at the front of `bytes`, and whether a longer entry could still
// match once more bytes arrive.
Match Lookup(const std::vector<KeySequence>& table, std::string_view bytes, const KeySequence*& found) {
  found = nullptr;
  bool partial = false;
  for (const KeySequence& entry : table) {
    if (entry.bytes.size() > bytes.size()) {
      if (entry.bytes.substr(0, bytes.size()) == bytes) partial = true;
    } else if (bytes.substr(0, entry.bytes.size()) == entry.bytes) {
      if (!found || entry.bytes.size() > found->bytes.size()) found = &entry;
    }
  }
  if (partial) return Match::Partial;
  return found ? Match::Full : Match::None;
}

// How many leading bytes some table entry starts with, plus the first that none continues:
// the run a key that is not in the table takes up.
size_t UnmatchedPrefixLength(const std::vector<KeySequence>& table, std::string_view bytes) {
  for (size_t length = 1; length < bytes.size(); ++length) {
    std::string_view prefix = bytes.substr(0, length + 1);
    bool continued = false;
    for (const KeySequence& entry : table) {
      if (entry.bytes.substr(0, prefix.size()) == prefix) continued = true;
    }
    if (!continued) return length + 1;
  }
  return bytes.size();
}

void PushExtended(std::deque<uint8_t>& keys, uint8_t scan) {
  keys.push_back(kKeyNone);
  keys.push_back(scan);
}

void PushEntry(std::deque<uint8_t>& keys, const KeySequence& entry) {
  if (entry.code != kKeyNone) {
    keys.push_back(entry.code);
  } else {
    PushExtended(keys, entry.scan);
  }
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

// A terminal's meta key sets the high bit of the letter.
void PushMeta(std::deque<uint8_t>& keys, uint8_t byte) {
  uint8_t scan = LetterScan(byte & 0x7F);
  if (scan) PushExtended(keys, scan);
}

// The console's fallback: an unknown sequence is dropped whole. False when the front must wait.
bool DropUnknownSequence(std::string& pending, bool settle, std::deque<uint8_t>& keys) {
  if (static_cast<uint8_t>(pending[1]) == kKeyEsc) {  // ESC pressed twice
    keys.push_back(kKeyEsc);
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

// The application's fallback: ESC is a key of its own unless a control sequence follows it.
bool EscapeThenRest(std::string& pending, bool settle, std::deque<uint8_t>& keys) {
  bool introduced = pending[1] == '[' || pending[1] == 'O';
  if (introduced && !(settle && pending.size() == 2)) {
    size_t length = UnknownEscapeLength(pending);
    if (length == 0) {
      if (!settle) return false;
      length = pending.size();  // broken off by silence
    }
    pending.erase(0, length);
    return true;
  }
  keys.push_back(kKeyEsc);
  pending.erase(0, 1);
  return true;
}

// The line input's fallback: ESC and the next key as they came, or a cursor key that is not
// one of the four dropped with what follows its "[" up to the key no entry continues.
bool EscapeThenKey(const ProfileRules& rules, std::string& pending, std::deque<uint8_t>& keys) {
  if (pending[1] != '[') {
    keys.push_back(kKeyEsc);
    keys.push_back(static_cast<uint8_t>(pending[1]));
    pending.erase(0, 2);
    return true;
  }
  pending.erase(0, UnmatchedPrefixLength(rules.table, pending));
  return true;
}

bool DecodeEscape(const ProfileRules& rules, std::string& pending, bool settle, std::deque<uint8_t>& keys) {
  const KeySequence* found = nullptr;
  Match match = Lookup(rules.table, pending, found);
  if (match == Match::Partial && !settle) return false;
  // ESC O with more behind it is a keypad or function sequence, not Alt-O.
  if (found && found->bytes.size() == 2 && pending[1] == 'O' && pending.size() > 2) found = nullptr;
  if (found) {
    PushEntry(keys, *found);
    pending.erase(0, found->bytes.size());
    return true;
  }
  if (pending.size() == 1) {  // only reachable when settling
    keys.push_back(kKeyEsc);
    pending.erase(0, 1);
    return true;
  }
  switch (rules.fallback) {
    case EscapeFallback::EscapeThenRest: return EscapeThenRest(pending, settle, keys);
    case EscapeFallback::EscapeThenKey: return EscapeThenKey(rules, pending, keys);
    case EscapeFallback::DropSequence: break;
  }
  return DropUnknownSequence(pending, settle, keys);
}

// A byte outside any sequence, as the sysop's terminal sends it; false when the front must
// wait for more bytes.
bool DecodeTerminalByte(std::string& pending, bool settle, std::deque<uint8_t>& keys) {
  uint8_t b = static_cast<uint8_t>(pending[0]);
  if (b >= 0x80) {
    int length = Utf8CharLength(pending);
    if (length == kUtf8NeedMore && !settle) return false;
    if (length <= 0) {
      PushMeta(keys, b);
      pending.erase(0, 1);
      return true;
    }
    uint8_t ch;
    if (UnicodeToCp437(Utf8CodePoint(pending, static_cast<size_t>(length)), ch)) keys.push_back(ch);
    pending.erase(0, static_cast<size_t>(length));
    return true;
  }
  switch (b) {
    case kKeyNone: break;  // a NUL would read as the start of an extended key
    case kKeyDel: case kKeyBackspace: keys.push_back(kKeyBackspace); break;
    case kKeyLineFeed: case kKeyEnter: keys.push_back(kKeyEnter); break;
    default: keys.push_back(b); break;
  }
  pending.erase(0, 1);
  return true;
}

// Decodes from the front of pending; false when the front must wait for more bytes.
// `settle` forces a decision on a prefix (the settle time has passed).
bool DecodeOne(const ProfileRules& rules, std::string& pending, bool settle, std::deque<uint8_t>& keys) {
  uint8_t b = static_cast<uint8_t>(pending[0]);
  if (b == kKeyEsc) return DecodeEscape(rules, pending, settle, keys);
  if (b == kKeyNone && rules.doorWaySettleMillis != 0) {
    // DoorWay: the PC's own form of an extended key. A 0 nobody completed, or a 0 scan code,
    // is no key.
    if (pending.size() < 2) {
      if (!settle) return false;
      pending.erase(0, 1);
      return true;
    }
    if (pending[1] != 0) PushExtended(keys, static_cast<uint8_t>(pending[1]));
    pending.erase(0, 2);
    return true;
  }
  if (rules.terminalBytes) return DecodeTerminalByte(pending, settle, keys);
  keys.push_back(b == kKeyDel && rules.delIsBackspace ? kKeyBackspace : b);
  pending.erase(0, 1);
  return true;
}

void DecodePending(KeyDecoder& decoder, bool settle, std::deque<uint8_t>& keys) {
  const ProfileRules& rules = Rules(decoder.profile);
  while (!decoder.pending.empty()) {
    if (!DecodeOne(rules, decoder.pending, settle, keys)) return;
  }
}

}  // namespace

uint64_t KeyDecoderDeadline(const KeyDecoder& decoder) {
  if (decoder.pending.empty()) return 0;
  const ProfileRules& rules = Rules(decoder.profile);
  if (decoder.pending[0] == 0 && rules.doorWaySettleMillis != 0) return decoder.lastByteAt + rules.doorWaySettleMillis;
  if (rules.introducerWaits && decoder.pending == "\x1b[") return kKeyNoDeadline;
  return decoder.lastByteAt + rules.escapeSettleMillis;
}

void KeyDecoderSettle(KeyDecoder& decoder, uint64_t now, std::deque<uint8_t>& keys) {
  uint64_t deadline = KeyDecoderDeadline(decoder);
  if (decoder.pending.empty() || deadline == kKeyNoDeadline || now < deadline) return;
  DecodePending(decoder, true, keys);
}

void KeyDecoderFeed(KeyDecoder& decoder, std::string_view bytes, uint64_t now, std::deque<uint8_t>& keys) {
  if (bytes.empty()) return;
  // What waited past its time is settled before newer bytes can join it; a profile its reader
  // settles has no time of its own.
  if (Rules(decoder.profile).escapeSettleMillis != 0) KeyDecoderSettle(decoder, now, keys);
  decoder.pending.append(bytes);
  decoder.lastByteAt = now;
  DecodePending(decoder, false, keys);
}
