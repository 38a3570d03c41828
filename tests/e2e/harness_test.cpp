// The harness itself, driven with small shell programs instead of the door, so that a
// failing end-to-end test can be trusted to be the door's fault.
#include <gtest/gtest.h>

#include <chrono>

#include "harness/harness.h"

namespace {

class HarnessTest : public testing::Test {
 protected:
  void TearDown() override { DoorRunStop(run); }

  // Takes the options by value, so switching off the demo files leaves the test's own copy
  // unchanged and a test can pass the same options again. The script runs under /bin/sh -c;
  // backslashes are doubled in the C++ strings so that the shell's printf receives its octal
  // escapes.
  bool Shell(const std::string& script, DoorOptions options = {}) {
    options.demoFiles = false;
    return DoorRunStartProgram(run, options, {"/bin/sh", "-c", script});
  }

  DoorRun run;
};

// The escape codes give row before column, while the harness calls take column before row. Text
// starting at column 5 puts "hello " in columns 5 to 10, X in 11 and Y in 12. PcColour turns
// terminal colour numbers into PC ones: red 1 becomes 4, plus 8 for bold gives 12, and blue 4
// becomes 1. A foreground of -1 is the default colour after the reset.
TEST_F(HarnessTest, ConsoleRendersPositionColourAndCursor) {
  ASSERT_TRUE(Shell("printf '\\033[2;5Hhello \\033[1;31mX\\033[0;44mY\\033[4;9H'; sleep 5"));
  ASSERT_TRUE(DoorRunWaitConsoleRow(run, 2, "hello X")) << DoorRunConsoleText(run);
  EXPECT_EQ(DoorRunConsoleRow(run, 2).substr(0, 12), "    hello XY");
  EXPECT_EQ(DoorRunConsoleRow(run, 2).size(), 80u);
  CellInfo x = DoorRunConsoleCell(run, 11, 2);
  EXPECT_EQ(x.text, "X");
  EXPECT_TRUE(x.bold);
  EXPECT_EQ(PcColour(x.fg, x.bold), 12);  // light red
  CellInfo y = DoorRunConsoleCell(run, 12, 2);
  EXPECT_EQ(y.fg, -1);
  EXPECT_EQ(PcColour(y.bg), 1);  // blue
  int column = 0, row = 0;
  DoorRunConsoleCursor(run, column, row);
  EXPECT_EQ(column, 9);
  EXPECT_EQ(row, 4);
}

TEST_F(HarnessTest, ConsoleIsTheControllingTerminalWithTheRequestedSize) {
  DoorOptions options;
  options.rows = 50;
  // Opening /dev/tty works only for a process with a controlling terminal. The listing of the
  // shell's own descriptors must be just 0 1 2, which shows that the harness leaks none of its own
  // into the program.
  ASSERT_TRUE(Shell("echo tty > /dev/tty; stty size; echo \"$TERM\"; ls /proc/$$/fd | tr '\\n' ' '; echo", options));
  EXPECT_EQ(DoorRunWaitExit(run), 0);
  std::string text = DoorRunConsoleText(run);
  EXPECT_NE(text.find("tty\n50 80\nxterm-256color\n0 1 2\n"), std::string::npos) << text;
}

TEST_F(HarnessTest, TypedConsoleBytesReachTheProgram) {
  ASSERT_TRUE(Shell("read line; echo \"got:$line\"; exit 3"));
  // The line end is needed: the shell's read does not finish without it.
  DoorRunTypeConsole(run, "abc\n");
  EXPECT_TRUE(DoorRunWaitConsole(run, "got:abc")) << DoorRunConsoleText(run);
  EXPECT_EQ(DoorRunWaitExit(run), 3);
}

// With ConsolePath the pty is reached through the path in TABRINEL_CONSOLE, so plain stdout must
// not appear on it and stderr is collected apart. With None the variable holds the word "none" and
// stdin is not a terminal.
TEST_F(HarnessTest, ConsolePathAndNoConsoleKeepStdioOffThePty) {
  DoorOptions options;
  options.console = DoorOptions::Console::ConsolePath;
  ASSERT_TRUE(Shell("echo lost; printf 'seen' > \"$TABRINEL_CONSOLE\"; echo err >&2", options));
  EXPECT_EQ(DoorRunWaitExit(run), 0);
  EXPECT_EQ(DoorRunConsoleText(run).find("lost"), std::string::npos);
  EXPECT_TRUE(DoorRunWaitConsole(run, "seen", 0)) << DoorRunConsoleText(run);
  EXPECT_EQ(DoorRunStderr(run), "err\n");

  options.console = DoorOptions::Console::None;
  ASSERT_TRUE(Shell("echo \"[$TABRINEL_CONSOLE]\" >&2; [ -t 0 ] || echo notty >&2", options));
  EXPECT_EQ(DoorRunWaitExit(run), 0);
  EXPECT_EQ(DoorRunStderr(run), "[none]\nnotty\n");
}

// The octal bytes 311 315 273 are the code page 437 double-line corner, bar and corner, which the
// harness returns as UTF-8. The form feed, octal 014, removes "junk" from the caller's screen, but
// the raw bytes still hold it.
TEST_F(HarnessTest, CallerSeesCodePage437AndFormFeedClears) {
  DoorOptions options;
  options.caller = DoorOptions::Caller::Fd;
  ASSERT_TRUE(Shell("printf 'junk\\r\\n' >&3; sleep 0.2; printf '\\014\\311\\315\\273 %s\\r\\nnext' \"$TABRINEL_COM1\" >&3; sleep 5",
                    options));
  ASSERT_TRUE(DoorRunWaitCaller(run, "next")) << DoorRunCallerText(run);
  // A screen of 25 rows has 24 line ends between them: one after the first row and 23 after
  // "next", whose following rows are empty.
  EXPECT_EQ(DoorRunCallerText(run), "╔═╗ fd:3\nnext" + std::string(23, '\n'));
  EXPECT_NE(DoorRunCallerBytes(run).find("junk\r\n\x0c\xc9"), std::string::npos);
  DoorRunClearCallerBytes(run);
  EXPECT_EQ(DoorRunCallerBytes(run), "");
}

TEST_F(HarnessTest, TelnetCommandsAreNotShownButKeptInTheBytes) {
  DoorOptions options;
  options.caller = DoorOptions::Caller::Telnet;
  // WILL ECHO, a sub-negotiation, an escaped 255 (a CP437 no-break space) around text.
  ASSERT_TRUE(Shell("printf 'A\\377\\373\\001B\\377\\372\\030\\001\\377\\360C\\377\\377D' >&3; sleep 5", options));
  ASSERT_TRUE(DoorRunWaitCaller(run, "D")) << DoorRunCallerText(run);
  // Six bytes cover five characters, because the no-break space takes two bytes in UTF-8.
  EXPECT_EQ(DoorRunCallerRow(run, 1).substr(0, 6), "ABC\u00a0D");
  EXPECT_NE(DoorRunCallerBytes(run).find("A\xff\xfb\x01"), std::string::npos);
}

// The program reads exactly the six bytes of the cursor report before it prints "ready", so the
// typing that follows cannot mix with the reply. It then echoes three bytes, and cat copies the
// rest until end of input.
TEST_F(HarnessTest, CallerTypingHangUpAndTerminalReplies) {
  DoorOptions options;
  options.caller = DoorOptions::Caller::Fd;
  // A cursor position report answers the program on the line it asked on.
  ASSERT_TRUE(Shell("printf '\\033[3;7H\\033[6n' >&3; dd bs=1 count=6 <&3 2>/dev/null > reply;"
                    " printf ready >&3; head -c 3 <&3 >&3; cat <&3 > rest; exit 7",
                    options));
  ASSERT_TRUE(DoorRunWaitCaller(run, "ready")) << DoorRunCallerText(run);
  DoorRunTypeCaller(run, "xyz");
  EXPECT_TRUE(DoorRunWaitCaller(run, "xyz")) << DoorRunCallerText(run);
  DoorRunTypeCaller(run, "tail");
  // The hang-up gives cat its end of input; without it the script would not reach exit 7. What was
  // typed just before must still arrive.
  DoorRunHangUpCaller(run);
  EXPECT_EQ(DoorRunWaitExit(run), 7);
  EXPECT_EQ(DoorRunReadFile(run, "reply"), "\x1b[3;7R");
  EXPECT_EQ(DoorRunReadFile(run, "rest"), "tail");
}

// What the caller typed counts as taken only once the program has read it.
TEST_F(HarnessTest, CallerBytesAreTakenWhenTheProgramReadsThem) {
  DoorOptions options;
  options.caller = DoorOptions::Caller::Fd;
  // The shell's read takes input only up to the line end, so "rest" stays unread and the bytes do
  // not count as taken.
  ASSERT_TRUE(Shell("printf ready >&3; read -r line <&3; printf \"got %s\" \"$line\" >&3; sleep 5", options));
  ASSERT_TRUE(DoorRunWaitCaller(run, "ready")) << DoorRunCallerText(run);
  EXPECT_TRUE(DoorRunWaitCallerTaken(run, 0)) << "nothing typed yet";
  DoorRunTypeCaller(run, "abc\nrest");
  ASSERT_TRUE(DoorRunWaitCaller(run, "got abc")) << DoorRunCallerText(run);
  EXPECT_FALSE(DoorRunWaitCallerTaken(run, 300)) << "the shell reads one line and leaves the rest";
  const std::string row = DoorRunCallerRow(run, 1);
  EXPECT_FALSE(DoorRunWaitCallerRowChange(run, 1, row, 200));
}

TEST_F(HarnessTest, WaitsEndAtExitAndTimeoutKills) {
  ASSERT_TRUE(Shell("printf before; exit 4"));
  auto started = std::chrono::steady_clock::now();
  // The limit is 20 seconds, yet the wait must give up in under 5, because a program that has
  // exited can print nothing more.
  EXPECT_FALSE(DoorRunWaitConsole(run, "never", 20000));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));  // ended by the exit
  EXPECT_TRUE(DoorRunWaitConsole(run, "before", 0));
  EXPECT_EQ(DoorRunWaitExit(run), 4);
  EXPECT_FALSE(DoorRunRunning(run));

  ASSERT_TRUE(Shell("sleep 30"));
  EXPECT_TRUE(DoorRunRunning(run));
  // A wait that runs out returns -1 and also kills the program, so the check below finds it gone
  // without sitting out the 30 seconds.
  EXPECT_EQ(DoorRunWaitExit(run, 200), -1);
  EXPECT_FALSE(DoorRunRunning(run));
}

// Starts the program directly, not through Shell, because Shell turns the demo files off. The
// files given in the options win over demo files of the same name.
TEST_F(HarnessTest, FilesDemoCopyAndReusedDirectory) {
  DoorOptions options;
  options.files = {{"in.txt", "given"}, {"TABRINEL.CFG", "override"}};
  ASSERT_TRUE(DoorRunStartProgram(run, options, {"/bin/sh", "-c", "cat in.txt > out.txt"}));
  EXPECT_EQ(DoorRunWaitExit(run), 0);
  EXPECT_EQ(DoorRunReadFile(run, "out.txt"), "given");
  EXPECT_EQ(DoorRunReadFile(run, "TABRINEL.CFG"), "override");
  EXPECT_TRUE(DoorRunFileExists(run, "tabrinel.ctl"));
  EXPECT_TRUE(DoorRunFileExists(run, "DATABASE.LAY"));
  std::string dir = run.dir;
  // Keeps the private directory through the stop so that the second run can work in it. Its path
  // is saved first.
  run.keepDir = true;
  DoorRunStop(run);

  DoorOptions again;
  again.dir = dir;
  // Joining both files checks two things at once: "given" is left from the first run, and
  // "override" shows that the demo TABRINEL.CFG was not copied over it.
  ASSERT_TRUE(DoorRunStartProgram(run, again, {"/bin/sh", "-c", "cat out.txt TABRINEL.CFG > both.txt"}));
  EXPECT_EQ(DoorRunWaitExit(run), 0);
  EXPECT_EQ(DoorRunReadFile(run, "both.txt"), "givenoverride");  // the demo copy did not overwrite
  DoorRunStop(run);
  EXPECT_TRUE(DoorRunFileExists(run, "both.txt"));  // a directory that was given is left alone
  // The test removes the directory itself, since the harness leaves one it was given in place.
  std::string removeIt = "rm -r '" + dir + "'";
  EXPECT_EQ(system(removeIt.c_str()), 0);
}

TEST_F(HarnessTest, PrivateDirectoryIsRemovedAtStop) {
  ASSERT_TRUE(Shell("true"));
  EXPECT_EQ(DoorRunWaitExit(run), 0);
  DoorRunStop(run);
  // The name "." asks for the directory itself, not for a file in it.
  EXPECT_FALSE(DoorRunFileExists(run, "."));
}

// Both questions are asked after the exit, so they describe the state in which the program left
// its terminal. The first script leaves raw mode on; the second puts back the settings it saved
// with stty -g.
TEST_F(HarnessTest, TerminalModeChecks) {
  ASSERT_TRUE(Shell("stty raw -echo"));
  EXPECT_EQ(DoorRunWaitExit(run), 0);
  EXPECT_FALSE(DoorRunConsoleCanonical(run));
  EXPECT_FALSE(DoorRunConsoleTermiosRestored(run));

  ASSERT_TRUE(Shell("saved=$(stty -g); stty raw -echo; stty \"$saved\""));
  EXPECT_EQ(DoorRunWaitExit(run), 0);
  EXPECT_TRUE(DoorRunConsoleCanonical(run));
  EXPECT_TRUE(DoorRunConsoleTermiosRestored(run));
}

TEST_F(HarnessTest, CpuSecondsTellSpinningFromSleeping) {
  ASSERT_TRUE(Shell("sleep 1"));
  EXPECT_EQ(DoorRunWaitExit(run), 0);
  EXPECT_LT(DoorRunCpuSeconds(run), 0.1);

  // The counting uses only what the shell does itself, so the loop spends its time computing,
  // where the sleep above spends almost none.
  ASSERT_TRUE(Shell("i=0; while [ $i -lt 1000000 ]; do i=$((i+1)); done"));
  EXPECT_EQ(DoorRunWaitExit(run), 0);
  EXPECT_GT(DoorRunCpuSeconds(run), 0.2);
}

// DoorRunWaitConsole looks at the present screen, DoorRunWaitConsoleSeen at earlier ones as well.
// The short sleep lets "first" be drawn before it is cleared.
TEST_F(HarnessTest, AScreenThatWasClearedIsStillInTheHistory) {
  ASSERT_TRUE(Shell("printf first; sleep 0.3; printf '\\033[H\\033[2Jsecond'; sleep 5"));
  ASSERT_TRUE(DoorRunWaitConsole(run, "second")) << DoorRunConsoleText(run);
  EXPECT_FALSE(DoorRunWaitConsole(run, "first", 0));
  EXPECT_TRUE(DoorRunWaitConsoleSeen(run, "first", 0));
  // Forgetting drops the earlier screens only; what is on the screen now still counts as seen.
  DoorRunForgetHistory(run);
  EXPECT_FALSE(DoorRunWaitConsoleSeen(run, "first", 0));
  EXPECT_TRUE(DoorRunWaitConsoleSeen(run, "second", 0));
}

TEST_F(HarnessTest, BellsAndCursorVisibilityAreSeen) {
  ASSERT_TRUE(Shell("printf '\\a\\a\\a\\033[?25l'; sleep 5"));
  // The hide-cursor code is written after the three bells, so once it has arrived the bells have
  // too and can be counted.
  ASSERT_TRUE(DoorRunWaitConsoleBytes(run, "\x1b[?25l"));
  EXPECT_EQ(DoorRunConsoleBells(run), 3);
  EXPECT_FALSE(DoorRunConsoleCursorVisible(run));
}

}  // namespace
