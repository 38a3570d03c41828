// Line endpoints over real descriptors: inherited sockets, telnet, a pseudo-terminal as the
// serial device, a TCP listener and standard I/O.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/os/os.h"
#include "platform/line/line.h"

namespace {

// Covers every value, among them 0, Ctrl-C, CR, LF, XON, XOFF and 0xFF, so translation or special
// handling on the way shows up as a difference.
std::string AllBytes() {
  std::string s;
  for (int b = 0; b < 256; ++b) s.push_back(static_cast<char>(b));
  return s;
}

// What the peer can read within the timeout, stopping once `want` bytes have come.
std::string PeerRead(int fd, size_t want, int timeoutMs = 2000) {
  std::string got;
  while (got.size() < want) {
    struct pollfd p {fd, POLLIN, 0};
    // The timeout applies to each wait, not to the whole call. On a timeout, an error or end of
    // file the bytes so far are returned, so a short result fails in the caller's comparison; a
    // read may also bring more than was wanted.
    if (poll(&p, 1, timeoutMs) <= 0) break;
    char buf[8192];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// Looks without waiting. poll also counts a hang-up as an event, so this is true for a closed
// connection as well and means data only while the door's end is open.
bool PeerHasData(int fd) {
  struct pollfd p {fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

void PeerWrite(int fd, const std::string& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Pulls once, so a test whose input may still be on its way waits with LineWaitInput first or
// calls this repeatedly.
std::string DrainLine(int com) {
  std::string got;
  LinePullInput(com);
  uint8_t b;
  while (LineTakeByte(com, b)) got.push_back(static_cast<char>(b));
  return got;
}

class LineEndpointTest : public ::testing::Test {
 protected:
  // Open lines and the TABRINEL_COMn variables belong to the process and would otherwise reach
  // into the next test. The lines are closed before the descriptors they were given.
  void TearDown() override {
    for (int com = 1; com <= kLineCount; ++com) {
      LineCloseForTesting(com);
      unsetenv(("TABRINEL_COM" + std::to_string(com)).c_str());
    }
    for (int fd : fds) close(fd);
  }
  // A socket pair; the door's end goes into TABRINEL_COMn as prefix + its number. Sockets
  // are pinned to code page 437 here: these tests are about the endpoint's own bytes, not
  // about telling the caller's terminal.
  int SocketLine(int com, const std::string& prefix) {
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    fds.push_back(sv[1]);
    doorEnd = sv[1];
    setenv(("TABRINEL_COM" + std::to_string(com)).c_str(), (prefix + std::to_string(sv[1]) + ",cp437").c_str(), 1);
    EXPECT_TRUE(LineOpen(com));
    // The peer's end is the caller's to close: some tests close it to hang up, others add it to
    // fds. The door's end is already there.
    return sv[0];
  }
  std::vector<int> fds;
  int doorEnd = -1;
};

TEST_F(LineEndpointTest, InheritedSocketIsEightBitCleanAndWrittenInFewWrites) {
  int peer = SocketLine(1, "fd:");
  fds.push_back(peer);
  std::string bytes = AllBytes();
  for (char c : bytes) LineWriteByte(1, static_cast<uint8_t>(c));
  EXPECT_FALSE(PeerHasData(peer));  // held until the door waits
  WaitPrepare();
  EXPECT_EQ(PeerRead(peer, bytes.size()), bytes);
  // Past the threshold the buffer goes out without waiting for a wait.
  std::string big(kLineFlushThreshold + 10, 'x');
  LineWrite(1, big.data(), big.size());
  // Only the presence of data is checked here, because the end of the block may still be held
  // until WaitPrepare.
  EXPECT_TRUE(PeerHasData(peer));
  WaitPrepare();
  EXPECT_EQ(PeerRead(peer, big.size()), big);

  PeerWrite(peer, bytes);
  std::string got;
  // A stream may deliver the bytes in pieces, so they are collected over at most 50 waits of 100
  // ms before the comparison.
  for (int i = 0; i < 50 && got.size() < bytes.size(); ++i) {
    LineWaitInput(1, 100, -1);
    got += DrainLine(1);
  }
  EXPECT_EQ(got, bytes);
}

TEST_F(LineEndpointTest, PeerClosingDropsCarrierAndWritesToItAreHarmless) {
  int peer = SocketLine(1, "fd:");
  EXPECT_TRUE(LineCarrier(1));
  close(peer);
  EXPECT_FALSE(LineCarrier(1));  // seen by looking, before anything is written

  // Found by writing: EPIPE must clear the carrier, never end the program.
  int peer2 = SocketLine(2, "fd:");
  close(peer2);
  std::string text = "after the hang-up";
  LineWrite(2, text.data(), text.size());
  LineFlush(2);
  // Output for a caller who has gone must be discarded; kept in the queue, it could never be
  // delivered.
  EXPECT_EQ(LineOutputQueued(2), 0u);
  EXPECT_FALSE(LineCarrier(2));
}

// Keys still queued keep neither a closed socket's nor a hung-up terminal's carrier up; a
// pipe's writer that closed has only finished, and what it wrote is read first.
TEST_F(LineEndpointTest, HangUpCountsWithKeysQueuedExceptAtAPipesEnd) {
  // Shutting just the peer's sending side must count as a hang-up too, though it could still
  // receive.
  for (int how : {SHUT_RDWR, SHUT_WR}) {
    int peer = SocketLine(1, "fd:");
    // The test takes none of these bytes from the line, so the hang-up has to be noticed with
    // input still waiting in front of it.
    PeerWrite(peer, std::string(100000, 'x'));
    EXPECT_TRUE(LineCarrier(1));
    shutdown(peer, how);
    EXPECT_FALSE(LineCarrier(1)) << how;
    close(peer);
    // Frees COM1 for the second pass, which opens it on a new socket pair.
    LineCloseForTesting(1);
  }

  int master, slave;
  char name[128];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  setenv("TABRINEL_COM3", name, 1);
  ASSERT_TRUE(LineOpen(3));
  close(slave);
  PeerWrite(master, std::string(1000, 'x'));
  EXPECT_TRUE(LineCarrier(3));
  close(master);
  EXPECT_FALSE(LineCarrier(3));

  int p[2];
  ASSERT_EQ(pipe(p), 0);
  fds.push_back(p[0]);
  setenv("TABRINEL_COM2", ("fd:" + std::to_string(p[0]) + ",cp437").c_str(), 1);
  ASSERT_TRUE(LineOpen(2));
  PeerWrite(p[1], "keys");
  close(p[1]);
  // The writer has closed, but "keys" is still unread, so the carrier stays up; it drops once
  // DrainLine has taken them.
  EXPECT_TRUE(LineCarrier(2));
  EXPECT_EQ(DrainLine(2), "keys");
  EXPECT_FALSE(LineCarrier(2));
}

TEST_F(LineEndpointTest, TelnetOffersOptionsEscapesOutputAndAnswersSplitCommands) {
  int peer = SocketLine(2, "telnet:");
  fds.push_back(peer);
  WaitPrepare();
  // These are two telnet offers, IAC WILL ECHO (FF FB 01) and IAC WILL SUPPRESS-GO-AHEAD (FF FB
  // 03), sent before any text.
  EXPECT_EQ(PeerRead(peer, 6), std::string("\xFF\xFB\x01\xFF\xFB\x03"));
  LineWriteByte(2, 0xFF);
  LineWriteByte(2, 'z');
  LineFlush(2);
  // A data byte of 0xFF is doubled, as a telnet peer would take a single one for the start of a
  // command.
  EXPECT_EQ(PeerRead(peer, 3), std::string("\xFF\xFFz"));
  // DO TERMINAL-TYPE arrives in two reads, with a key after it.
  PeerWrite(peer, std::string("a\xFF\xFD", 3));
  // The first piece ends after IAC DO with the option number missing. The decoder must keep that
  // half command across reads and deliver only the a.
  LineWaitInput(2, 1000, -1);
  EXPECT_EQ(DrainLine(2), "a");
  PeerWrite(peer, std::string("\x18" "b\r\n", 4));
  LineWaitInput(2, 1000, -1);
  // The 0x18 completes the command and is no key, and the CR LF of the telnet caller arrives as a
  // single CR.
  EXPECT_EQ(DrainLine(2), "b\r");
  // FF FC 18 is IAC WONT TERMINAL-TYPE, the refusal of the request above.
  EXPECT_EQ(PeerRead(peer, 3), std::string("\xFF\xFC\x18"));  // answered without waiting
}

TEST_F(LineEndpointTest, PseudoTerminalIsARawLineWithCarrierWhileTheOtherSideIsOpen) {
  int master, slave;
  char name[128];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  setenv("TABRINEL_COM2", name, 1);
  ASSERT_TRUE(LineOpen(2));
  struct termios t {};
  // The settings belong to the terminal and not to a descriptor, so the test's own slave shows
  // what LineOpen set.
  ASSERT_EQ(tcgetattr(slave, &t), 0);
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_FALSE(t.c_oflag & OPOST);
  EXPECT_TRUE(t.c_cflag & CLOCAL);
  EXPECT_FALSE(t.c_cflag & HUPCL);  // closing must not hang up the caller
  LineSetSpeed(2, 9600);
  ASSERT_EQ(tcgetattr(slave, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
  close(slave);

  std::string bytes = AllBytes();
  // With output processing left on, the 0x0A among these bytes would reach the master as CR LF and
  // the comparison would fail.
  LineWrite(2, bytes.data(), bytes.size());
  LineFlush(2);
  EXPECT_EQ(PeerRead(master, bytes.size()), bytes);
  PeerWrite(master, bytes);
  std::string got;
  for (int i = 0; i < 50 && got.size() < bytes.size(); ++i) {
    LineWaitInput(2, 100, -1);
    got += DrainLine(2);
  }
  EXPECT_EQ(got, bytes);
  EXPECT_TRUE(LineCarrier(2));
  close(master);
  EXPECT_FALSE(LineCarrier(2));
}

TEST_F(LineEndpointTest, UnusableEndpointsFailToOpen) {
  // In order: a descriptor number not expected to be open, no number, no digits, a negative
  // number, a missing device and a listening address without a port.
  for (const char* setting : {"fd:987", "fd:", "fd:x", "telnet:-1", "/nonexistent/tty", "listen:nohost"}) {
    setenv("TABRINEL_COM4", setting, 1);
    EXPECT_FALSE(LineOpen(4)) << setting;
    EXPECT_FALSE(LineIsOpen(4)) << setting;
    EXPECT_FALSE(LineCarrier(4)) << setting;
  }
}

TEST_F(LineEndpointTest, ListenAcceptsOneCallerAndSpeaksTelnet) {
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in addr {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in addr is 0, so the system picks a free one. getsockname reads it back, and the
  // probe is closed so that the line can listen there.
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len);
  close(probe);
  int port = ntohs(addr.sin_port);
  setenv("TABRINEL_COM3", ("listen:127.0.0.1:" + std::to_string(port) + ",cp437").c_str(), 1);
  int client = -1;
  // The caller must connect while LineOpen is under way, hence the thread. Its first attempts may
  // come before the listener exists, so it tries up to 100 times, 20 ms apart.
  std::thread caller([&] {
    for (int attempt = 0; attempt < 100 && client < 0; ++attempt) {
      int s = socket(AF_INET, SOCK_STREAM, 0);
      if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        client = s;
      } else {
        close(s);
        usleep(20000);
      }
    }
  });
  EXPECT_TRUE(LineOpen(3));
  // The thread writes client, so it must have ended before the value is read here.
  caller.join();
  ASSERT_GE(client, 0);
  fds.push_back(client);
  LineFlush(3);
  EXPECT_EQ(PeerRead(client, 6), std::string("\xFF\xFB\x01\xFF\xFB\x03"));
  EXPECT_TRUE(LineCarrier(3));
  // Only the caller's sending side is closed; end of file on input is enough to drop the carrier.
  shutdown(client, SHUT_WR);
  EXPECT_EQ(DrainLine(3), "");
  EXPECT_FALSE(LineCarrier(3));
}

// Standard I/O runs in a child, where descriptors 0 and 1 can be handed over.
int RunStdioChild(int stdinFd, int stdoutFd, void (*body)()) {
  pid_t pid = fork();
  if (pid == 0) {
    dup2(stdinFd, 0);
    dup2(stdoutFd, 1);
    setenv("TABRINEL_COM1", "stdio,cp437", 1);
    body();
    // Reached when body returns without a verdict of its own; 100 differs from the codes the
    // bodies use. _exit also keeps the child from running the exit handlers it inherited from the
    // test program.
    _exit(100);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal gives -1, which matches no expected code.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(LineEndpointTest, StdioEndOfFileAndHangUpSignalMeanTheCallerHasGone) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  // Both the key and the end of file are in place before the child starts, so it must read the key
  // first and find the hang-up behind it.
  PeerWrite(sv[0], "key");
  shutdown(sv[0], SHUT_WR);
  int code = RunStdioChild(sv[1], sv[1], [] {
    if (!LineOpen(1)) _exit(1);
    LineWrite(1, "out", 3);
    LineFlush(1);
    std::string got;
    for (int i = 0; i < 20 && got.size() < 3; ++i) {
      LineWaitInput(1, 100, -1);
      LinePullInput(1);
      uint8_t b;
      while (LineTakeByte(1, b)) got.push_back(static_cast<char>(b));
    }
    if (got != "key") _exit(2);
    if (LineCarrier(1)) _exit(3);  // end of file after the keys
    _exit(0);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(PeerRead(sv[0], 3), "out");
  close(sv[0]);
  close(sv[1]);

  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  code = RunStdioChild(sv[1], sv[1], [] {
    // Without the handlers SIGHUP would end the child by its default action. With them, the
    // carrier must drop although the peer's socket is still open.
    ExitChainInstallSignalHandlers();
    if (!LineOpen(1) || !LineCarrier(1)) _exit(1);
    raise(SIGHUP);
    _exit(LineCarrier(1) ? 2 : 0);
  });
  EXPECT_EQ(code, 0);
  close(sv[0]);
  close(sv[1]);
}

TEST_F(LineEndpointTest, StdioTerminalIsRawDuringTheSessionAndRestoredAtExit) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  int code = RunStdioChild(slave, slave, [] {
    if (!LineOpen(1)) _exit(1);
    struct termios t {};
    tcgetattr(0, &t);
    if (t.c_lflag & ICANON) _exit(2);
    // ProgramExit and not _exit, because restoring the terminal is part of the orderly end being
    // tested.
    ProgramExit(0);
  });
  EXPECT_EQ(code, 0);
  struct termios t {};
  ASSERT_EQ(tcgetattr(slave, &t), 0);
  // openpty was given no settings, so the new terminal began with both flags on. The child saw
  // ICANON off, so finding it on again shows that the mode was put back.
  EXPECT_TRUE(t.c_lflag & ICANON);
  EXPECT_TRUE(t.c_lflag & ECHO);
  close(master);
  close(slave);
}

}  // namespace
