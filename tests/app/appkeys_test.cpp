// The application's key reader with a caller on an in-memory COM1: the caller's cursor keys
// and DoorWay keys as extended codes, and the centred writer's column rule.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/app.h"
#include "tests/door/caller_fixture.h"
#include "door/output.h"
#include "door/session.h"
#include "platform/console/console.h"
#include "platform/pc/pc.h"
#include "platform/line/line.h"
#include "serial/serial.h"

namespace {

using AppKeysTest = CallerSessionTest;

TEST_F(AppKeysTest, CallersKeysArriveAsKeyAndExtendedCode) {
  using Key = std::pair<int, int>;
  struct Case {
    const char* name;
    std::string sent;
    std::vector<Key> keys;
  } cases[] = {
      {"plain letter", "a", {{'a', 0}}},
      {"up", "\x1b[A", {{0, 72}}},
      {"down", "\x1b[B", {{0, 80}}},
      {"right", "\x1b[C", {{0, 77}}},
      {"left", "\x1b[D", {{0, 75}}},
      {"home", "\x1b[H", {{0, 71}}},
      {"home, VT form", "\x1b[1~", {{0, 71}}},
      {"end", "\x1b[F", {{0, 79}}},
      {"end, VT form", "\x1b[4~", {{0, 79}}},
      {"end, ANSI-BBS form", "\x1b[K", {{0, 79}}},
      {"delete", "\x1b[3~", {{0, 83}}},
      {"shift-tab", "\x1b[Z", {{0, 15}}},
      {"up, application mode", "\x1bOA", {{0, 72}}},
      {"end, application mode", "\x1bOF", {{0, 79}}},
      {"DoorWay 0 and scan code", std::string("\0K", 2), {{0, 75}}},
      {"lone ESC", "\x1b", {{27, 0}}},
      {"ESC and a letter", "\x1bx", {{27, 0}, {'x', 0}}},
      {"unknown final dropped whole", "\x1b[Qq", {{'q', 0}}},
      {"unknown number dropped whole", "\x1b[9~q", {{'q', 0}}},
      {"modified cursor key dropped whole", "\x1b[1;5Aq", {{'q', 0}}},
  };
  for (const Case& c : cases) {
    LineMemoryCallerSends(1, c.sent);
    for (const Key& expected : c.keys) {
      uint8_t key = 0xFF, extended = 0xFF;
      ReadAppKey(key, extended);
      EXPECT_EQ(Key(key, extended), expected) << c.name;
    }
    EXPECT_FALSE(SerialCharReady()) << c.name;
  }
}

// The scan code may come a while after its 0 on a slow line; the reader waits for it.
TEST_F(AppKeysTest, DoorWayScanCodeArrivingLaterJoinsItsZero) {
  LineMemoryCallerSends(1, std::string(1, '\0'));
  std::thread later([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    LineMemoryCallerSends(1, "K");
  });
  uint8_t key = 0xFF, extended = 0xFF;
  ReadAppKey(key, extended);
  later.join();
  EXPECT_EQ(key, 0);
  EXPECT_EQ(extended, 75) << "Left";
}

// No local key ever comes here, so a reader that stays off the line waits until the alarm.
TEST_F(AppKeysTest, LocalSessionNeverReadsTheLine) {
  doorSession.localMode = true;
  LineMemoryCallerSends(1, "c");
  EXPECT_EXIT(
      {
        alarm(1);
        uint8_t key = 0;
        uint8_t extended = 0;
        ReadAppKey(key, extended);
        std::exit(key);
      },
      ::testing::KilledBySignal(SIGALRM), "");
}

TEST_F(AppKeysTest, WriteCenteredPutsLongTextsInColumnOne) {
  struct Case {
    size_t length;
    int column;
  } cases[] = {{0, 40}, {1, 39}, {27, 26}, {60, 10}, {78, 1}, {79, 1}, {80, 1}, {90, 1}};
  for (const Case& c : cases) {
    WriteCentered(std::string(c.length, 'x'), 7);
    EXPECT_EQ(LineMemoryTakeSent(1), "\x1b[7;" + std::to_string(c.column) + "f" + std::string(c.length, 'x'))
        << c.length;
  }
}

}  // namespace
