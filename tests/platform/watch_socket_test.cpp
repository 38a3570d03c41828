// The watch socket's messages, and the door's side of the socket driven from inside the
// process: keys from a watcher, ALT-D refused, and a watcher that never reads dropped
// without ever holding up a refresh.
#include "platform/watch/watch.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/os/os.h"
#include "platform/console/console.h"

namespace {

namespace fs = std::filesystem;

TextScreen Blank(int rows) {
  TextScreen screen{};
  screen.rows = rows;
  for (auto& row : screen.cells)
    for (auto& cell : row) cell = {' ', 0x07};
  screen.cursorColumn = screen.cursorRow = 1;
  screen.cursorStart = 6;
  screen.cursorEnd = 7;
  return screen;
}

TEST(WatchFormat, MessagesSplitAnywhereComeOutWholeAndInOrder) {
  std::string stream;
  WatchAppendMessage(stream, kWatchTypeKeys, std::string("a\0b", 3));
  WatchAppendMessage(stream, kWatchTypeMessage, "");
  WatchAppendMessage(stream, kWatchTypeNode, std::string(300, 'x'));
  for (size_t split = 0; split <= stream.size(); ++split) {
    std::string buffer = stream.substr(0, split);
    std::vector<WatchMessage> got;
    WatchMessage message;
    while (WatchTakeMessage(buffer, message)) got.push_back(message);
    buffer += stream.substr(split);
    while (WatchTakeMessage(buffer, message)) got.push_back(message);
    ASSERT_EQ(got.size(), 3u) << split;
    EXPECT_EQ(got[0].type, kWatchTypeKeys);
    EXPECT_EQ(got[0].payload, std::string("a\0b", 3));
    EXPECT_EQ(got[1].payload, "");
    EXPECT_EQ(got[2].payload.size(), 300u);
    EXPECT_TRUE(buffer.empty());
  }
}

TEST(WatchFormat, ARefreshCarriesOnlyTheChangedCellsAndRebuildsTheScreen) {
  TextScreen before = Blank(25);
  TextScreen now = before;
  now.cells[0][0] = {'A', 0x1E};
  now.cells[0][79] = {'Z', 0x07};
  now.cells[12][40] = {0xDB, 0x4F};
  now.cells[12][42] = {'x', 0x07};  // a gap of one equal cell inside the run
  now.cells[24][10] = {'s', 0x70};
  now.cursorColumn = 33;
  now.cursorRow = 13;
  now.cursorStart = 0x20;
  std::string diff = WatchEncodeScreen(now, &before, 2);
  std::string full = WatchEncodeScreen(now, nullptr, 0);
  EXPECT_LT(diff.size(), 60u);
  EXPECT_EQ(full.size(), kScreenRuns + 25 * (3 + 2 * kScreenColumns));

  TextScreen mirror = before;
  int bells = 0;
  ASSERT_TRUE(WatchApplyScreen(diff, mirror, bells));
  EXPECT_EQ(bells, 2);
  EXPECT_EQ(std::memcmp(mirror.cells, now.cells, sizeof now.cells), 0);
  EXPECT_EQ(mirror.cursorColumn, 33);
  EXPECT_EQ(mirror.cursorRow, 13);
  EXPECT_EQ(mirror.cursorStart, 0x20);

  TextScreen fresh = Blank(25);
  fresh.cells[3][3] = {'?', 0x07};
  ASSERT_TRUE(WatchApplyScreen(full, fresh, bells));
  EXPECT_EQ(std::memcmp(fresh.cells, now.cells, sizeof now.cells), 0);

  EXPECT_EQ(WatchEncodeScreen(now, &now, 0), "");  // nothing changed, nothing to send
  EXPECT_NE(WatchEncodeScreen(now, &now, 1), "");  // a bell alone is news
}

TEST(WatchFormat, AChangeOfRowCountIsSentWhole) {
  TextScreen before = Blank(25), now = Blank(50);
  now.cells[49][0] = {'L', 0x07};
  std::string refresh = WatchEncodeScreen(now, &before, 0);
  TextScreen mirror = Blank(25);
  int bells;
  ASSERT_TRUE(WatchApplyScreen(refresh, mirror, bells));
  EXPECT_EQ(mirror.rows, 50);
  EXPECT_EQ(mirror.cells[49][0].ch, 'L');
}

TEST(WatchFormat, MalformedRefreshesAreRefused) {
  TextScreen screen = Blank(25);
  std::string full = WatchEncodeScreen(screen, nullptr, 0);
  auto header = [](uint8_t flags, uint8_t rows, uint8_t column, uint8_t row) {
    return std::string{char(flags), char(rows), char(column), char(row), 6, 7, 0};
  };
  struct {
    const char* label;
    std::string payload;
  } cases[] = {
      {"short header", full.substr(0, kScreenRuns - 1)},
      {"row count", header(1, 24, 1, 1)},
      {"cursor off the screen", header(1, 25, 81, 1)},
      {"cursor below the rows", header(1, 25, 1, 26)},
      {"run past the right edge", header(0, 25, 1, 1) + std::string{1, 80, 2, 'a', 7, 'b', 7}},
      {"run below the screen", header(0, 25, 1, 1) + std::string{26, 1, 1, 'a', 7}},
      {"run cut short", header(0, 25, 1, 1) + std::string{1, 1, 2, 'a', 7}},
      {"empty run", header(0, 25, 1, 1) + std::string{1, 1, 0}},
      {"partial refresh of a screen of another size", header(0, 50, 1, 1)},
  };
  for (const auto& c : cases) {
    TextScreen mirror = Blank(25);
    int bells;
    EXPECT_FALSE(WatchApplyScreen(c.payload, mirror, bells)) << c.label;
  }
}

TEST(WatchFormat, NodeRecordRoundTripsWithNegativeMinutes) {
  NodeRecord record{255, 4194304, -3, 1766389200, "J\x8E" "RG SMITH", "searching"};
  NodeRecord back;
  ASSERT_TRUE(WatchDecodeNode(WatchEncodeNode(record), back));
  EXPECT_EQ(back.node, 255);
  EXPECT_EQ(back.pid, 4194304);
  EXPECT_EQ(back.minutesLeft, -3);
  EXPECT_EQ(back.since, 1766389200);
  EXPECT_EQ(back.caller, record.caller);
  EXPECT_EQ(back.activity, "searching");
  std::string cut = WatchEncodeNode(record);
  cut.pop_back();
  EXPECT_FALSE(WatchDecodeNode(cut, back));
}

// The publisher in this very process, in a directory of its own.
class Publishing : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/tabrinel-publish-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory = pattern;
    previous = fs::current_path();
    fs::current_path(directory);
    unsetenv("XDG_RUNTIME_DIR");
    WatchServerStart(7);
    ASSERT_TRUE(WatchServerActive());
  }
  static void TearDownTestSuite() {
    fs::current_path(previous);
    std::error_code ignored;
    fs::remove_all(directory, ignored);
  }

  static std::string WatchHello() {
    std::string hello;
    WatchAppendMessage(hello, kWatchTypeWatch, std::string(1, char(kWatchProtocolVersion)));
    return hello;
  }

  // Connects and says hello (as a watcher unless told otherwise); the door answers from its
  // waits.
  int Connect(const std::string& hello = WatchHello()) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = WatchServerPath();
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    EXPECT_EQ(write(fd, hello.data(), hello.size()), ssize_t(hello.size()));
    return fd;
  }

  // Serves the socket until the watcher has something to read.
  void ServeUntilReadable(int fd) {
    uint64_t start = ClockMillis();
    struct pollfd p = {fd, POLLIN, 0};
    while (poll(&p, 1, 0) == 0 && ClockMillis() - start < 2000) WaitForEvent(20);
  }

  std::vector<WatchMessage> Read(int fd) {
    std::vector<WatchMessage> got;
    char buffer[65536];
    ssize_t n;
    while ((n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) pending.append(buffer, size_t(n));
    WatchMessage message;
    while (WatchTakeMessage(pending, message)) got.push_back(message);
    return got;
  }

  static std::string directory;
  static fs::path previous;
  std::string pending;
};
std::string Publishing::directory;
fs::path Publishing::previous;

TEST_F(Publishing, TheSocketIsTheOwnersAloneAndNamedByNodeAndPid) {
  std::string expected = directory + "/tabrinel-run/node7." + std::to_string(getpid()) + ".sock";
  EXPECT_EQ(WatchServerPath(), expected);
  EXPECT_EQ(fs::status(directory + "/tabrinel-run").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(expected).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(Publishing, AWatcherGetsTheNodeAndTheScreenAndItsKeysAreTheLocalKeyboards) {
  NodeActivitySetCaller("ANN LEE");
  NodeActivitySet("listing");
  ConsoleClrScr();
  ConsoleWrite("watched text");
  int fd = Connect();
  ServeUntilReadable(fd);
  std::vector<WatchMessage> got = Read(fd);
  ASSERT_GE(got.size(), 2u);
  NodeRecord record;
  ASSERT_EQ(got[0].type, kWatchTypeNode);
  ASSERT_TRUE(WatchDecodeNode(got[0].payload, record));
  EXPECT_EQ(record.node, 7);
  EXPECT_EQ(record.pid, getpid());
  EXPECT_EQ(record.caller, "ANN LEE");
  EXPECT_EQ(record.activity, "listing");
  ASSERT_EQ(got[1].type, kWatchTypeScreen);
  TextScreen mirror = Blank(25);
  int bells;
  ASSERT_TRUE(WatchApplyScreen(got[1].payload, mirror, bells));
  EXPECT_EQ(std::memcmp(mirror.cells, textScreen.cells, sizeof mirror.cells), 0);

  // Keys: a letter, Up (0, 72) split across two messages, ALT-D (0, 32) held back.
  KeyboardDropTypeAhead();
  std::string keys;
  WatchAppendMessage(keys, kWatchTypeKeys, std::string("q\0", 2));
  WatchAppendMessage(keys, kWatchTypeKeys, std::string("H\0 r", 4));
  ASSERT_EQ(write(fd, keys.data(), keys.size()), ssize_t(keys.size()));
  uint64_t start = ClockMillis();
  while (!KeyboardKeyPressed() && ClockMillis() - start < 2000) WaitForEvent(20);
  EXPECT_EQ(KeyboardReadKey(), 'q');
  EXPECT_EQ(KeyboardReadKey(), 0);
  EXPECT_EQ(KeyboardReadKey(), 72);
  EXPECT_EQ(KeyboardReadKey(), 'r');
  EXPECT_FALSE(KeyboardKeyPressed());
  ServeUntilReadable(fd);
  bool refusedShell = false;
  for (const WatchMessage& m : Read(fd))
    if (m.type == kWatchTypeMessage && m.payload.find("ALT-D") != std::string::npos) refusedShell = true;
  EXPECT_TRUE(refusedShell);
  close(fd);
}

TEST_F(Publishing, AWatcherThatNeverReadsIsDroppedAndNoRefreshWaitsForIt) {
  int fd = Connect();
  ServeUntilReadable(fd);
  uint64_t slowest = 0;
  // Every refresh changes the whole screen: far more than the socket and the door's
  // per-watcher buffer together hold.
  for (int i = 0; i < 400; ++i) {
    for (int row = 0; row < 25; ++row)
      for (int column = 0; column < kScreenColumns; ++column)
        textScreen.cells[row][column] = {static_cast<uint8_t>('A' + (i + row + column) % 26), 0x07};
    uint64_t start = ClockMillis();
    ConsoleRefresh();
    WaitForEvent(0);
    slowest = std::max(slowest, ClockMillis() - start);
  }
  EXPECT_LT(slowest, 100u);
  // Read everything that was sent: the stream then ends, the door having let it go.
  char buffer[65536];
  size_t total = 0;
  ssize_t n;
  struct pollfd p = {fd, POLLIN, 0};
  while (poll(&p, 1, 2000) > 0 && (n = read(fd, buffer, sizeof buffer)) > 0) total += size_t(n);
  EXPECT_EQ(n, 0) << "the door kept the watcher";
  std::printf("slowest refresh %llu ms; the watcher got %zu bytes before it was dropped\n",
              static_cast<unsigned long long>(slowest), total);
  EXPECT_LT(total, size_t(400) * 4000);
  close(fd);
}

// What a dead door leaves (a socket nobody listens on, or the one it had not yet renamed)
// goes; what may still be a door's stays.
TEST_F(Publishing, StaleSocketsAreClearedAndOnlyListeningDoorsAreFound) {
  pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  waitpid(child, nullptr, 0);
  const std::string dead = std::to_string(child), alive = std::to_string(getpid());
  const std::string run = directory + "/tabrinel-run/";
  struct Case {
    std::string name;
    bool socket;  // else a plain file
    bool stays;
  };
  const Case cases[] = {
      {"node3." + dead + ".sock", true, false},        // its door is gone
      {"node4." + alive + ".sock", true, false},       // the pid lives on, nobody listens
      {"bind.node5." + dead + ".sock", true, false},   // killed between bind and rename
      {"bind.node6." + alive + ".sock", true, true},   // a door about to listen
      {"node8." + dead + ".sock", false, true},        // not a socket: not ours to judge
  };
  for (const Case& c : cases) {
    if (c.socket) {
      // Bound and closed: the file stays, and a connect to it is refused.
      int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, (run + c.name).c_str(), sizeof address.sun_path - 1);
      ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << c.name;
      close(fd);
    } else {
      std::FILE* file = std::fopen((run + c.name).c_str(), "w");
      ASSERT_NE(file, nullptr);
      std::fclose(file);
    }
  }
  std::vector<std::string> problems;
  std::vector<WatchTarget> doors = WatchFindDoors(problems);
  EXPECT_TRUE(problems.empty());
  ASSERT_EQ(doors.size(), 1u);
  EXPECT_EQ(doors[0].node, 7);
  EXPECT_EQ(doors[0].pid, getpid());
  for (const Case& c : cases) {
    EXPECT_EQ(fs::exists(fs::symlink_status(run + c.name)), c.stays) << c.name;
    fs::remove(run + c.name);
  }
}

// A client the door will not serve hears why and is closed; the watchers it serves stay.
TEST_F(Publishing, ClientsTheDoorWillNotServeAreToldWhyAndClosed) {
  for (int i = 0; i < 5; ++i) WaitForEvent(10);  // the earlier tests' clients are gone
  // Reads until the door closes the connection (false if it does not within 2 s).
  auto readToEnd = [this](int fd, std::vector<WatchMessage>& got) {
    uint64_t start = ClockMillis();
    char buffer[65536];
    while (ClockMillis() - start < 2000) {
      WaitForEvent(10);
      ssize_t n;
      while ((n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) pending.append(buffer, size_t(n));
      WatchMessage message;
      while (WatchTakeMessage(pending, message)) got.push_back(message);
      if (n == 0) return true;
    }
    return false;
  };
  std::string keysFirst, version2;
  WatchAppendMessage(keysFirst, kWatchTypeKeys, "x");
  WatchAppendMessage(version2, kWatchTypeWatch, std::string(1, char(kWatchProtocolVersion + 1)));
  for (const std::string& hello : {keysFirst, version2}) {
    int fd = Connect(hello);
    std::vector<WatchMessage> got;
    EXPECT_TRUE(readToEnd(fd, got)) << "the door kept the client";
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, kWatchTypeRefused);
    EXPECT_NE(got[0].payload.find("protocol 1"), std::string::npos) << got[0].payload;
    close(fd);
    pending.clear();
  }

  // One at a time: connect() waits while the listening backlog is full, and only the door's
  // waits empty it.
  std::vector<int> watchers;
  for (int i = 0; i < 16; ++i) {
    watchers.push_back(Connect());
    ServeUntilReadable(watchers.back());
  }
  int extra = Connect();
  std::vector<WatchMessage> got;
  EXPECT_TRUE(readToEnd(extra, got));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, kWatchTypeRefused);
  EXPECT_EQ(got[0].payload, "too many watchers on this node");
  close(extra);
  pending.clear();
  // Those served are still served.
  for (int fd : watchers) {
    ASSERT_FALSE(Read(fd).empty());
    pending.clear();
  }
  for (int fd : watchers) close(fd);
  for (int i = 0; i < 5; ++i) WaitForEvent(10);
}

}  // namespace
