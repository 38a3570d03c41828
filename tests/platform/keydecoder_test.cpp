/*
 * Feeds terminal bytes to the key decoder and compares the keys that come out; times are passed in
 * as numbers, so no test sleeps. KeyDecoderFeed takes bytes with their moment of arrival and holds
 * an unfinished sequence, KeyDecoderSettle resolves what is held once its time is up, and
 * KeyDecoderDeadline tells when that is. Special keys come out as a 0 and a scan code, except
 * under CallerLine, where cursor keys become single control codes. The default decoder, CallerApp
 * and CallerLine read some of the same bytes differently, so each has its own table.
 */
#include "platform/console/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Keys = std::vector<int>;

// Widens the bytes to int, so a special key compares as {0, 72}, and empties the queue so that the
// next step of a test sees its own keys alone.
Keys Drain(std::deque<uint8_t>& keys) {
  Keys out(keys.begin(), keys.end());
  keys.clear();
  return out;
}

// Feeds the bytes in the given pieces (all at one moment), then lets the settle time pass.
Keys Decode(const std::vector<std::string>& pieces) {
  KeyDecoder decoder;
  std::deque<uint8_t> keys;
  for (const std::string& piece : pieces) KeyDecoderFeed(decoder, piece, 1000, keys);
  // Settling at exactly the deadline is enough; the check below requires that nothing is still
  // held at that moment.
  KeyDecoderSettle(decoder, 1000 + kKeyEscapeSettleMillis, keys);
  EXPECT_TRUE(decoder.pending.empty());
  return Drain(keys);
}

// An empty keys list means that the bytes are swallowed and no key arrives.
struct Case {
  std::string bytes;
  Keys keys;
};

// Some strings are written in two parts because a hex escape takes every hex digit that follows:
// "\x1bd" would be one oversized escape, not ESC and d.
const std::vector<Case> kTerminalKeys = {
    {"a", {'a'}}, {"Z", {'Z'}}, {"\r", {13}}, {"\n", {13}}, {"\x7f", {8}}, {"\x08", {8}},
    {"\t", {9}}, {"\x03", {3}}, {"\x13", {0x13}},
    {"\x1b[A", {0, 72}}, {"\x1b[B", {0, 80}}, {"\x1b[D", {0, 75}}, {"\x1b[C", {0, 77}},
    {"\x1bOA", {0, 72}}, {"\x1bOB", {0, 80}}, {"\x1bOD", {0, 75}}, {"\x1bOC", {0, 77}},
    {"\x1b[H", {0, 71}}, {"\x1bOH", {0, 71}}, {"\x1b[1~", {0, 71}}, {"\x1b[7~", {0, 71}},
    {"\x1b[F", {0, 79}}, {"\x1bOF", {0, 79}}, {"\x1b[4~", {0, 79}}, {"\x1b[8~", {0, 79}},
    {"\x1b[3~", {0, 83}}, {"\x1b[2~", {0, 82}}, {"\x1b[5~", {0, 73}}, {"\x1b[6~", {0, 81}},
    {"\x1b[Z", {0, 15}},
    {"\x1bOP", {0, 59}}, {"\x1bOQ", {0, 60}}, {"\x1bOR", {0, 61}}, {"\x1bOS", {0, 62}},
    {"\x1b[11~", {0, 59}}, {"\x1b[12~", {0, 60}}, {"\x1b[13~", {0, 61}}, {"\x1b[14~", {0, 62}},
    {"\x1b[15~", {0, 63}}, {"\x1b[17~", {0, 64}}, {"\x1b[18~", {0, 65}}, {"\x1b[19~", {0, 66}},
    {"\x1b[20~", {0, 67}}, {"\x1b[21~", {0, 68}},
    // Alt with a letter, either case, and the meta form (high bit set, not valid UTF-8).
    {"\x1b" "d", {0, 32}}, {"\x1b" "D", {0, 32}}, {"\x1b" "c", {0, 46}}, {"\x1b" "q", {0, 16}},
    {"\x1b" "p", {0, 25}}, {"\x1b" "a", {0, 30}}, {"\x1b" "l", {0, 38}}, {"\x1b" "z", {0, 44}},
    {"\x1b" "m", {0, 50}}, {"\x1b" "o", {0, 24}}, {"\x1b" "O", {0, 24}},
    {"\xe9", {0, 23}}, {"\xc8", {0, 35}},
    // UTF-8 of characters code page 437 has; others are dropped.
    {"\xc3\xa9", {0x82}}, {"\xe2\x96\x91", {0xB0}}, {"\xe2\x95\x94", {0xC9}}, {"\xe2\x98\xba", {0x01}},
    {"\xc2\xa0", {0xFF}}, {"\xe2\x82\xac", {}}, {"\xf0\x9f\x98\x80", {}},
    // Unknown sequences go whole, and what follows them is read as usual.
    {"\x1b[1;5A" "x", {'x'}}, {"\x1b[99~" "y", {'y'}}, {"\x1bOx" "z", {'z'}}, {"\x1b[200~", {}},
    {"\x1b" "1", {}},
    // A lone ESC, twice, and before an ordinary character that is not a letter.
    {"\x1b", {27}}, {"\x1b\x1b", {27, 27}},
    {"a\x1b[Ab", {'a', 0, 72, 'b'}},
    {std::string("\0q", 2), {'q'}},
};

TEST(KeyDecoder, EverySequenceDecodesWholeAndSplitAcrossTwoReads) {
  for (const Case& c : kTerminalKeys) {
    EXPECT_EQ(Decode({c.bytes}), c.keys) << "whole: " << testing::PrintToString(c.bytes);
    // ESC [ A is tried as ESC with [A and as ESC [ with A. Both pieces carry the same time, so the
    // split alone cannot make a sequence time out; one-byte cases have no split.
    for (size_t cut = 1; cut < c.bytes.size(); ++cut) {
      EXPECT_EQ(Decode({c.bytes.substr(0, cut), c.bytes.substr(cut)}), c.keys)
          << "split at " << cut << ": " << testing::PrintToString(c.bytes);
    }
  }
}

TEST(KeyDecoder, LoneEscapeWaitsForTheSettleTimeThenArrives) {
  KeyDecoder decoder;
  std::deque<uint8_t> keys;
  KeyDecoderFeed(decoder, "\x1b", 500, keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ(KeyDecoderDeadline(decoder), 500 + kKeyEscapeSettleMillis);
  // One millisecond short of the deadline the ESC is still held, since it could yet begin a
  // sequence; at the deadline it becomes key 27.
  KeyDecoderSettle(decoder, 500 + kKeyEscapeSettleMillis - 1, keys);
  EXPECT_TRUE(keys.empty());
  KeyDecoderSettle(decoder, 500 + kKeyEscapeSettleMillis, keys);
  EXPECT_EQ(Drain(keys), Keys({27}));
  // With nothing held the deadline is 0.
  EXPECT_EQ(KeyDecoderDeadline(decoder), 0u);
}

TEST(KeyDecoder, EscapeThenALetterTypedLaterIsTwoKeysNotAlt) {
  KeyDecoder decoder;
  std::deque<uint8_t> keys;
  KeyDecoderFeed(decoder, "\x1b", 500, keys);
  // No settle call comes between the two, so the feed itself must first release the overdue ESC.
  // The same two bytes at one moment give Alt-D, {0, 32}.
  KeyDecoderFeed(decoder, "d", 500 + kKeyEscapeSettleMillis + 5, keys);
  EXPECT_EQ(Drain(keys), Keys({27, 'd'}));
}

TEST(KeyDecoder, PrefixOfAKnownSequenceWaitsForTheRest) {
  KeyDecoder decoder;
  std::deque<uint8_t> keys;
  // ESC [ 1 may still become several keys, such as ESC [ 1 ~ for Home or ESC [ 1 5 ~ for scan code
  // 63, so nothing may come out yet.
  KeyDecoderFeed(decoder, "\x1b[1", 100, keys);
  EXPECT_TRUE(keys.empty());
  KeyDecoderFeed(decoder, "5~", 110, keys);
  EXPECT_EQ(Drain(keys), Keys({0, 63}));
  // ESC O alone is Alt-O only once nothing else can follow.
  KeyDecoderFeed(decoder, "\x1bO", 200, keys);
  EXPECT_TRUE(keys.empty());
  KeyDecoderSettle(decoder, 200 + kKeyEscapeSettleMillis, keys);
  EXPECT_EQ(Drain(keys), Keys({0, 24}));
}

TEST(KeyDecoder, IncompleteSequenceAtTheSettleTimeIsDropped) {
  // These bytes could have become ESC [ 1 2 ~, scan code 60. Without the final ~ the digits must
  // not leak out as typed characters.
  EXPECT_EQ(Decode({"\x1b[12"}), Keys());
  // A UTF-8 lead byte that nothing completes was the meta form of its letter (E2h: Alt-B).
  EXPECT_EQ(Decode({"\xe2"}), Keys({0, 48}));
  // An x cannot continue a UTF-8 character, so it settles the lead byte at once: E2h without its
  // high bit is 62h, the letter b, hence Alt-B, scan code 48. The x is then read on its own.
  EXPECT_EQ(Decode({"\xe2x"}), Keys({0, 48, 'x'}));
}

// The caller's profiles. Expected codes are the PC's own: scan codes 72 up, 80 down, 77
// right, 75 left, 71 Home, 79 End, 83 Delete, 15 Shift-Tab; on the line input the WordStar
// diamond's Ctrl-E (5) up, Ctrl-X (24) down, Ctrl-D (4) right, Ctrl-S (19) left.
struct ProfileCase {
  // Shown when a case fails, since the bytes themselves are mostly unprintable.
  const char* name;
  std::string bytes;
  Keys keys;
};

// Feeds the pieces one after another at one moment, then settles whatever can be settled.
Keys DecodeAs(KeyProfile profile, const std::vector<std::string>& pieces) {
  KeyDecoder decoder{profile};
  std::deque<uint8_t> keys;
  for (const std::string& piece : pieces) KeyDecoderFeed(decoder, piece, 1000, keys);
  // Giving kKeyNoDeadline as the present time puts every finite wait in the past, so this works
  // for each profile without knowing its waits.
  KeyDecoderSettle(decoder, kKeyNoDeadline, keys);
  EXPECT_TRUE(decoder.pending.empty());
  return Drain(keys);
}

void ExpectWholeAndSplitEverywhere(KeyProfile profile, const std::vector<ProfileCase>& cases) {
  for (const ProfileCase& c : cases) {
    EXPECT_EQ(DecodeAs(profile, {c.bytes}), c.keys) << c.name << ", whole";
    for (size_t cut = 1; cut < c.bytes.size(); ++cut) {
      EXPECT_EQ(DecodeAs(profile, {c.bytes.substr(0, cut), c.bytes.substr(cut)}), c.keys)
          << c.name << ", split at " << cut;
      std::vector<std::string> bytes;
      // Built from a count and a character, so the zero byte of the DoorWay cases still makes a
      // piece of length one.
      for (char b : c.bytes) bytes.emplace_back(1, b);
      EXPECT_EQ(DecodeAs(profile, bytes), c.keys) << c.name << ", byte by byte";
    }
  }
}

TEST(KeyDecoderCallerApp, EverySequenceWholeAndSplitAtEveryByte) {
  // A DoorWay key is a 0 followed by the scan code: K is 75, left, and ; is 59, F1. Unlike in the
  // table above, ESC and a letter stay two keys, and a high byte passes through instead of
  // becoming Alt or part of a UTF-8 character.
  ExpectWholeAndSplitEverywhere(KeyProfile::CallerApp, {
      {"plain letter", "a", {'a'}},
      {"up", "\x1b[A", {0, 72}}, {"down", "\x1b[B", {0, 80}},
      {"right", "\x1b[C", {0, 77}}, {"left", "\x1b[D", {0, 75}},
      {"up, application mode", "\x1bOA", {0, 72}}, {"down, application mode", "\x1bOB", {0, 80}},
      {"right, application mode", "\x1bOC", {0, 77}}, {"left, application mode", "\x1bOD", {0, 75}},
      {"home", "\x1b[H", {0, 71}}, {"home, application mode", "\x1bOH", {0, 71}},
      {"home, VT", "\x1b[1~", {0, 71}}, {"home, rxvt", "\x1b[7~", {0, 71}},
      {"end", "\x1b[F", {0, 79}}, {"end, application mode", "\x1bOF", {0, 79}},
      {"end, VT", "\x1b[4~", {0, 79}}, {"end, rxvt", "\x1b[8~", {0, 79}},
      {"end, ANSI-BBS", "\x1b[K", {0, 79}}, {"end, ANSI-BBS application mode", "\x1bOK", {0, 79}},
      {"delete", "\x1b[3~", {0, 83}},
      {"shift-tab", "\x1b[Z", {0, 15}}, {"shift-tab, application mode", "\x1bOZ", {0, 15}},
      {"DoorWay left", std::string("\0K", 2), {0, 75}},
      {"DoorWay F1", std::string("\0;", 2), {0, 59}},
      {"DoorWay 0 and 0 is no key", std::string("\0\0q", 3), {'q'}},
      {"ESC and a letter are two keys", "\x1bx", {27, 'x'}},
      {"ESC twice", "\x1b\x1b", {27, 27}},
      {"ESC before a cursor key", "\x1b\x1b[A", {27, 0, 72}},
      {"ESC and [ broken off", "\x1b[", {27, '['}},
      {"ESC and O broken off", "\x1bO", {27, 'O'}},
      {"unknown final dropped whole", "\x1b[Qq", {'q'}},
      {"unknown number dropped whole", "\x1b[9~q", {'q'}},
      {"modified key dropped whole", "\x1b[1;5Aq", {'q'}},
      {"unknown application key dropped whole", "\x1bOxq", {'q'}},
      {"insert is the sysop's only", "\x1b[2~q", {'q'}},
      {"a sequence broken off by silence is dropped", "\x1b[12", {}},
      {"high bytes pass as they are", "\x82", {0x82}},
      {"DEL is Backspace", "\x7f", {8}},
  });
}

TEST(KeyDecoderCallerApp, EscapeAndDoorWayWaitTheirOwnTimes) {
  KeyDecoder decoder{KeyProfile::CallerApp};
  std::deque<uint8_t> keys;
  KeyDecoderFeed(decoder, "\x1b", 1000, keys);
  EXPECT_EQ(KeyDecoderDeadline(decoder), 1050u);
  // Each byte starts the 50 ms wait anew. The [ comes 1 ms before 1050 and moves the deadline to
  // 1099, so the A at 1098 still completes the up key.
  KeyDecoderFeed(decoder, "[", 1049, keys);
  KeyDecoderFeed(decoder, "A", 1098, keys);
  EXPECT_EQ(Drain(keys), Keys({0, 72}));
  KeyDecoderFeed(decoder, "\x1b", 2000, keys);
  // The deadline itself counts as late: 2000 + 50 = 2050.
  KeyDecoderFeed(decoder, "[", 2050, keys);  // too late: ESC was a key of its own
  KeyDecoderFeed(decoder, "A", 2051, keys);
  EXPECT_EQ(Drain(keys), Keys({27, '[', 'A'}));
  KeyDecoderFeed(decoder, std::string(1, '\0'), 3000, keys);
  EXPECT_EQ(KeyDecoderDeadline(decoder), 3500u);
  // H is character 72, the scan code for up. At 3499, within the 500 ms after the 0, it completes
  // that key; at 4500, exactly 500 ms after the second 0, it is the letter H.
  KeyDecoderFeed(decoder, "H", 3499, keys);
  EXPECT_EQ(Drain(keys), Keys({0, 72}));
  KeyDecoderFeed(decoder, std::string(1, '\0'), 4000, keys);
  KeyDecoderFeed(decoder, "H", 4500, keys);  // the 0 went unanswered and was no key
  EXPECT_EQ(Drain(keys), Keys({'H'}));
}

TEST(KeyDecoderCallerLine, EverySequenceWholeAndSplitAtEveryByte) {
  // One digit from 1 to 9 may stand between [ and the final letter. In ESC [ 1 2 A q the 2 is
  // taken as an unknown final, so four bytes are dropped and A and q arrive as typed.
  ExpectWholeAndSplitEverywhere(KeyProfile::CallerLine, {
      {"up", "\x1b[A", {5}}, {"down", "\x1b[B", {24}}, {"right", "\x1b[C", {4}}, {"left", "\x1b[D", {19}},
      {"one parameter digit is skipped", "\x1b[2A", {5}}, {"digit 9", "\x1b[9D", {19}},
      {"digit 0 is no parameter: dropped", "\x1b[0Aq", {'A', 'q'}},
      {"two digits: the second ends it", "\x1b[12Aq", {'A', 'q'}},
      {"unknown final: the three dropped", "\x1b[Zq", {'q'}},
      {"unknown final after a digit: the four dropped", "\x1b[2Zq", {'q'}},
      {"application mode is not a cursor key here", "\x1bOA", {27, 'O', 'A'}},
      {"ESC and a letter", "\x1bx", {27, 'x'}},
      {"ESC and ESC: the second as it came", "\x1b\x1b[A", {27, 27, '[', 'A'}},
      {"ESC and Ctrl-N as it came", "\x1b\x0e", {27, 14}},
      {"lone ESC", "\x1b", {27}},
      {"a digit with nothing behind it is dropped", "\x1b[5", {}},
      {"plain keys pass, controls too", "a\x01\x0e", {'a', 1, 14}},
      {"DEL is Backspace", "\x7f", {8}},
  });
}

TEST(KeyDecoderCallerLine, AnIntroducerWaitsForItsFinalWithoutADeadline) {
  KeyDecoder decoder{KeyProfile::CallerLine};
  std::deque<uint8_t> keys;
  KeyDecoderFeed(decoder, "\x1b", 1000, keys);
  EXPECT_EQ(KeyDecoderDeadline(decoder), 1000u) << "its reader settles a lone ESC at once";
  KeyDecoderFeed(decoder, "[", 5000, keys);
  EXPECT_EQ(KeyDecoderDeadline(decoder), kKeyNoDeadline);
  // Even the latest possible time does not resolve the introducer. The B comes 85 seconds after
  // the [ and still makes the down key, 24.
  KeyDecoderSettle(decoder, kKeyNoDeadline, keys);
  EXPECT_TRUE(keys.empty());
  KeyDecoderFeed(decoder, "B", 90000, keys);
  EXPECT_EQ(Drain(keys), Keys({24}));
}

}  // namespace
