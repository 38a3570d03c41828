#include "platform/keydecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Keys = std::vector<int>;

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
  KeyDecoderSettle(decoder, 1000 + kKeyEscapeSettleMillis, keys);
  EXPECT_TRUE(decoder.pending.empty());
  return Drain(keys);
}

struct Case {
  std::string bytes;
  Keys keys;
};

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
  KeyDecoderSettle(decoder, 500 + kKeyEscapeSettleMillis - 1, keys);
  EXPECT_TRUE(keys.empty());
  KeyDecoderSettle(decoder, 500 + kKeyEscapeSettleMillis, keys);
  EXPECT_EQ(Drain(keys), Keys({27}));
  EXPECT_EQ(KeyDecoderDeadline(decoder), 0u);
}

TEST(KeyDecoder, EscapeThenALetterTypedLaterIsTwoKeysNotAlt) {
  KeyDecoder decoder;
  std::deque<uint8_t> keys;
  KeyDecoderFeed(decoder, "\x1b", 500, keys);
  KeyDecoderFeed(decoder, "d", 500 + kKeyEscapeSettleMillis + 5, keys);
  EXPECT_EQ(Drain(keys), Keys({27, 'd'}));
}

TEST(KeyDecoder, PrefixOfAKnownSequenceWaitsForTheRest) {
  KeyDecoder decoder;
  std::deque<uint8_t> keys;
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
  EXPECT_EQ(Decode({"\x1b[12"}), Keys());
  // A UTF-8 lead byte that nothing completes was the meta form of its letter (E2h: Alt-B).
  EXPECT_EQ(Decode({"\xe2"}), Keys({0, 48}));
  EXPECT_EQ(Decode({"\xe2x"}), Keys({0, 48, 'x'}));
}

}  // namespace
