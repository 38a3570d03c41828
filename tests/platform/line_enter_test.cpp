// Enter's companion bytes on lines without telnet.
#include "platform/line/line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One read from the caller: the bytes it brought and its time in milliseconds, which decides
// whether a companion still belongs to the CR before it.
struct Arrival {
  std::string bytes;
  uint64_t at;
};

std::string Fold(const std::vector<Arrival>& arrivals) {
  // One state serves all the reads, so a CR that ends one read still claims the LF that opens the
  // next.
  LineEnterState state;
  std::string out;
  // Taken by value because the fold rewrites the bytes in place.
  for (Arrival a : arrivals) {
    size_t kept = LineFoldEnter(state, reinterpret_cast<uint8_t*>(a.bytes.data()), a.bytes.size(), a.at);
    out += a.bytes.substr(0, kept);
  }
  return out;
}

TEST(LineEnter, CompanionRightBehindItsCrIsDropped) {
  // Built by count, since a "\0" literal would convert to an empty string.
  const std::string nul(1, '\0');
  struct Case {
    const char* name;
    std::vector<Arrival> arrivals;
    std::string expected;
  } cases[] = {
      {"CR alone", {{"a\rb", 0}}, "a\rb"},
      {"CR LF", {{"a\r\nb", 0}}, "a\rb"},
      {"CR NUL", {{"a\r" + nul + "b", 0}}, "a\rb"},
      {"CR LF split across reads", {{"a\r", 100}, {"\nb", 100 + kLineEnterPairMillis}}, "a\rb"},
      {"two Enters as CR LF CR LF", {{"\r\n\r\n", 0}}, "\r\r"},
      {"LF alone stays", {{"a\nb", 0}}, "a\nb"},
      {"NUL alone stays (DoorWay)", {{nul + "K", 0}}, nul + "K"},
      {"CR CR is two Enters", {{"\r\r\n", 0}}, "\r\r"},
      {"only the first companion goes", {{"\r\n\n", 0}}, "\r\n"},
      {"Enter, then a DoorWay key a moment later",
       {{"\r", 100}, {nul + "P", 101 + kLineEnterPairMillis}},
       "\r" + nul + "P"},
  };
  for (const Case& c : cases) EXPECT_EQ(Fold(c.arrivals), c.expected) << c.name;
}

}  // namespace
