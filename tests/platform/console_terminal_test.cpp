// Which terminal may be the sysop's console: never one that a caller's line is on, however
// the two are named. Each case runs in a fresh process (a death test), since the console is
// chosen once per process.
#include <gtest/gtest.h>
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/console/console.h"
#include "platform/line/line.h"

namespace {

struct Pty {
  int master = -1, slave = -1;
  std::string name;
  Pty() {
    char path[128];
    if (openpty(&master, &slave, path, nullptr, nullptr) == 0) name = path;
  }
  ~Pty() {
    close(master);
    close(slave);
  }
};

// The line names its terminal only after the console is open (as COM1's default device
// would), so only the check at the line's opening can catch it.
[[noreturn]] void OpenBoth(const std::string& console, const std::string& lineBefore, const std::string& lineAfter) {
  setenv("TABRINEL_CONSOLE", console.c_str(), 1);
  unsetenv("TABRINEL_COM1");
  if (!lineBefore.empty()) setenv("TABRINEL_COM1", lineBefore.c_str(), 1);
  bool opened = ConsoleOpen();
  if (!lineAfter.empty()) setenv("TABRINEL_COM1", lineAfter.c_str(), 1);
  if (opened && !LineOpen(1)) _exit(3);
  _exit(ConsoleVisible() ? 1 : 0);
}

TEST(ConsoleTerminal, ADevicePathThatIsTheCallersLineIsRefusedWithAWord) {
  Pty shared, other;
  ASSERT_FALSE(shared.name.empty());
  ASSERT_FALSE(other.name.empty());
  // Named before the console opens, and named only once it is open.
  EXPECT_EXIT(OpenBoth(shared.name, shared.name, ""), testing::ExitedWithCode(0),
              "TABRINEL_CONSOLE=" + shared.name + " is the caller's line");
  EXPECT_EXIT(OpenBoth(shared.name, "", shared.name), testing::ExitedWithCode(0), "the console is the caller's line");
  // Another terminal is a console like any other.
  EXPECT_EXIT(OpenBoth(shared.name, "", other.name), testing::ExitedWithCode(1), "^$");
}

}  // namespace
