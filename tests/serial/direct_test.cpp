// The direct 8250 driver against the emulated UART and 8259.
#include "serial/serial_drivers.h"
#include "tests/serial/line_fixture.h"

namespace {

constexpr uint16_t kCom1 = 0x3F8;
constexpr uint8_t kVectorIrq4 = 0x0C;
int strayCalls = 0;
void StrayHandler() {
  ++strayCalls;
  PortOut(kPicCommandPort, kPicEndOfInterrupt);
}

class DirectDriverTest : public SerialLineTest {
 protected:
  void OpenCom1() {
    LineUseMemoryForTesting(1);
    SerialSelectDirect();
    ASSERT_TRUE(SerialOpen(1));
    SerialSetBaud(2400);
  }
};

TEST_F(DirectDriverTest, SendsEveryByteValueUnchanged) {
  OpenCom1();
  std::string bytes = AllBytes() + AllBytes();
  for (char c : bytes) SerialSend(static_cast<uint8_t>(c));
  SerialFlushOutput();
  EXPECT_EQ(LineMemoryTakeSent(1), bytes);
}

// Runs longer than the transmit ring, and runs mixed with single bytes.
TEST_F(DirectDriverTest, SendBlockGivesTheSameBytesAsSendingEachInTurn) {
  OpenCom1();
  std::string bytes;
  for (int i = 0; i < 12; ++i) bytes += AllBytes();
  SerialSendBlock(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  SerialSend('|');
  SerialSendBlock(reinterpret_cast<const uint8_t*>("ab"), 2);
  SerialSendBlock(nullptr, 0);
  SerialFlushOutput();
  EXPECT_EQ(LineMemoryTakeSent(1), bytes + "|ab");
}

TEST_F(DirectDriverTest, ReceivesEveryByteValueInOrder) {
  OpenCom1();
  EXPECT_FALSE(SerialCharReady());
  EXPECT_EQ(SerialReceive(), 0);
  std::string bytes = AllBytes();
  CallerSends(1, bytes);
  EXPECT_EQ(ReceiveAll(), bytes);
  EXPECT_EQ(SerialReceive(), 0);  // empty again, and nothing changed by asking
  EXPECT_FALSE(SerialCharReady());
}

TEST_F(DirectDriverTest, FullReceiveRingDropsThe2049thAndTakesNewBytesAfterOneReceive) {
  OpenCom1();
  std::string first;
  for (int i = 0; i < kDirectReceiveSize; ++i) first.push_back(static_cast<char>('a' + i % 26));
  CallerSends(1, first + "#");
  EXPECT_TRUE(DirectReceiveOverflowed(1));
  EXPECT_EQ(SerialReceive(), 'a');
  EXPECT_FALSE(DirectReceiveOverflowed(1));
  CallerSends(1, "Z");
  std::string rest = ReceiveAll();
  EXPECT_EQ(rest, first.substr(1) + "Z");  // the '#' is gone, the 'Z' was stored
}

TEST_F(DirectDriverTest, FloodWhileBusyKeepsTheFirst2048AndNeverStalls) {
  OpenCom1();
  std::string flood;
  for (int i = 0; i < 100000; ++i) flood.push_back(static_cast<char>(i * 7));
  CallerSends(1, flood);  // returns only once every byte reached the UART
  EXPECT_EQ(ReceiveAll(), flood.substr(0, kDirectReceiveSize));
  // The line still works afterwards, both ways.
  CallerSends(1, "ok");
  EXPECT_EQ(ReceiveAll(), "ok");
  SerialSend('!');
  SerialFlushOutput();
  EXPECT_EQ(LineMemoryTakeSent(1), "!");
}

TEST_F(DirectDriverTest, BaudRateProgramsTheDivisorLatchAnd8N1WithModemLines) {
  OpenCom1();
  struct Case {
    uint16_t rate;
    uint16_t divisor;
  };
  const Case cases[] = {{0, 2304},  {50, 2304}, {110, 1047}, {300, 384},  {2400, 48},
                        {9600, 12}, {19200, 6}, {38400, 3},  {46080, 3},  {57600, 2},  {65535, 2}};
  for (const Case& c : cases) {
    SerialSetBaud(c.rate);
    EXPECT_EQ(UartDivisorLatch(1), c.divisor) << "rate " << c.rate;
    EXPECT_EQ(LineSpeed(1), 115200u / c.divisor) << "rate " << c.rate;
  }
  EXPECT_EQ(PortIn(kCom1 + 3), 0x03);  // 8 data bits, no parity, 1 stop bit, DLAB clear
  EXPECT_EQ(PortIn(kCom1 + 4), 0x0B);  // DTR, RTS, OUT2
}

TEST_F(DirectDriverTest, PortsOutsideOneToFourAreRefused) {
  SerialSelectDirect();
  for (uint8_t port : {0, 5, 255}) {
    EXPECT_FALSE(SerialOpen(port)) << int(port);
    EXPECT_FALSE(SerialCarrier());
    EXPECT_EQ(SerialReceive(), 0);
    SerialSend('x');  // does nothing, and does not wait
  }
}

TEST_F(DirectDriverTest, AnEndpointThatCannotBeOpenedFailsTheOpenAndSaysWhy) {
  setenv("TABRINEL_COM2", "/nonexistent/serial-line", 1);
  SerialSelectDirect();
  bool opened = SerialOpen(2);
  unsetenv("TABRINEL_COM2");
  EXPECT_FALSE(opened);
  EXPECT_FALSE(DirectIsOpen(2));
  EXPECT_TRUE(ConsoleShows("COM2: cannot open /nonexistent/serial-line: No such file or directory"));
  EXPECT_EQ(GetIntVec(0x0B), nullptr);
}

TEST_F(DirectDriverTest, CloseRestoresInterruptEnableVectorAndMask) {
  SetIntVec(kVectorIrq4, StrayHandler);
  PortOut(kCom1 + 1, 0x00);
  uint8_t maskBefore = PicMaskRegister();
  ASSERT_TRUE(maskBefore & 0x10);
  OpenCom1();
  EXPECT_NE(GetIntVec(kVectorIrq4), StrayHandler);
  EXPECT_FALSE(PicMaskRegister() & 0x10);
  EXPECT_EQ(PortIn(kCom1 + 1), 0x0D);
  SerialClose();
  EXPECT_EQ(GetIntVec(kVectorIrq4), StrayHandler);
  EXPECT_EQ(PicMaskRegister(), maskBefore);
  EXPECT_EQ(PortIn(kCom1 + 1), 0x00);
  EXPECT_FALSE(UartLineAttached(1));  // the receiver thread is gone too
  // A closed port reads as empty rings and refuses to queue.
  EXPECT_FALSE(SerialCharReady());
  EXPECT_EQ(SerialReceive(), 0);
}

TEST_F(DirectDriverTest, ReopenAfterCloseWorksAsBefore) {
  OpenCom1();
  SerialClose();
  EXPECT_EQ(PortIn(kCom1 + 4), 0x0B);  // close leaves DTR up: the caller stays connected
  ASSERT_TRUE(SerialOpen(1));
  EXPECT_EQ(UartDivisorLatch(1), 48);  // the speed is not set again after a drop to DOS
  CallerSends(1, "after");
  EXPECT_EQ(ReceiveAll(), "after");
  for (char c : std::string("back")) SerialSend(static_cast<uint8_t>(c));
  SerialFlushOutput();
  EXPECT_EQ(LineMemoryTakeSent(1), "back");
}

TEST_F(DirectDriverTest, HangUpDropsCarrierAtOnce) {
  OpenCom1();
  EXPECT_TRUE(SerialCarrier());
  LineMemoryHangUp(1);
  EXPECT_FALSE(SerialCarrier());
  SerialSend('x');  // to a line with no caller: accepted and dropped, never a stall
  SerialFlushOutput();
  EXPECT_EQ(LineMemoryTakeSent(1), "");
}

TEST_F(DirectDriverTest, PurgeDiscardsWhatIsQueued) {
  OpenCom1();
  // Hold interrupts off so the ring cannot drain, as on a slow line.
  CpuDisableInterrupts();
  for (char c : std::string("dropped")) SerialSend(static_cast<uint8_t>(c));
  SerialPurgeOutput();
  CpuEnableInterrupts();
  SerialSend('k');
  SerialFlushOutput();
  EXPECT_EQ(LineMemoryTakeSent(1), "k");
}

// Ports 1 and 3 share IRQ 4: one handler serves both, and the vector goes back only when
// the last of them closes.
TEST_F(DirectDriverTest, TwoPortsOnOneIrqAreBothServed) {
  SetIntVec(kVectorIrq4, StrayHandler);
  LineUseMemoryForTesting(1);
  LineUseMemoryForTesting(3);
  ASSERT_TRUE(DirectOpen(1));
  ASSERT_TRUE(DirectOpen(3));
  DirectSetBaud(1, 9600);
  DirectSetBaud(3, 9600);
  CallerSends(1, "one");
  CallerSends(3, "three");
  std::string got1, got3;
  while (DirectCharReady(1)) got1.push_back(static_cast<char>(DirectReceive(1)));
  while (DirectCharReady(3)) got3.push_back(static_cast<char>(DirectReceive(3)));
  EXPECT_EQ(got1, "one");
  EXPECT_EQ(got3, "three");
  DirectCloseAll();
  EXPECT_EQ(GetIntVec(kVectorIrq4), StrayHandler);
  EXPECT_TRUE(PicMaskRegister() & 0x10);
  EXPECT_EQ(strayCalls, 0);
}

}  // namespace
