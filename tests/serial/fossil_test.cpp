// The FOSSIL path: the exact interrupt 14h calls the front end makes, and the service
// answering them over an in-memory line.
#include <unistd.h>

#include <vector>

#include "serial/serial_drivers.h"
#include "platform/os/os.h"
#include "tests/serial/line_fixture.h"

namespace {

std::vector<CpuRegs> calls;
void Record(const CpuRegs& in) { calls.push_back(in); }

class FossilPathTest : public SerialLineTest {
 protected:
  void SetUp() override {
    SerialLineTest::SetUp();
    calls.clear();
    FossilServiceObserve(Record);
    SerialSelectFossil();
  }
  void OpenCom1() {
    LineUseMemoryForTesting(1);
    ASSERT_TRUE(SerialOpen(1));
    calls.clear();
  }
};

TEST_F(FossilPathTest, LineSettingByteForEachRate) {
  OpenCom1();
  struct Case {
    uint16_t rate;
    uint8_t setting;
    uint32_t lineSpeed;  // what the service makes of it
  };
  const Case cases[] = {{300, 0x43, 300},     {1200, 0x83, 1200},   {2400, 0xA3, 2400},
                        {4800, 0xC3, 4800},   {9600, 0xE3, 9600},   {19200, 0x03, 19200},
                        {38400, 0x03, 19200}, {57600, 0x03, 19200}, {0, 0x03, 19200},
                        {110, 0x03, 19200}};
  for (const Case& c : cases) {
    calls.clear();
    SerialSetBaud(c.rate);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].ax, RegPair(0x00, c.setting)) << "rate " << c.rate;
    EXPECT_EQ(calls[0].dx, 0);
    EXPECT_EQ(LineSpeed(1), c.lineSpeed) << "rate " << c.rate;
  }
}

TEST_F(FossilPathTest, OpenDeactivatesThePortUsedBeforeThenInitialises) {
  LineUseMemoryForTesting(1);
  LineUseMemoryForTesting(2);
  EXPECT_TRUE(SerialOpen(2));
  EXPECT_TRUE(SerialOpen(1));
  ASSERT_EQ(calls.size(), 4u);
  // The first deactivation is of FOSSIL port 0; the break-flag address is zero.
  EXPECT_EQ(RegHigh(calls[0].ax), 0x05);
  EXPECT_EQ(calls[0].dx, 0);
  EXPECT_EQ(RegHigh(calls[1].ax), 0x04);
  EXPECT_EQ(calls[1].dx, 1);
  EXPECT_EQ(calls[1].bx, 0);
  EXPECT_EQ(RegHigh(calls[2].ax), 0x05);
  EXPECT_EQ(calls[2].dx, 1);
  EXPECT_EQ(RegHigh(calls[3].ax), 0x04);
  EXPECT_EQ(calls[3].dx, 0);
  EXPECT_FALSE(FossilPortActive(1));
  EXPECT_TRUE(FossilPortActive(0));
}

TEST_F(FossilPathTest, SignatureOnlyWhenTheEndpointOpens) {
  LineUseMemoryForTesting(1);
  CpuRegs regs{RegPair(0x04, 0), 0, 0, 0, 0};
  Int14(regs);
  EXPECT_EQ(regs.ax, kFossilSignature);
  EXPECT_EQ(regs.bx, RegPair(kFossilRevision, kFossilHighestFunction));

  setenv("TABRINEL_COM3", "/nonexistent/fossil-line", 1);
  bool opened = SerialOpen(3);
  unsetenv("TABRINEL_COM3");
  EXPECT_FALSE(opened);
  EXPECT_FALSE(FossilPortActive(2));
  EXPECT_TRUE(ConsoleShows("COM3: cannot open /nonexistent/fossil-line: No such file or directory"));
  CpuRegs again{RegPair(0x04, 0), 0, 0, 2, 0};
  Int14(again);
  EXPECT_NE(again.ax, kFossilSignature);
  // The other operations still make their calls, and harm nothing.
  calls.clear();
  EXPECT_FALSE(SerialCarrier());
  EXPECT_EQ(SerialReceive(), 0);
  EXPECT_FALSE(calls.empty());
}

TEST_F(FossilPathTest, EveryByteValueBothWays) {
  OpenCom1();
  std::string bytes = AllBytes();
  for (char c : bytes) SerialSend(static_cast<uint8_t>(c));
  SerialFlushOutput();
  EXPECT_EQ(LineMemoryTakeSent(1), bytes);
  LineMemoryCallerSends(1, bytes);
  EXPECT_EQ(ReceiveAll(), bytes);
  EXPECT_EQ(SerialReceive(), 0);
}

TEST_F(FossilPathTest, OperationsUseTheirFunctionNumbers) {
  OpenCom1();
  struct Case {
    const char* name;
    void (*run)();
    std::vector<uint8_t> functions;
  };
  const Case cases[] = {
      {"send", [] { SerialSend('x'); }, {0x01}},
      {"send block", [] { SerialSendBlock(reinterpret_cast<const uint8_t*>("xyz"), 3); }, {0x19}},
      {"ready", [] { SerialCharReady(); }, {0x03}},
      {"receive nothing", [] { SerialReceive(); }, {0x03}},
      {"carrier", [] { SerialCarrier(); }, {0x03}},
      {"flush", [] { SerialFlushOutput(); }, {0x08}},
      {"purge", [] { SerialPurgeOutput(); }, {0x09}},
      {"close", [] { SerialClose(); }, {0x05}},
  };
  for (const Case& c : cases) {
    calls.clear();
    c.run();
    std::vector<uint8_t> functions;
    for (const CpuRegs& r : calls) functions.push_back(RegHigh(r.ax));
    EXPECT_EQ(functions, c.functions) << c.name;
  }
  LineMemoryCallerSends(1, "k");
  SerialOpen(1);
  calls.clear();
  EXPECT_EQ(SerialReceive(), 'k');
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(RegHigh(calls[0].ax), 0x03);
  EXPECT_EQ(RegHigh(calls[1].ax), 0x02);
}

TEST_F(FossilPathTest, PurgeDropsUnsentOutputAndFlushSendsIt) {
  OpenCom1();
  for (char c : std::string("gone")) SerialSend(static_cast<uint8_t>(c));
  SerialPurgeOutput();
  for (char c : std::string("kept")) SerialSend(static_cast<uint8_t>(c));
  SerialFlushOutput();
  EXPECT_EQ(LineMemoryTakeSent(1), "kept");
}

// A block goes as function 19h calls of at most FFFFh bytes (CX), and asks the kernel nothing:
// what the caller sent is looked at by the status calls, not by the sending.
TEST_F(FossilPathTest, SendBlockSplitsAtCxAndAsksTheKernelNothing) {
  OpenCom1();
  std::string bytes;
  while (bytes.size() < 70000) bytes += AllBytes();
  uint64_t asksBefore = FossilKernelAsksForTesting();
  SerialSendBlock(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  EXPECT_EQ(FossilKernelAsksForTesting(), asksBefore);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].ax, RegPair(0x19, 0));
  EXPECT_EQ(calls[0].cx, 0xFFFF);
  EXPECT_EQ(calls[1].cx, bytes.size() - 0xFFFF);
  SerialFlushOutput();
  EXPECT_EQ(LineMemoryTakeSent(1), bytes);
}

// Function 01h answers each byte with the status; the kernel is asked for it at most once a
// millisecond, not once a byte.
TEST_F(FossilPathTest, SendingAsksTheKernelAtMostOnceAMillisecond) {
  OpenCom1();
  uint64_t asksBefore = FossilKernelAsksForTesting();
  uint64_t start = ClockMillis();
  const std::string bytes(20000, 'x');
  for (char c : bytes) SerialSend(static_cast<uint8_t>(c));
  uint64_t took = ClockMillis() - start;
  EXPECT_LE(FossilKernelAsksForTesting() - asksBefore, took + 1);
  SerialFlushOutput();
  EXPECT_EQ(LineMemoryTakeSent(1), bytes);
}

// The status of a sent byte may lag the kernel by a millisecond and a few bytes, no more: a
// key that came in during a long send shows in it without any wait in between.
TEST_F(FossilPathTest, SendStatusShowsAKeyThatCameDuringALongSendWithinAMillisecondAndAFewBytes) {
  OpenCom1();
  auto sendStatus = [] {
    CpuRegs regs{};
    regs.ax = RegPair(0x01, 'x');
    Int14(regs);
    return RegHigh(regs.ax);
  };
  EXPECT_EQ(sendStatus() & 0x01, 0);
  LineMemoryCallerSends(1, "k");
  usleep(3000);  // the kernel's sleep: no wait of the door ends
  int sent = 1;
  while ((sendStatus() & 0x01) == 0 && sent < 1000) ++sent;
  EXPECT_LE(sent, 32);
  EXPECT_EQ(SerialReceive(), 'k');
}

TEST_F(FossilPathTest, HangUpDropsCarrierAtOnce) {
  OpenCom1();
  EXPECT_TRUE(SerialCarrier());
  LineMemoryHangUp(1);
  EXPECT_FALSE(SerialCarrier());
  EXPECT_FALSE(SerialCharReady());
}

// With the direct driver in charge the interrupt 14h calls are the BIOS's, on the UART.
TEST_F(FossilPathTest, WithoutInitialisationInt14IsTheBiosOnTheUart) {
  LineUseMemoryForTesting(1);
  SerialSelectDirect();
  ASSERT_TRUE(SerialOpen(1));
  SerialSetBaud(9600);
  CpuRegs init{RegPair(0x00, 0xA3), 0, 0, 0, 0};  // 2400 8N1 in the BIOS's coding
  Int14(init);
  EXPECT_EQ(UartDivisorLatch(1), 48);
  CpuRegs status{RegPair(0x03, 0), 0, 0, 0, 0};
  Int14(status);
  EXPECT_TRUE(RegLow(status.ax) & 0x80);  // DCD from the modem status register
  // The driver still receives: the BIOS call left the interrupt enable alone.
  CallerSends(1, "ab");
  EXPECT_EQ(ReceiveAll(), "ab");
}

}  // namespace
