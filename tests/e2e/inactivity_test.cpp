// INACTIVITY: a session with no key from either side is warned and then ended at the set
// seconds, at the application's key waits and the door's line entry alike; a key from the
// caller or from the sysop's console starts the count again.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>

#include "harness/harness.h"

namespace {

using Clock = std::chrono::steady_clock;

const char kMenuPrompt[] = "Press the letter (A, D, C, S, L, or Q) to select the option:";
const char kFooter[] = "Ctrl-(A)bort Ctrl-(S)ave Ctrl-(R)edraw Tab-Next Field Shift Tab-Previous";
// With INACTIVITY 6 the warning comes a quarter of the limit, 1.5 s, before the end.
const char kWarning[] = "(*** No key for a while: press one within 2 seconds to stay ***)";
const char kFarewell[] = "(*** No key for too long: returning to BBS ***)";

std::string DemoCtl() {
  std::ifstream in(std::string(TABRINEL_SOURCE_DIR) + "/demo/tabrinel.ctl", std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

class InactivityTest : public testing::Test {
 public:
  void TearDown() override {
    if (HasFailure()) run.keepDir = true;
    DoorRunStop(watcher);
    DoorRunStop(run);
  }

  void Start(const std::string& layout = "", const std::string& ctl = "INACTIVITY 6\r\n",
             DoorOptions::Console console = DoorOptions::Console::ControllingTty) {
    DoorOptions options;
    options.console = console;
    options.caller = DoorOptions::Caller::Fd;
    options.args = {"1", "2400", "30"};
    options.files = {{"tabrinel.ctl", DemoCtl() + "BBSTYPE EDIT\r\n" + ctl}};
    if (!layout.empty()) options.files.push_back({"DATABASE.LAY", layout});
    ASSERT_TRUE(DoorRunStart(run, options));
    ASSERT_TRUE(DoorRunWaitCallerRow(run, 23, "Press SPACE to access the database.", 10000)) << Caller();
  }

  std::string Caller() { return DoorRunCallerText(run); }

  // Seconds from `from` until the warning stands on the caller's screen (-1: never in 10 s).
  double WarningAfter(Clock::time_point from) {
    if (!DoorRunWaitCaller(run, kWarning, 10000)) return -1;
    return Since(from);
  }

  DoorRun run, watcher;
};

// Who presses the key that starts the count again.
enum class Typist { Nobody, Caller, Sysop, Watcher };

// A session left alone, or given one key after two idle seconds at a place of the door: the
// warning comes 4.5 s after the last key, then each case checks what follows.
struct CountCase {
  const char* name;
  const char* layout;
  DoorOptions::Console console;
  void (*reach)(InactivityTest&);  // from the title screen to that place; nullptr: stay there
  Typist typist;
  const char* key;
  void (*then)(InactivityTest&, Clock::time_point lastKey);
};

void PrintTo(const CountCase& c, std::ostream* out) { *out << c.name; }

void ReachLineEntry(InactivityTest& t) {
  DoorRunTypeCaller(t.run, " ");
  ASSERT_TRUE(DoorRunWaitCallerRow(t.run, 16, kMenuPrompt)) << t.Caller();
  DoorRunTypeCaller(t.run, "A");
  ASSERT_TRUE(DoorRunWaitCallerRow(t.run, 6, "Enter the record title:")) << t.Caller();
}

void ReachForm(InactivityTest& t) {
  ReachLineEntry(t);
  if (testing::Test::HasFatalFailure()) return;
  DoorRunTypeCaller(t.run, "T\r");
  ASSERT_TRUE(DoorRunWaitCallerRow(t.run, 24, kFooter)) << t.Caller();
}

// A sysop watching a door that has no console of its own.
void AttachWatcher(InactivityTest& t) {
  ASSERT_TRUE(DoorRunStartWatch(t.watcher, t.run, {"--watch", "1"}));
  ASSERT_TRUE(DoorRunWaitConsole(t.watcher, "Press SPACE to access the database.")) << DoorRunConsoleText(t.watcher);
}

void EndedAtTheSetSecondsWithTheExitProcedures(InactivityTest& t, Clock::time_point waiting) {
  EXPECT_TRUE(DoorRunWaitConsole(t.run, kWarning)) << DoorRunConsoleText(t.run);
  EXPECT_EQ(DoorRunWaitExit(t.run, 5000), 0);
  const double ended = Since(waiting);
  EXPECT_GE(ended, 5.5);
  EXPECT_LE(ended, 6.8);
  EXPECT_TRUE(DoorRunWaitCaller(t.run, kFarewell, 0)) << t.Caller();
  EXPECT_TRUE(DoorRunWaitConsole(t.run, kFarewell, 0)) << DoorRunConsoleText(t.run);
  EXPECT_TRUE(DoorRunConsoleTermiosRestored(t.run));
}

void EndedAtTheSetSecondsAfterTheKey(InactivityTest& t, Clock::time_point typed) {
  EXPECT_EQ(DoorRunWaitExit(t.run, 5000), 0);
  EXPECT_LE(Since(typed), 6.8);
}

// The warning, written over a row of the form, is taken away by the next key and the row is
// drawn again.
void TheFormRowComesBackAfterTheWarning(InactivityTest& t, Clock::time_point) {
  EXPECT_NE(DoorRunCallerRow(t.run, 5).find(kWarning), std::string::npos) << "the line under the cursor\n"
                                                                          << t.Caller();
  DoorRunTypeConsole(t.run, "o");
  ASSERT_TRUE(DoorRunWaitCallerRow(t.run, 5, "Age:" + std::string(76, ' '))) << t.Caller();
  ASSERT_TRUE(DoorRunWaitConsoleRow(t.run, 5, "Age:" + std::string(76, ' '))) << DoorRunConsoleText(t.run);
  EXPECT_EQ(DoorRunCallerRow(t.run, 4).substr(0, 8), "Name:bo ");
  int column = 0, row = 0;
  DoorRunCallerCursor(t.run, column, row);
  EXPECT_EQ(column, 8);
  EXPECT_EQ(row, 4);
  DoorRunTypeCaller(t.run, "\x13");
  ASSERT_TRUE(DoorRunWaitCallerRow(t.run, 16, kMenuPrompt)) << t.Caller();
  DoorRunTypeCaller(t.run, "Q");
  EXPECT_EQ(DoorRunWaitExit(t.run, 5000), 0);
}

void TheWatcherSeesTheWarning(InactivityTest& t, Clock::time_point) {
  EXPECT_TRUE(DoorRunWaitConsole(t.watcher, kWarning)) << DoorRunConsoleText(t.watcher);
  EXPECT_EQ(DoorRunWaitExit(t.run, 5000), 0);
}

const CountCase kCountCases[] = {
    {"NobodyTypes", "", DoorOptions::Console::ControllingTty, nullptr, Typist::Nobody, "",
     EndedAtTheSetSecondsWithTheExitProcedures},
    {"TheCallerTypesAtALineEntry", "", DoorOptions::Console::ControllingTty, ReachLineEntry, Typist::Caller, "x",
     EndedAtTheSetSecondsAfterTheKey},
    {"TheSysopTypesIntoTheForm", "Name:\r\nAge:\r\n", DoorOptions::Console::ControllingTty, ReachForm,
     Typist::Sysop, "b", TheFormRowComesBackAfterTheWarning},
    {"AWatcherTypes", "", DoorOptions::Console::None, AttachWatcher, Typist::Watcher, "x",
     TheWatcherSeesTheWarning},
};

class InactivityCountTest : public InactivityTest, public testing::WithParamInterface<CountCase> {};

TEST_P(InactivityCountTest, WarnedAndEndedAtTheSetSecondsFromTheLastKey) {
  const CountCase& c = GetParam();
  Start(c.layout, "INACTIVITY 6\r\n", c.console);
  if (HasFatalFailure()) return;
  if (c.reach) c.reach(*this);
  if (HasFatalFailure()) return;
  Clock::time_point lastKey = Clock::now();
  if (c.typist != Typist::Nobody) {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    lastKey = Clock::now();
    if (c.typist == Typist::Caller) DoorRunTypeCaller(run, c.key);
    if (c.typist == Typist::Sysop) DoorRunTypeConsole(run, c.key);
    if (c.typist == Typist::Watcher) DoorRunTypeConsole(watcher, c.key);
  }
  const double warned = WarningAfter(lastKey);
  EXPECT_GE(warned, 4.0) << Caller();
  EXPECT_LE(warned, 5.2) << Caller();
  c.then(*this, lastKey);
}

INSTANTIATE_TEST_SUITE_P(Keys, InactivityCountTest, testing::ValuesIn(kCountCases),
                         [](const testing::TestParamInfo<CountCase>& row) { return std::string(row.param.name); });

// The door shows a refusal for 1.5 s, longer than the whole limit of 1 s: the session is not
// ended behind the caller's back the moment the door is free again, the warning stands its
// quarter second first. The log names the end.
TEST_F(InactivityTest, ADoorBusyPastTheLimitStillWarnsBeforeItEnds) {
  Start("", "INACTIVITY 1\r\nLOGFILE door.log\r\n");
  DoorRunTypeCaller(run, " Cx\r");  // the menu, Change, a record number that is none
  ASSERT_TRUE(DoorRunWaitCaller(run, "Error 402:  Invalid record number.")) << Caller();
  const Clock::time_point refused = Clock::now();
  EXPECT_EQ(DoorRunWaitExit(run, 5000), 0);
  EXPECT_GE(Since(refused), 1.5);
  EXPECT_TRUE(DoorRunWaitCallerSeen(run, "(*** No key for a while: press one within 1 second to stay ***)", 0))
      << Caller();
  EXPECT_TRUE(DoorRunWaitCaller(run, kFarewell, 0)) << Caller();
  const std::string log = DoorRunReadFile(run, "door.log");
  EXPECT_NE(log.find(": end: inactivity\n"), std::string::npos) << log;
}

}  // namespace
