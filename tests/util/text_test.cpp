/*
 * Checks the text helpers by running tables of inputs against exact results, mostly at the edges
 * where a helper has to choose between a value and a fallback. The number table drives two
 * functions at once, since ParseNumber and NumberOrZero must agree on the value of every text. The
 * other tests each take one helper and need no shared state. Failure messages quote the input,
 * which tells the rows of a table apart.
 */
#include "util/text.h"

#include <gtest/gtest.h>

namespace {

struct NumberCase {
  const char* text;
  int32_t value;
  // Zero means success; otherwise it is the position, counted from 1, of the first character that
  // does not fit. A text that stops too early gives its length plus one, so "$" gives 2, and a
  // number that is too large gives the digit that overflows, the tenth in "2147483648".
  int errorPosition;
};

TEST(ParseNumber, AcceptsBlanksSignsDecimalAndHexAndReportsTheFirstBadPosition) {
  const NumberCase cases[] = {
      {" 12", 12, 0},
      {"+5", 5, 0},
      {"-5", -5, 0},
      {"$A", 10, 0},
      {"$ff", 255, 0},
      {"-$10", -16, 0},
      {"007", 7, 0},
      {"2147483647", 2147483647, 0},
      {"-2147483648", INT32_MIN, 0},
      {"$7FFFFFFF", 2147483647, 0},
      {"$", 0, 2},
      {"12x", 0, 3},
      {"5 ", 0, 2},
      {"", 0, 1},
      {"   ", 0, 4},
      {"-", 0, 2},
      {"+-5", 0, 2},
      {"$G", 0, 2},
      {"1A", 0, 2},  // hex digits only after "$"
      {"\t5", 0, 1},  // only the blank is skipped
      {"2147483648", 0, 10},
      {"-2147483649", 0, 11},
      {"$80000000", 0, 9},
      {"99999999999999999999", 0, 10},
  };
  for (const NumberCase& c : cases) {
    // Starts as a value no row expects, so a failed parse passes only if it writes the zero
    // itself.
    int32_t value = 12345;
    EXPECT_EQ(ParseNumber(c.text, value), c.errorPosition) << '"' << c.text << '"';
    EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    EXPECT_EQ(NumberOrZero(c.text), c.value) << '"' << c.text << '"';
  }
}

TEST(TextToInt, GivesZeroForAnythingNotWhollyASixteenBitInteger) {
  EXPECT_EQ(TextToInt("12"), 12);
  EXPECT_EQ(TextToInt("-32768"), -32768);
  EXPECT_EQ(TextToInt("12x"), 0);
  EXPECT_EQ(TextToInt(""), 0);
  EXPECT_EQ(TextToInt("32768"), 0);
}

TEST(FitToWidth, CutsOrFillsToExactlyTheWidth) {
  EXPECT_EQ(FitToWidth("ABC", 5, '*'), "ABC**");
  EXPECT_EQ(FitToWidth("ABCDEF", 3, '*'), "ABC");
  EXPECT_EQ(FitToWidth("ABC", 0, '*'), "");
  EXPECT_EQ(FitToWidth("", 2, ' '), "  ");
  EXPECT_EQ(FitToWidth("AB", -1, ' '), "");
}

TEST(CutToLength, KeepsShorterTextsUnchanged) {
  EXPECT_EQ(CutToLength("ABCDEF", 3), "ABC");
  EXPECT_EQ(CutToLength("AB", 3), "AB");
}

TEST(StripChar, RemovesByModeInEitherCase) {
  struct Case {
    const char* text;
    char mode;
    char ch;
    const char* expected;
  } const cases[] = {
      {"  a b  ", 'B', ' ', "a b"}, {"  a b  ", 'b', ' ', "a b"}, {"  a b  ", 'L', ' ', "a b  "},
      {"  a b  ", 'r', ' ', "  a b"}, {"1,2,3", 'A', ',', "123"},   {"1,2,3", 'X', ',', "1,2,3"},
      {"    ", 'B', ' ', ""},         {"", 'A', ' ', ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StripChar(c.text, c.mode, c.ch), c.expected) << '"' << c.text << "\" mode " << c.mode;
  }
}

TEST(UpperText, ChangesOnlyAsciiLetters) {
  EXPECT_EQ(UpperText("john Van-dyke 7"), "JOHN VAN-DYKE 7");
  // Code page 437 letters (here u-umlaut, 0x81) stay as they are.
  EXPECT_EQ(UpperText("m\x81ller"), "M\x81LLER");
}

}  // namespace
