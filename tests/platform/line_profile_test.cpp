// The caller's terminal profile: code page 437 to UTF-8 and back, UTF-8 cut anywhere, the
// probe's answer taken out of the caller's keys, detection's verdict, and all of it at work
// on an in-memory line.
#include <gtest/gtest.h>
#include <iconv.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "platform/os/os.h"

#include "platform/line/line.h"

namespace {

// The reference for the upper half: the C library's converter, not the table under test.
std::string ReferenceUtf8(uint8_t byte) {
  iconv_t cd = iconv_open("UTF-8", "IBM437");
  EXPECT_NE(cd, iconv_t(-1));
  char in = static_cast<char>(byte);
  char out[8];
  char* inPtr = &in;
  char* outPtr = out;
  size_t inLeft = 1, outLeft = sizeof out;
  std::string result;
  if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != size_t(-1)) result.assign(out, outPtr);
  iconv_close(cd);
  return result;
}

std::string Encode(LineCharset charset, const std::string& in) {
  std::string out;
  LineProfileEncode(charset, reinterpret_cast<const uint8_t*>(in.data()), in.size(), out);
  return out;
}

std::string Decode(LineUtf8Decoder& decoder, const std::string& in) {
  std::string out;
  LineUtf8DecodeToCp437(decoder, reinterpret_cast<const uint8_t*>(in.data()), in.size(), out);
  return out;
}

TEST(LineProfileCharset, EveryByteGoesOutAsUtf8AndComesBack) {
  for (int b = 0; b < 256; ++b) {
    std::string byte(1, static_cast<char>(b));
    EXPECT_EQ(Encode(LineCharset::Cp437, byte), byte) << b;
    std::string utf8 = Encode(LineCharset::Utf8, byte);
    if (b == 0x0C) {
      EXPECT_EQ(utf8, "\x1b[H\x1b[2J");
      continue;
    }
    if (b < 0x7F) {
      EXPECT_EQ(utf8, byte) << b;  // controls stay controls, ASCII stays ASCII
    } else if (b == 0x7F) {
      EXPECT_EQ(utf8, "\xE2\x8C\x82");  // the PC's house glyph
    } else {
      EXPECT_EQ(utf8, ReferenceUtf8(static_cast<uint8_t>(b))) << b;
    }
    LineUtf8Decoder decoder;
    std::string back = Decode(decoder, utf8);
    // A control-range glyph would come back as a control key; typed, it is a "?".
    EXPECT_EQ(back, b == 0x7F ? std::string("?") : byte) << b;
  }
  // A run with escape sequences around code page 437 text.
  EXPECT_EQ(Encode(LineCharset::Utf8, "\x1b[1;33m\xC9\xCD\xBB ok\r\n"),
            "\x1b[1;33m\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 ok\r\n");
}

TEST(LineProfileCharset, TypedUtf8CutAtEveryByteGivesTheSameCodePage437) {
  // é ü ñ, a box corner, ASCII, the euro sign and an emoji (neither has a code page 437 form).
  const std::string typed = "\xC3\xA9\xC3\xBC\xC3\xB1\xE2\x95\x94" "a\xE2\x82\xAC\xF0\x9F\x98\x80" "z";
  const std::string expected = "\x82\x81\xA4\xC9" "a??z";
  for (size_t cut = 0; cut <= typed.size(); ++cut) {
    LineUtf8Decoder decoder;
    std::string got = Decode(decoder, typed.substr(0, cut));
    got += Decode(decoder, typed.substr(cut));
    EXPECT_EQ(got, expected) << "cut at " << cut;
  }
  LineUtf8Decoder decoder;
  std::string got;
  for (char c : typed) got += Decode(decoder, std::string(1, c));
  EXPECT_EQ(got, expected) << "byte by byte";
}

TEST(LineProfileCharset, MalformedUtf8IsDropped) {
  struct Case {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"stray continuation", "a\x80" "b", "ab"},
      {"lead cut off by ASCII", "a\xC3" "b", "ab"},
      {"lead cut off by another lead", "\xC3\xC3\xA9", "\x82"},
      {"overlong slash", "\xC0\xAF", ""},
      {"overlong three bytes", "\xE0\x80\xAF", ""},
      {"surrogate", "\xED\xA0\x80", ""},
      {"past U+10FFFF", "\xF4\x90\x80\x80", ""},
      {"never a lead", "\xF8\xFF\xFEx", "x"},
      {"three-byte cut short", "\xE2\x95x", "x"},
  };
  for (const Case& c : cases) {
    LineUtf8Decoder decoder;
    EXPECT_EQ(Decode(decoder, c.in), c.out) << c.name;
    EXPECT_EQ(Decode(decoder, "k"), "k") << c.name << ": the decoder is ready for the next key";
  }
}

TEST(LineProfileCharset, SettingWords) {
  LineCharset charset;
  ASSERT_TRUE(LineCharsetFromWord("UTF8", charset));
  EXPECT_EQ(charset, LineCharset::Utf8);
  ASSERT_TRUE(LineCharsetFromWord("Cp437", charset));
  EXPECT_EQ(charset, LineCharset::Cp437);
  ASSERT_TRUE(LineCharsetFromWord("auto", charset));
  EXPECT_EQ(charset, LineCharset::Auto);
  EXPECT_FALSE(LineCharsetFromWord("utf-8", charset));
  EXPECT_FALSE(LineCharsetFromWord("", charset));
}

struct Fed {
  std::string passed;
  int taken = 0;
};

Fed FeedInPieces(LineProbeReader& reader, const std::string& in, const std::vector<size_t>& cuts) {
  Fed fed;
  size_t from = 0;
  std::vector<size_t> ends = cuts;
  ends.push_back(in.size());
  for (size_t to : ends) {
    if (LineProbeReaderFeed(reader, reinterpret_cast<const uint8_t*>(in.data()) + from, to - from, fed.passed))
      ++fed.taken;
    from = to;
  }
  return fed;
}

TEST(LineProbeReader, AnswersCutAnywhereNoneAndGarbage) {
  struct Case {
    const char* name;
    std::string in;
    std::string passed;
    uint32_t column;  // 0: no answer taken
  } cases[] = {
      {"answer between keys", "x\x1b[12;2Ry", "xy", 2},
      {"byte-per-character terminal", "\x1b[1;3R", "", 3},
      {"no answer", "abc\r", "abc\r", 0},
      {"a cursor key is not an answer", "\x1b[A\x1b[1;5", "\x1b[A\x1b[1;5", 0},
      {"no row", "\x1b[;2R", "\x1b[;2R", 0},
      {"no column", "\x1b[5R", "\x1b[5R", 0},
      {"broken off, then the answer", "\x1b[3;x\x1b[3;2R", "\x1b[3;x", 2},
      {"escape pressed before the answer", "\x1b\x1b[3;4R", "\x1b", 4},
      {"too many digits", "\x1b[123456789;2R", "\x1b[123456789;2R", 0},
      {"only the first answer is taken", "\x1b[1;2R\x1b[1;3R", "\x1b[1;3R", 2},
  };
  for (const Case& c : cases) {
    for (size_t cut = 0; cut <= c.in.size(); ++cut) {
      LineProbeReader reader;
      reader.armed = true;
      Fed fed = FeedInPieces(reader, c.in, {cut});
      LineProbeReaderRelease(reader, fed.passed);  // what an answer that never came held
      EXPECT_EQ(fed.passed, c.passed) << c.name << " cut at " << cut;
      EXPECT_EQ(reader.answerColumn, c.column) << c.name << " cut at " << cut;
      EXPECT_EQ(fed.taken, c.column ? 1 : 0) << c.name << " cut at " << cut;
      EXPECT_EQ(reader.armed, c.column == 0) << c.name << " cut at " << cut;
    }
  }
  LineProbeReader unarmed;
  Fed fed = FeedInPieces(unarmed, "\x1b[1;2R", {});
  EXPECT_EQ(fed.passed, "\x1b[1;2R");  // no probe out: a key like any other
}

TEST(LineDetect, VerdictFromWhatWasHeard) {
  struct Case {
    const char* name;
    LineDetectFacts facts;
    bool timeUp;
    LineCharset verdict;
  };
  auto facts = [](bool sent, bool answered, uint32_t column) {
    LineDetectFacts f;
    f.probeSent = sent;
    f.probeAnswered = answered;
    f.column = column;
    return f;
  };
  LineDetectFacts utf8Agreed = facts(true, true, 3);
  utf8Agreed.agreed = TelnetCharset::Utf8;
  LineDetectFacts cp437Agreed = facts(true, true, 2);
  cp437Agreed.agreed = TelnetCharset::Cp437;
  LineDetectFacts requested = facts(true, true, 2);
  requested.charsetRequested = true;
  LineDetectFacts refused = facts(true, true, 2);
  refused.agreed = TelnetCharset::Refused;
  LineDetectFacts offeredOnly = facts(false, false, 0);
  offeredOnly.charsetOffered = true;
  LineDetectFacts offeredAnswered = facts(true, true, 2);
  offeredAnswered.charsetOffered = true;
  LineDetectFacts syncterm = facts(true, false, 0);
  syncterm.terminalType = "syncterm";
  LineDetectFacts xterm = facts(true, false, 0);
  xterm.terminalType = "XTERM";
  const Case cases[] = {
      {"one column moved", facts(true, true, 2), false, LineCharset::Utf8},
      {"two columns moved", facts(true, true, 3), false, LineCharset::Cp437},
      {"cursor did not move", facts(true, true, 1), false, LineCharset::Cp437},
      {"probe out, no answer yet", facts(true, false, 0), false, LineCharset::Auto},
      {"probe never answered", facts(true, false, 0), true, LineCharset::Cp437},
      {"nothing asked", facts(false, false, 0), false, LineCharset::Cp437},
      {"CHARSET agreement beats the cursor", utf8Agreed, false, LineCharset::Utf8},
      {"CHARSET code page 437 beats the cursor", cp437Agreed, false, LineCharset::Cp437},
      {"request out: wait for it", requested, false, LineCharset::Auto},
      {"request never answered: the cursor", requested, true, LineCharset::Utf8},
      {"refused: the cursor", refused, false, LineCharset::Utf8},
      {"only the offer out: wait", offeredOnly, false, LineCharset::Auto},
      {"offer unanswered but cursor answered", offeredAnswered, false, LineCharset::Utf8},
      {"a BBS terminal's name", syncterm, false, LineCharset::Cp437},
      {"another terminal's name waits for the cursor", xterm, false, LineCharset::Auto},
  };
  for (const Case& c : cases) EXPECT_EQ(LineDetectDecide(c.facts, c.timeUp), c.verdict) << c.name;
}

class LineProfileMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override { LineUseMemoryForTesting(1); }
  void TearDown() override { LineCloseForTesting(1); }
  // What the caller's bytes became, once `want` bytes are there (one pass at least).
  std::string Received(size_t want) {
    std::string got;
    int passes = 0;
    do {
      LineWaitInput(1, 50, -1);
      LinePullInput(1);
      uint8_t b;
      while (LineTakeByte(1, b)) got.push_back(static_cast<char>(b));
    } while (got.size() < want && ++passes < 40);
    return got;
  }
};

TEST_F(LineProfileMemoryTest, Utf8CallerGetsUtf8AndTypesCodePage437) {
  LineSetCharsetForTesting(1, LineCharset::Utf8);
  std::string screen = "\x0c\xDB\xB2 \xFF";
  LineWrite(1, screen.data(), screen.size());
  EXPECT_EQ(LineMemoryTakeSent(1), "\x1b[H\x1b[2J\xE2\x96\x88\xE2\x96\x93 \xC2\xA0");
  LineMemoryCallerSends(1, "\xC3");  // é in two reads
  EXPECT_EQ(Received(0), "");
  LineMemoryCallerSends(1, "\xA9\xC3\xBC");
  EXPECT_EQ(Received(2), "\x82\x81");

  LineSetCharsetForTesting(1, LineCharset::Cp437);
  LineWrite(1, screen.data(), screen.size());
  EXPECT_EQ(LineMemoryTakeSent(1), screen);
  LineMemoryCallerSends(1, "\x82");
  EXPECT_EQ(Received(1), "\x82");
}

// Detection over a real socket, the caller's terminal played by a thread.
class LineDetectSocketTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (caller.joinable()) caller.join();
    LineCloseForTesting(2);
    unsetenv("TABRINEL_COM2");
    for (int fd : fds) close(fd);
  }
  // Opens COM2 on a socket pair with the setting's suffix; returns the caller's end.
  int Open(const std::string& suffix, void (*terminal)(int fd), bool tcp = false) {
    int sv[2];
    if (tcp)
      TcpPair(sv);
    else
      EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    fds = {sv[0], sv[1]};
    setenv("TABRINEL_COM2", ("fd:" + std::to_string(sv[1]) + suffix).c_str(), 1);
    if (terminal) caller = std::thread(terminal, sv[0]);
    uint64_t start = ClockMillis();
    EXPECT_TRUE(LineOpen(2));
    openMs = ClockMillis() - start;
    return sv[0];
  }
  // A connection over loopback TCP, as a board on the same machine hands a caller over.
  static void TcpPair(int sv[2]) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    sv[0] = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(sv[0], reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    sv[1] = accept(listener, nullptr, nullptr);
    close(listener);
  }
  static std::string ReadFor(int fd, int ms) {
    std::string got;
    char buf[256];
    struct pollfd p {fd, POLLIN, 0};
    while (poll(&p, 1, ms) > 0) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  std::string Keys() {
    std::string got;
    LinePullInput(2);
    uint8_t b;
    while (LineTakeByte(2, b)) got.push_back(static_cast<char>(b));
    return got;
  }
  std::thread caller;
  std::vector<int> fds;
  uint64_t openMs = 0;
};

// A UTF-8 terminal: types a key and é while the probe is out, its answer cut in two.
void Utf8Terminal(int fd) {
  struct pollfd p {fd, POLLIN, 0};
  poll(&p, 1, 2000);
  char buf[64];
  ssize_t n = read(fd, buf, sizeof buf);
  if (n != 7 || std::string(buf, 7) != "\r\xC3\xA9\x1b[6n") return;
  std::string first = "k\xC3\x1b[3", second = ";2R\xA9";
  (void)!write(fd, first.data(), first.size());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  (void)!write(fd, second.data(), second.size());
}

TEST_F(LineDetectSocketTest, Utf8TerminalIsFoundAndItsAnswerNeverBecomesKeys) {
  int peer = Open(",auto", Utf8Terminal);
  EXPECT_EQ(LineCallerCharset(2), LineCharset::Utf8);
  EXPECT_LT(openMs, 900u);  // the answer ended the wait
  caller.join();
  LineFlush(2);
  EXPECT_EQ(ReadFor(peer, 100), "\r      \r");  // the probe erased, nothing else
  // The é cut by the answer is still one é; the answer itself is gone.
  EXPECT_EQ(Keys(), "k\x82");
}

TEST_F(LineDetectSocketTest, SilentTerminalCostsTheBoundAndGetsCodePage437) {
  int peer = Open("", nullptr);  // a socket is detected without being asked
  EXPECT_EQ(LineCallerCharset(2), LineCharset::Cp437);
  EXPECT_GE(openMs, static_cast<uint64_t>(kLineDetectMs));
  EXPECT_LT(openMs, static_cast<uint64_t>(kLineDetectMs) + 300);
  LineFlush(2);
  EXPECT_EQ(ReadFor(peer, 100), "\r\xC3\xA9\x1b[6n\r      \r");
  // An answer that comes late, in one piece, is still no key.
  (void)!write(peer, "\x1b[9;3Rq", 7);
  LineWaitInput(2, 500, -1);
  EXPECT_EQ(Keys(), "q");
}

// A caller who floods the line from the first moment and never answers: detection still ends
// at the bound, and holds for the door no more than the receive buffer takes (it once held all
// of it: hundreds of megabytes a second over loopback).
std::atomic<bool> floodOn{false};
std::atomic<size_t> flooded{0};
void FloodingTerminal(int fd) {
  const std::string keys(65536, 'x');
  while (floodOn) {
    struct pollfd p {fd, POLLOUT, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    ssize_t n = send(fd, keys.data(), keys.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) flooded += static_cast<size_t>(n);
    if (n < 0 && errno != EAGAIN) break;
  }
}

#ifdef __SANITIZE_ADDRESS__
constexpr bool kFreedMemoryStaysResident = true;  // the sanitizer's quarantine keeps it
#else
constexpr bool kFreedMemoryStaysResident = false;
#endif

// The process's peak resident memory in kB since the last reset.
long PeakResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string word;
  long kb = -1;
  while (status >> word)
    if (word == "VmHWM:") status >> kb;
  return kb;
}

TEST_F(LineDetectSocketTest, FloodingTerminalCostsOnlyTheBound) {
  std::ofstream("/proc/self/clear_refs") << "5";  // restart the peak from here
  long peakBefore = PeakResidentKb();
  floodOn = true;
  flooded = 0;
  Open(",auto", FloodingTerminal, true);
  floodOn = false;
  EXPECT_EQ(LineCallerCharset(2), LineCharset::Cp437);
  EXPECT_LT(openMs, static_cast<uint64_t>(kLineDetectMs) + 300);
  EXPECT_EQ(LineInputQueued(2), kLineReceiveCapacity);
  if (!kFreedMemoryStaysResident) {
    EXPECT_LT(PeakResidentKb() - peakBefore, 16 * 1024) << flooded.load() << " bytes sent";
  }
}

TEST_F(LineDetectSocketTest, PinnedProfileSendsNoProbeAndCostsNothing) {
  int peer = Open(",utf8", nullptr);
  EXPECT_EQ(LineCallerCharset(2), LineCharset::Utf8);
  EXPECT_LT(openMs, 100u);
  LineWrite(2, "\xB0", 1);
  LineFlush(2);
  EXPECT_EQ(ReadFor(peer, 100), "\xE2\x96\x91");
}

}  // namespace
