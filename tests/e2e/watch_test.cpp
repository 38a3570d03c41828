// A headless node watched from a second terminal: the node list, attaching, the sysop's keys
// from the watcher, detaching, several watchers, another user refused, and every way the
// door or the watcher can end.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "harness/harness.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// This text stands for "the door's screen is up". Tests wait for it before they type or attach,
// and the refusal tests check that it never reaches a user who was turned away.
const char kTitlePrompt[] = "Press SPACE to access the database.";
const char kMenuPrompt[] = "Press the letter (A, D, C, S, L, or Q) to select the option:";
const char kSearchPrompt[] = "Enter text string to search for:";
const char kChatOn[] = "Chat mode enabled. ESC exits.";
const char kDetach[] = "\x1d";  // Ctrl-]

// Binary mode keeps the line ends of the demo file as they are. A file that cannot be opened gives
// an empty string, not an error.
std::string DemoFile(const std::string& name) {
  std::ifstream in(fs::path(TABRINEL_SOURCE_DIR) / "demo" / name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

long Millis(Clock::time_point since) {
  return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// A process of user 65534 that listens on Unix sockets as a fake door would, and afterwards
// tells how many connections each socket got and how many bytes came in on them.
struct FakeDoor {
  // Holds a child to be killed and reaped; it is -1 before Start forks and again once Finish has
  // waited for it.
  pid_t pid = -1;
  int control = -1;  // closing it asks for the report
  // Carries one ready byte first, which Start consumes, and then the text that Finish reads up to
  // end of file.
  int report = -1;

  // Forks the listener and returns once every path is bound and listening. If the child fails
  // earlier it exits without sending its ready byte, the pipe reaches end of file, and the result
  // is false. The paths must be in a directory user 65534 may write to, because the child binds
  // them after giving up root.
  bool Start(const std::vector<std::string>& paths) {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return false;
    pid = fork();
    if (pid == 0) {
      // The child must drop its own copy of the control pipe's write end; while it held one, the
      // parent's close would not show up as a hang-up and the loop below would never end.
      close(toChild[1]);
      close(fromChild[0]);
      // The group goes first: once the user id is no longer root the process may not change its
      // group.
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(90);
      // Slot 0 is the control pipe, slots 1 to paths.size() are the listening sockets, and
      // accepted connections follow. The index arithmetic below depends on this order.
      std::vector<struct pollfd> fds{{toChild[0], POLLIN, 0}};
      for (const std::string& path : paths) {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address was zeroed and one byte is held back, so the path stays terminated; a longer
        // one would be cut short.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 8) != 0)
          _exit(91);
        fds.push_back({fd, POLLIN, 0});
      }
      // The first two are indexed by path. The third is indexed by accepted connection and holds
      // the path index that connection came in on.
      std::vector<int> connections(paths.size()), bytes(paths.size()), owner;
      // Sent after all sockets listen, so the parent can rename them or let clients connect as
      // soon as Start returns.
      if (write(fromChild[1], "R", 1) != 1) _exit(92);
      for (;;) {
        poll(fds.data(), fds.size(), -1);
        // Any event counts, since closing the pipe brings a hang-up and no data.
        if (fds[0].revents) break;
        // The size is read afresh each time round, so a connection accepted in this pass is
        // visited too, but its revents is still 0 and it waits for the next poll.
        for (size_t i = 1; i < fds.size(); ++i) {
          if (!fds[i].revents) continue;
          if (i <= paths.size()) {
            fds.push_back({accept(fds[i].fd, nullptr, nullptr), POLLIN, 0});
            owner.push_back(int(i - 1));
            ++connections[i - 1];
          } else {
            char buffer[256];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            // With three paths the first accepted connection sits in slot 4, and 4 - 3 - 1 gives
            // owner[0].
            if (n > 0) bytes[size_t(owner[i - paths.size() - 1])] += int(n);
            if (n <= 0) fds[i].events = 0;
          }
        }
      }
      std::string out;
      for (size_t i = 0; i < paths.size(); ++i)
        out += std::to_string(connections[i]) + " " + std::to_string(bytes[i]) + "\n";
      if (write(fromChild[1], out.data(), out.size()) < 0) _exit(93);
      // Leaves without running the test program's exit handlers or flushing output buffers copied
      // by the fork.
      _exit(0);
    }
    close(toChild[0]);
    // With this copy closed the child holds the write end, so its exit is what ends the reads here
    // and in Finish.
    close(fromChild[1]);
    control = toChild[1];
    report = fromChild[0];
    char ready = 0;
    return read(report, &ready, 1) == 1 && ready == 'R';
  }

  // "connections bytes" per socket, in the order given.
  std::vector<std::string> Finish() {
    // Ends the child's poll loop. Call this after the programs under test have exited, or their
    // later connections are missing from the counts.
    close(control);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(report, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    close(report);
    int status = 0;
    waitpid(pid, &status, 0);
    // The child is reaped, so the destructor must not signal a number the system may have given to
    // another process.
    pid = -1;
    std::vector<std::string> lines;
    // Cuts at each newline: "0 0\n1 0\n0 0\n" gives the three entries "0 0", "1 0" and "0 0". Text
    // after the last newline would be dropped.
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(text.substr(start, end - start));
    return lines;
  }

  // Covers a test that left early on a failed ASSERT, before Finish; the child would otherwise
  // wait on in poll.
  ~FakeDoor() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

class WatchE2e : public testing::Test {
 protected:
  // Runs after a failed ASSERT too, so no door or watcher outlives its test. Watchers are stopped
  // before the door they are attached to. DoorRun objects local to a test are not covered here and
  // are stopped by that test.
  void TearDown() override {
    DoorRunStop(second);
    DoorRunStop(watcher);
    DoorRunStop(door);
    DoorRunStop(next);
  }

  // A caller on node 1 of a QUICKBBS board; nobody at the door's own console.
  DoorOptions DoorSetup(DoorOptions::Console console = DoorOptions::Console::None) {
    DoorOptions options;
    options.caller = DoorOptions::Caller::Fd;
    options.console = console;
    options.args = {"1"};
    // The caller data is tied to the checks: john smith comes back as "JOHN SMITH" in the node
    // list and status line, and the closing 45 is looked for in the node's row. Change them
    // together.
    options.files = {{"tabrinel.ctl", DemoFile("tabrinel.ctl") + "BBSTYPE QUICK\r\n"},
                     {"DORINFO1.DEF", "BOARD\r\nSYS\r\nOP\r\nCOM1\r\n2400 BAUD,N,8,1\r\n0\r\njohn\r\nsmith\r\n"
                                      "CITY\r\n2\r\n100\r\n45\r\n"}};
    return options;
  }

  // The socket is checked without a further wait, so the door has to have published it by the time
  // the caller sees the title. A failed ASSERT returns from this helper only; the test body goes
  // on with the failure recorded.
  void StartDoor(DoorOptions::Console console = DoorOptions::Console::None) {
    ASSERT_TRUE(DoorRunStart(door, DoorSetup(console)));
    ASSERT_TRUE(DoorRunWaitCaller(door, kTitlePrompt, 10000)) << DoorRunCallerText(door) << DoorRunStderr(door);
    ASSERT_TRUE(DoorRunFileExists(door, SocketName(door))) << SocketName(door);
  }

  // Needs the door at its title screen. Each key waits for the prompt it answers, so none is typed
  // ahead.
  void CallerToSearchPrompt() {
    DoorRunTypeCaller(door, " ");
    ASSERT_TRUE(DoorRunWaitCaller(door, kMenuPrompt)) << DoorRunCallerText(door);
    DoorRunTypeCaller(door, "S");
    ASSERT_TRUE(DoorRunWaitCaller(door, kSearchPrompt)) << DoorRunCallerText(door);
  }

  // Relative to the run's directory, for node 1 without a runtime directory: pid 4711 gives
  // tabrinel-run/node1.4711.sock. The pid sets two successive doors of the same node apart.
  static std::string SocketName(const DoorRun& run) {
    return "tabrinel-run/node1." + std::to_string(run.pid) + ".sock";
  }

  // Returns once the watcher is started, not once it shows anything, so that tests can also use it
  // for watchers that are refused. Callers wait for a screen or an exit themselves.
  void Attach(DoorRun& run, DoorOptions options = {}) {
    ASSERT_TRUE(DoorRunStartWatch(run, door, {"--watch", "1"}, options));
  }

  std::string Nodes() { return DoorRunNodes(door); }

  // The rows a watcher and the door share (the bottom row may carry the watcher's note).
  static std::string Rows(DoorRun& run, int last = 24) {
    std::string text;
    for (int row = 1; row <= last; ++row) text += DoorRunConsoleRow(run, row) + "\n";
    return text;
  }

  // The fixture's runs, all stopped by TearDown: the watched door, its two watchers, and a door
  // started later in the directory of one that was killed.
  DoorRun door, watcher, second, next;
};

TEST_F(WatchE2e, NodesListsTheSessionWithItsCallerAndWhatItIsDoing) {
  StartDoor();
  std::string list = Nodes();
  EXPECT_NE(list.find("NODE  PID      CALLER"), std::string::npos) << list;
  // The node number is padded to four columns and followed by two spaces, as in "   1  4711".
  std::string line = "   1  " + std::to_string(door.pid);
  size_t at = list.find(line);
  ASSERT_NE(at, std::string::npos) << list;
  // Cut down to the one line so that the checks below cannot match text elsewhere in the list.
  // Without a newline the length becomes huge and substr stops at the end of the string.
  std::string row = list.substr(at, list.find('\n', at) - at);
  EXPECT_NE(row.find("JOHN SMITH"), std::string::npos) << row;
  EXPECT_NE(row.find(" 45  menu "), std::string::npos) << row;

  CallerToSearchPrompt();
  list = Nodes();
  EXPECT_NE(list.find("searching"), std::string::npos) << list;
  // The old activity must be gone from the whole list, which shows that it was replaced and not
  // merely added to.
  EXPECT_EQ(list.find("menu"), std::string::npos) << list;

  // A door that cannot answer (stopped here; busy in a long operation in life) holds up
  // the list for a second at most.
  kill(door.pid, SIGSTOP);
  Clock::time_point start = Clock::now();
  list = Nodes();
  long took = Millis(start);
  // The door is woken before the results are judged, so it is running again whatever they say.
  kill(door.pid, SIGCONT);
  EXPECT_NE(list.find("(busy)"), std::string::npos) << list;
  // Of the 3000 ms, one second is the allowed hold-up and the rest is room for starting the
  // listing program on a slow machine.
  EXPECT_LT(took, 3000);
}

TEST_F(WatchE2e, WatcherShowsTheTitleAtOnceAndThenWhatTheCallerDoes) {
  StartDoor();
  // Taken before the watcher is started, so the figure includes its whole start-up. The wait of
  // 2000 ms is longer than the limit of 1000 on purpose: a title after 1400 ms still gets past the
  // ASSERT and fails with its measured time.
  Clock::time_point start = Clock::now();
  Attach(watcher);
  ASSERT_TRUE(DoorRunWaitConsole(watcher, kTitlePrompt, 2000)) << DoorRunConsoleText(watcher);
  long shownAfter = Millis(start);
  // From exec of the watching program to the door's screen on its terminal.
  EXPECT_LT(shownAfter, 1000) << "title shown after " << shownAfter << " ms";
  std::printf("watcher showed the title %ld ms after its start\n", shownAfter);
  EXPECT_TRUE(DoorRunWaitConsoleRow(watcher, 25, "Ctrl-] detaches")) << DoorRunConsoleRow(watcher, 25);

  CallerToSearchPrompt();
  EXPECT_TRUE(DoorRunWaitConsole(watcher, kSearchPrompt)) << DoorRunConsoleText(watcher);
  // Once the note is gone the bottom row is the door's status line.
  EXPECT_TRUE(DoorRunWaitConsoleRow(watcher, 25, "JOHN SMITH", 8000)) << DoorRunConsoleRow(watcher, 25);
  // Needs no wait of its own, since the line above has already seen the status line take over the
  // row.
  EXPECT_NE(DoorRunConsoleRow(watcher, 25).find("- Node 1"), std::string::npos);
}

TEST_F(WatchE2e, AttachingDuringTheDoorsPauseShowsTheScreenWithinThePause) {
  StartDoor();
  DoorRunTypeCaller(door, " ");
  ASSERT_TRUE(DoorRunWaitCaller(door, kMenuPrompt));
  DoorRunTypeCaller(door, "D");
  ASSERT_TRUE(DoorRunWaitCaller(door, "Enter the record number"));
  // Old output is dropped so that the wait below can be met only by the answer to this entry.
  DoorRunClearCallerBytes(door);
  DoorRunTypeCaller(door, "x\r");
  // The message stands for 1.5 s while the door pauses, then is blanked out.
  ASSERT_TRUE(DoorRunWaitCallerBytes(door, "Error 200:  Not a valid number."));
  Attach(watcher);
  // The wait outlasts the pause, but that does not weaken the check: a watcher that got its first
  // screen after the blanking would have no message to show, and the wait would run out.
  EXPECT_TRUE(DoorRunWaitConsoleSeen(watcher, "Error 200:  Not a valid number.", 3000)) << DoorRunConsoleText(watcher);
}

TEST_F(WatchE2e, SysopKeysFromTheWatcherOpenChatAndReachTheCaller) {
  StartDoor();
  CallerToSearchPrompt();
  Attach(watcher);
  ASSERT_TRUE(DoorRunWaitConsole(watcher, kSearchPrompt)) << DoorRunConsoleText(watcher);
  // The literal is split because a hex escape takes in every hex digit that follows; "\x1bc" would
  // be read as one oversized character. ESC and then a letter is what a terminal sends for Alt
  // with that letter.
  DoorRunTypeConsole(watcher, "\x1b" "c");
  ASSERT_TRUE(DoorRunWaitCaller(door, kChatOn)) << DoorRunCallerText(door);
  EXPECT_TRUE(DoorRunWaitConsole(watcher, kChatOn));
  EXPECT_NE(Nodes().find(" chat "), std::string::npos);
  DoorRunTypeConsole(watcher, "hi caller");
  EXPECT_TRUE(DoorRunWaitCaller(door, "hi caller")) << DoorRunCallerText(door);
  DoorRunTypeCaller(door, "hello sysop");
  EXPECT_TRUE(DoorRunWaitConsole(watcher, "hello sysop")) << DoorRunConsoleText(watcher);
  // ESC alone leaves chat.
  DoorRunTypeConsole(watcher, "\x1b");
  std::string list;
  // The door goes back to its prompt in its own time, so the list is fetched up to 50 times until
  // "searching" is back. The last list fetched stays in the variable for the check and its
  // message.
  for (int i = 0; i < 50 && (list = Nodes()).find("searching") == std::string::npos; ++i) {
  }
  EXPECT_NE(list.find("searching"), std::string::npos) << list;
}

TEST_F(WatchE2e, AltDFromAWatcherIsRefusedAndTheCallerHearsNothingOfIt) {
  StartDoor();
  CallerToSearchPrompt();
  Attach(watcher);
  ASSERT_TRUE(DoorRunWaitConsole(watcher, kSearchPrompt));
  DoorRunClearCallerBytes(door);
  DoorRunTypeConsole(watcher, "\x1b" "d");
  EXPECT_TRUE(DoorRunWaitConsoleRow(watcher, 25, "ALT-D (shell) is not available")) << DoorRunConsoleRow(watcher, 25);
  // A late message to the caller would still be on its way, so the search for it starts only after
  // 300 ms of silence.
  EXPECT_TRUE(DoorRunWaitCallerQuiet(door, 300));
  EXPECT_EQ(DoorRunCallerBytes(door).find("Sysop dropping"), std::string::npos);
  DoorRunTypeCaller(door, "zzz\r");  // the session goes on as before
  EXPECT_TRUE(DoorRunWaitCaller(door, "zzz"));
}

TEST_F(WatchE2e, ASysopScreenLeftOpenByAWatcherThatDetachesGivesTheSessionBack) {
  StartDoor();
  CallerToSearchPrompt();
  Attach(watcher);
  ASSERT_TRUE(DoorRunWaitConsole(watcher, kSearchPrompt));
  DoorRunTypeConsole(watcher, "\x1b" "i");
  ASSERT_TRUE(DoorRunWaitConsole(watcher, "- Current system information -")) << DoorRunConsoleText(watcher);
  ASSERT_TRUE(DoorRunWaitCaller(door, "Sysop using system, please stand-by...."));
  // Nobody is left at the sysop's keyboard to end the screen with a key.
  DoorRunTypeConsole(watcher, kDetach);
  EXPECT_EQ(DoorRunWaitExit(watcher, 3000), 0);
  // An echo of these letters shows that the door has left the information screen and takes the
  // caller's keys again, with nobody having pressed a key to close it.
  DoorRunTypeCaller(door, "zzz\r");
  EXPECT_TRUE(DoorRunWaitCaller(door, "zzz")) << DoorRunCallerText(door);
}

TEST_F(WatchE2e, AttachingSendsTheCallerNothingAndDetachingLeavesTheSessionGoing) {
  StartDoor();
  CallerToSearchPrompt();
  // Output from drawing the search prompt has to finish before the bytes are cleared, or its tail
  // would be blamed on the attach.
  ASSERT_TRUE(DoorRunWaitCallerQuiet(door, 300));
  DoorRunClearCallerBytes(door);
  Attach(watcher);
  ASSERT_TRUE(DoorRunWaitConsole(watcher, kSearchPrompt));
  EXPECT_TRUE(DoorRunWaitCallerQuiet(door, 500));
  // Compared with the empty string, so even a cursor movement or colour change sent to the caller
  // would fail here.
  EXPECT_EQ(DoorRunCallerBytes(door), "");

  DoorRunTypeConsole(watcher, kDetach);
  EXPECT_EQ(DoorRunWaitExit(watcher, 3000), 0);
  EXPECT_NE(DoorRunConsoleText(watcher).find("Detached from node 1; the door goes on."), std::string::npos)
      << DoorRunConsoleText(watcher);
  // The watcher must put its terminal back into line mode on leaving, or the shell after it would
  // be unusable.
  EXPECT_TRUE(DoorRunConsoleCanonical(watcher));
  EXPECT_TRUE(DoorRunRunning(door));
  DoorRunTypeCaller(door, "zzz\r");
  EXPECT_TRUE(DoorRunWaitCaller(door, "zzz"));
  EXPECT_NE(Nodes().find("JOHN SMITH"), std::string::npos);
}

TEST_F(WatchE2e, TwoWatchersSeeTheSameScreen) {
  StartDoor();
  Attach(watcher);
  Attach(second);
  ASSERT_TRUE(DoorRunWaitConsole(watcher, kTitlePrompt));
  ASSERT_TRUE(DoorRunWaitConsole(second, kTitlePrompt));
  CallerToSearchPrompt();
  ASSERT_TRUE(DoorRunWaitConsole(watcher, kSearchPrompt));
  ASSERT_TRUE(DoorRunWaitConsole(second, kSearchPrompt));
  // Typed after both watchers have the prompt, so this reaches them as a change to a screen
  // already shown. Both must show it before the comparison, or one might still be a step behind.
  DoorRunTypeCaller(door, "abc");
  ASSERT_TRUE(DoorRunWaitConsole(watcher, "abc"));
  ASSERT_TRUE(DoorRunWaitConsole(second, "abc"));
  EXPECT_EQ(Rows(watcher), Rows(second));
  int c1, r1, c2, r2;
  DoorRunConsoleCursor(watcher, c1, r1);
  DoorRunConsoleCursor(second, c2, r2);
  EXPECT_EQ(c1, c2);
  EXPECT_EQ(r1, r2);
}

// A watcher on a smaller terminal sees the rows that fit and the door's status line on its
// last row; it is told once what the whole screen needs, then how to detach; a resize is
// repainted at once.
TEST_F(WatchE2e, ASmallerTerminalWatchesTheRowsThatFitWithTheStatusLineLast) {
  StartDoor();
  DoorOptions small;
  small.cols = 80;
  small.rows = 24;
  Attach(watcher, small);
  ASSERT_TRUE(DoorRunWaitConsoleRow(watcher, 24, "This terminal is 80x24; the door's whole screen needs 80x25."))
      << DoorRunConsoleText(watcher);
  // With 24 rows, the last is taken by the note or the status line, which leaves 23 for the door's
  // screen.
  EXPECT_TRUE(DoorRunWaitConsoleRow(watcher, 23, kTitlePrompt)) << DoorRunConsoleText(watcher);
  ASSERT_TRUE(DoorRunWaitConsoleRow(watcher, 24, "Watching node 1: Ctrl-] detaches", 6000)) << DoorRunConsoleText(watcher);
  ASSERT_TRUE(DoorRunWaitConsoleRow(watcher, 24, "JOHN SMITH", 6000)) << DoorRunConsoleText(watcher);
  EXPECT_NE(DoorRunConsoleRow(watcher, 24).find("Classic Computer Swap Shop - Node 1"), std::string::npos)
      << "the door's status line: " << DoorRunConsoleRow(watcher, 24);

  const auto start = Clock::now();
  // The harness takes rows first, while the watcher's note puts columns first: 20 and 70 here
  // appear as 70x20.
  DoorRunResizeConsole(watcher, 20, 70);
  Clock::time_point shown;
  ASSERT_TRUE(DoorRunWaitConsoleRowTimed(watcher, 20, "This terminal is 70x20", 3000, shown))
      << DoorRunConsoleText(watcher);
  // Judged by the time the wait reports for the row, with 3000 ms only as the point of giving up;
  // the repaint itself has 100 ms.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(shown - start).count(), 100);
  DoorRunTypeCaller(door, " ");
  // The prompt is 60 characters long and so can fit in 70 columns; it must also lie above row 20,
  // which holds the note or status line.
  EXPECT_TRUE(DoorRunWaitConsole(watcher, kMenuPrompt)) << DoorRunConsoleText(watcher);
  DoorRunTypeConsole(watcher, kDetach);
  EXPECT_EQ(DoorRunWaitExit(watcher), 0);
  EXPECT_TRUE(DoorRunRunning(door));
}

TEST_F(WatchE2e, ADoorWithItsOwnConsoleAlsoPublishesIt) {
  StartDoor(DoorOptions::Console::ControllingTty);
  CallerToSearchPrompt();
  ASSERT_TRUE(DoorRunWaitConsole(door, kSearchPrompt));
  Attach(watcher);
  ASSERT_TRUE(DoorRunWaitConsole(watcher, kSearchPrompt));
  // Row 25 is left out, as the watcher's own note may still be there while the door's console has
  // its status line.
  EXPECT_EQ(Rows(watcher), Rows(door));
}

TEST_F(WatchE2e, AClientOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the watcher under another user id";
  StartDoor();
  DoorOptions nobody;
  nobody.uid = nobody.gid = 65534;
  ASSERT_EQ(chmod(door.dir.c_str(), 0755), 0);  // so that the other user may start there at all

  // As made: the run directory is shut to everyone else.
  Attach(watcher, nobody);
  EXPECT_EQ(DoorRunWaitExit(watcher), 1);
  EXPECT_NE(DoorRunConsoleText(watcher).find("Permission denied"), std::string::npos) << DoorRunConsoleText(watcher);
  EXPECT_EQ(DoorRunConsoleText(watcher).find(kTitlePrompt), std::string::npos);
  DoorRunStop(watcher);

  // Opened up by mistake: the watcher will not use a directory others may enter, and the
  // door itself checks who connected.
  ASSERT_EQ(chmod((door.dir + "/tabrinel-run").c_str(), 0755), 0);
  // Both the directory and the socket are opened, so that file permissions no longer stop the
  // other user and the two remaining checks are what is tested.
  ASSERT_EQ(chmod((door.dir + "/" + SocketName(door)).c_str(), 0666), 0);
  nobody.cols = 200;  // the line on one row
  Attach(watcher, nobody);
  EXPECT_EQ(DoorRunWaitExit(watcher), 1);
  std::string shown = DoorRunConsoleText(watcher);
  EXPECT_NE(shown.find("skipping " + door.dir + "/tabrinel-run: mode 0755, not 0700 (owner uid 0 (root))"),
            std::string::npos)
      << shown;
  EXPECT_EQ(shown.find(kTitlePrompt), std::string::npos) << shown;
  DoorRunStop(watcher);

  // This client connects to the socket directly and skips the watcher's look at the directory, so
  // the refusal has to come from the door. The child passes on what it receives through this pipe.
  int answer[2];
  ASSERT_EQ(pipe(answer), 0);
  const std::string socketPath = door.dir + "/" + SocketName(door);
  pid_t client = fork();
  if (client == 0) {
    close(answer[0]);
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(90);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(91);
    // The length is given outright because the message contains a zero byte. The result is
    // ignored, since the door may refuse and close before reading; MSG_NOSIGNAL keeps that from
    // killing the child before it has read the reply.
    ssize_t sent = send(fd, "W\x01\x00\x01", 4, MSG_NOSIGNAL);
    (void)sent;
    char buffer[512];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
      if (write(answer[1], buffer, size_t(n)) != n) _exit(92);
    _exit(0);
  }
  // Without this the read loop below would wait for ever on a pipe that the parent itself keeps
  // open.
  close(answer[1]);
  std::string reply;
  char buffer[512];
  for (ssize_t n; (n = read(answer[0], buffer, sizeof buffer)) > 0;) reply.append(buffer, size_t(n));
  close(answer[0]);
  waitpid(client, nullptr, 0);
  // Also fails if the child never got through: it then exits without writing and the reply is
  // empty.
  EXPECT_NE(reply.find("this node belongs to another user"), std::string::npos) << reply;
  EXPECT_EQ(reply.find(kTitlePrompt), std::string::npos);
  DoorRunTypeCaller(door, " ");  // and the caller never noticed
  EXPECT_TRUE(DoorRunWaitCaller(door, kMenuPrompt));
}

// Fake doors of user 65534: a socket it owns in the sysop's run directory, one it serves
// under a file owned by root, and a whole runtime directory of its own. The sysop's
// --nodes and --watch name each one and its owner, connect to none of the first and last,
// and send the second nothing; the real door is still listed.
TEST_F(WatchE2e, AnotherUsersSocketsAndDirectoriesAreSkippedAndNamed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a fake door under another user id";
  StartDoor();
  char pattern[] = "/tmp/tabrinel-e2e-fake-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string fake = pattern, runtime = fake + "/tabrinel";
  // mkdtemp makes the directory with mode 0700, and user 65534 has to pass through it to reach its
  // own directory inside.
  ASSERT_EQ(chmod(fake.c_str(), 0755), 0);
  // The mode is the one the programs ask for, so the owner is the only thing left to object to.
  ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
  ASSERT_EQ(chown(runtime.c_str(), 65534, 65534), 0);
  FakeDoor impostor;
  // The names carry a live pid (the fake's own), as a door's do; it is known after the fork.
  std::vector<std::string> bound = {runtime + "/a.sock", runtime + "/b.sock", runtime + "/c.sock"};
  ASSERT_TRUE(impostor.Start(bound));
  const std::string pid = std::to_string(impostor.pid);
  const std::string owned = door.dir + "/tabrinel-run/node2." + pid + ".sock";
  const std::string served = door.dir + "/tabrinel-run/node3." + pid + ".sock";
  const std::string own = runtime + "/node4." + pid + ".sock";
  // Renaming moves the name while the fake goes on listening on the same socket. It works only
  // within one file system, so the door's directory must share one with /tmp.
  ASSERT_EQ(rename(bound[0].c_str(), owned.c_str()), 0);
  ASSERT_EQ(rename(bound[1].c_str(), served.c_str()), 0);
  // With root as owner the file passes the ownership check, and only asking the connected socket
  // who serves it can reveal user 65534.
  ASSERT_EQ(lchown(served.c_str(), 0, 0), 0);
  ASSERT_EQ(rename(bound[2].c_str(), own.c_str()), 0);

  DoorOptions withRuntime;
  withRuntime.env = {{"XDG_RUNTIME_DIR", fake}};
  withRuntime.cols = 200;  // each line on one row
  DoorRun list;
  ASSERT_TRUE(DoorRunStartWatch(list, door, {"--nodes"}, withRuntime));
  EXPECT_EQ(DoorRunWaitExit(list), 0);
  std::string shown = DoorRunConsoleText(list);
  EXPECT_NE(shown.find("skipping " + runtime + ": owned by uid 65534 (nobody), not by this user or root"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("skipping " + owned + ": owned by uid 65534 (nobody), not by this user or root"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("skipping " + served + ": served by uid 65534 (nobody), not by this user or root"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("   1  " + std::to_string(door.pid)), std::string::npos) << shown;
  // Neither the number nor the pid of a fake may be listed as a node, for instance "   2  4711".
  for (const char* node : {"   2  ", "   3  ", "   4  "}) EXPECT_EQ(shown.find(node + pid), std::string::npos) << shown;
  DoorRunStop(list);

  DoorRun named;
  ASSERT_TRUE(DoorRunStartWatch(named, door, {"--watch", "3"}, withRuntime));
  EXPECT_EQ(DoorRunWaitExit(named), 1);
  shown = DoorRunConsoleText(named);
  EXPECT_NE(shown.find("no door is running on node 3"), std::string::npos) << shown;
  EXPECT_NE(shown.find("skipping " + served), std::string::npos) << shown;
  DoorRunStop(named);

  // Connections and bytes each fake socket got: the served one was only asked who listens.
  const std::vector<std::string> got = impostor.Finish();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], "0 0") << "a socket of another user was connected to";
  // Only the byte count is compared, as "2 0" becomes " 0": both programs may connect to learn who
  // listens, but must send nothing.
  EXPECT_EQ(got[1].substr(got[1].find(' ')), " 0") << "bytes were sent to another user's door";
  EXPECT_EQ(got[2], "0 0") << "a socket in another user's directory was connected to";
  fs::remove_all(fake);
  unlink(owned.c_str());
  unlink(served.c_str());
}

TEST_F(WatchE2e, TheDoorsEndRemovesItsSocketAndEndsTheWatcher) {
  StartDoor();
  Attach(watcher);
  ASSERT_TRUE(DoorRunWaitConsole(watcher, kTitlePrompt));
  DoorRunTypeCaller(door, " ");
  ASSERT_TRUE(DoorRunWaitCaller(door, kMenuPrompt));
  DoorRunTypeCaller(door, "Q");
  EXPECT_EQ(DoorRunWaitExit(door), 0);
  // Checked with no wait after the exit, so the door must remove its socket before its process
  // ends.
  EXPECT_FALSE(DoorRunFileExists(door, SocketName(door)));
  // Exit code 0 marks a door that ended in order; a watcher whose door was killed is expected to
  // return 1.
  EXPECT_EQ(DoorRunWaitExit(watcher, 3000), 0);
  EXPECT_NE(DoorRunConsoleText(watcher).find("The door on node 1 has ended."), std::string::npos)
      << DoorRunConsoleText(watcher);
  EXPECT_TRUE(DoorRunConsoleCanonical(watcher));
}

TEST_F(WatchE2e, SigkillOfEitherSideLeavesNothingHangingAndTheNextDoorPublishes) {
  StartDoor();
  Attach(watcher);
  Attach(second);
  ASSERT_TRUE(DoorRunWaitConsole(watcher, kTitlePrompt));
  ASSERT_TRUE(DoorRunWaitConsole(second, kTitlePrompt));

  // The watcher killed: the door goes on and is watched again at once.
  kill(watcher.pid, SIGKILL);
  // SIGKILL is 9, so this is 137, the shell's way of reporting death by a signal.
  EXPECT_EQ(DoorRunWaitExit(watcher), 128 + SIGKILL);
  DoorRunTypeCaller(door, " ");
  ASSERT_TRUE(DoorRunWaitCaller(door, kMenuPrompt));
  // Writing to the dead watcher's connection must neither stop the door nor hold back the other
  // watcher.
  EXPECT_TRUE(DoorRunWaitConsole(second, kMenuPrompt));
  Attach(watcher);
  EXPECT_TRUE(DoorRunWaitConsole(watcher, kMenuPrompt)) << DoorRunConsoleText(watcher);
  // A watcher told to end ends at once and gives its terminal back.
  kill(second.pid, SIGTERM);
  // A plain 1 and not 143 (128 + 15) shows that the watcher caught the signal and exited by
  // itself, which it must do to restore its terminal.
  EXPECT_EQ(DoorRunWaitExit(second, 3000), 1);
  EXPECT_TRUE(DoorRunConsoleCanonical(second));
  Attach(second);
  EXPECT_TRUE(DoorRunWaitConsole(second, kMenuPrompt)) << DoorRunConsoleText(second);

  // The door killed: its watchers end, its socket stays behind until the next door of the
  // node clears it away.
  std::string stale = SocketName(door);
  kill(door.pid, SIGKILL);
  EXPECT_EQ(DoorRunWaitExit(door), 128 + SIGKILL);
  EXPECT_EQ(DoorRunWaitExit(watcher, 3000), 1);
  EXPECT_EQ(DoorRunWaitExit(second, 3000), 1);
  EXPECT_NE(DoorRunConsoleText(watcher).find("The door on node 1 is gone."), std::string::npos)
      << DoorRunConsoleText(watcher);
  EXPECT_TRUE(DoorRunFileExists(door, stale));

  DoorOptions options = DoorSetup();
  // The same directory is what lets the next door come upon the leftover socket.
  options.dir = door.dir;
  ASSERT_TRUE(DoorRunStart(next, options));
  ASSERT_TRUE(DoorRunWaitCaller(next, kTitlePrompt, 10000)) << DoorRunCallerText(next);
  EXPECT_FALSE(DoorRunFileExists(next, stale));
  EXPECT_TRUE(DoorRunFileExists(next, SocketName(next)));
  DoorRunStop(watcher);
  // Attach is tied to the first door, so the watcher is started by hand against the new one.
  ASSERT_TRUE(DoorRunStartWatch(watcher, next, {"--watch", "1"}));
  EXPECT_TRUE(DoorRunWaitConsole(watcher, kTitlePrompt)) << DoorRunConsoleText(watcher);
}

TEST_F(WatchE2e, AnIdleWatchedNodeUsesNoMeasurableCpuOnEitherSide) {
  StartDoor();
  CallerToSearchPrompt();
  Attach(watcher);
  ASSERT_TRUE(DoorRunWaitConsole(watcher, kSearchPrompt));
  // The change from note to status line is a repaint and must be over before the measurement
  // starts.
  ASSERT_TRUE(DoorRunWaitConsoleRow(watcher, 25, "JOHN SMITH", 8000));  // the note is gone
  double doorBefore = DoorRunCpuSeconds(door), watcherBefore = DoorRunCpuSeconds(watcher);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  double doorUsed = DoorRunCpuSeconds(door) - doorBefore;
  double watcherUsed = DoorRunCpuSeconds(watcher) - watcherBefore;
  std::printf("idle 3 s watched: door %.3f s CPU, watcher %.3f s CPU\n", doorUsed, watcherUsed);
  // 0.03 s in 3 s is one percent of a processor, too little for a side that keeps polling instead
  // of sleeping until something happens.
  EXPECT_LT(doorUsed, 0.03);
  EXPECT_LT(watcherUsed, 0.03);
  // A watcher that had died would use no time either and pass the limits above.
  EXPECT_TRUE(DoorRunRunning(watcher));
}

TEST_F(WatchE2e, WithARuntimeDirectoryTheSocketLivesThereAndTheListFindsIt) {
  char pattern[] = "/tmp/tabrinel-e2e-xdg-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  // Placed inside the door's own directory so that the file checks below can name it by a relative
  // path.
  std::string dir = pattern, runtime = dir + "/xdg";
  ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
  // Left by a door that ran under a tight umask (0277): its owner could not even write there.
  ASSERT_EQ(mkdir((runtime + "/tabrinel").c_str(), 0500), 0);
  DoorOptions options = DoorSetup();
  options.dir = dir;
  options.env = {{"XDG_RUNTIME_DIR", runtime}};
  ASSERT_TRUE(DoorRunStart(door, options));
  ASSERT_TRUE(DoorRunWaitCaller(door, kTitlePrompt, 10000));
  std::string name = "node1." + std::to_string(door.pid) + ".sock";
  EXPECT_TRUE(DoorRunFileExists(door, "xdg/tabrinel/" + name));
  EXPECT_FALSE(DoorRunFileExists(door, "tabrinel-run/" + name));
  struct stat info;
  ASSERT_EQ(stat((runtime + "/tabrinel").c_str(), &info), 0);
  // The door has to widen the 0500 directory it found to exactly 0700, not merely accept it.
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  DoorRun list;
  DoorOptions listOptions;
  listOptions.env = {{"XDG_RUNTIME_DIR", runtime}};
  ASSERT_TRUE(DoorRunStartWatch(list, door, {"--nodes"}, listOptions));
  EXPECT_EQ(DoorRunWaitExit(list), 0);
  EXPECT_NE(DoorRunConsoleText(list).find("   1  " + std::to_string(door.pid)), std::string::npos)
      << DoorRunConsoleText(list);
  DoorRunStop(list);
  EXPECT_EQ(Nodes().find(std::to_string(door.pid)), std::string::npos);  // without it, not found
  DoorRunStop(door);
  // The door is stopped before its directory goes. After a failure the files are kept for
  // inspection.
  if (!HasFailure()) fs::remove_all(dir);
}

TEST_F(WatchE2e, WatchWithoutANodeNumberFindsTheOnlyDoorAndRefusesWhenThereIsNone) {
  StartDoor();
  ASSERT_TRUE(DoorRunStartWatch(watcher, door, {"--watch"}));
  EXPECT_TRUE(DoorRunWaitConsole(watcher, kTitlePrompt)) << DoorRunConsoleText(watcher);
  DoorRunStop(watcher);
  // The door on node 1 is still running here, so a number that does not match must be refused and
  // not fall back to the only door there is.
  ASSERT_TRUE(DoorRunStartWatch(watcher, door, {"--watch", "7"}));
  EXPECT_EQ(DoorRunWaitExit(watcher), 1);
  EXPECT_NE(DoorRunConsoleText(watcher).find("no door is running on node 7"), std::string::npos)
      << DoorRunConsoleText(watcher);
}

}  // namespace
