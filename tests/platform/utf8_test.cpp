/*
 * Runs a table of byte strings through Utf8CharLength and, where a character is complete, passes
 * the returned length to Utf8CodePoint to check the decoded value.
 */
#include "platform/text/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8, CharacterLengthAcceptsOnlyWellFormedCharacters) {
  struct Case {
    const char* name;
    std::string bytes;
    // 0 for bytes that cannot begin a well-formed character, kUtf8NeedMore for input that more
    // bytes could still complete, such as E2 96.
    int length;
    uint32_t codePoint;  // when complete
  } cases[] = {
      {"ASCII", "A", 1, 0x41},
      {"two bytes", "\xc3\xa9", 2, 0xE9},
      {"three bytes", "\xe2\x96\x91", 3, 0x2591},
      {"four bytes", "\xf0\x9f\x98\x80", 4, 0x1F600},
      {"highest", "\xf4\x8f\xbf\xbf", 4, 0x10FFFF},
      {"lowest three-byte", "\xe0\xa0\x80", 3, 0x800},
      {"only the first character counts", "\xc3\xa9x", 2, 0xE9},
      {"continuation byte alone", "\x80", 0, 0},
      {"overlong two-byte lead", "\xc1\xbf", 0, 0},
      {"overlong three-byte form", "\xe0\x9f\xbf", 0, 0},
      {"surrogate", "\xed\xa0\x80", 0, 0},
      {"past U+10FFFF", "\xf4\x90\x80\x80", 0, 0},
      {"lead F5", "\xf5\x80\x80\x80", 0, 0},
      {"broken continuation", "\xe2\x41\x91", 0, 0},
      {"broken third byte", "\xe2\x96\x41", 0, 0},
      {"unfinished", "\xe2\x96", kUtf8NeedMore, 0},
      {"nothing yet", "", kUtf8NeedMore, 0},
  };
  for (const Case& c : cases) {
    // A wrong length ends the test here, before it could be used for decoding.
    ASSERT_EQ(Utf8CharLength(c.bytes), c.length) << c.name;
    if (c.length <= 0) continue;
    EXPECT_EQ(Utf8CodePoint(c.bytes, static_cast<size_t>(c.length)), c.codePoint) << c.name;
  }
}

}  // namespace
