// The emulated 8250 and 8259 at register level, without the serial driver.
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/line/line.h"
#include "platform/pc/pc.h"
#include "platform/pc/pc_internal.h"

namespace {

constexpr uint16_t kBase = 0x2F8;  // COM2, IRQ 3, vector 0Bh
int handlerCalls = 0;
void CountingHandler() {
  ++handlerCalls;
  // Serve everything, then acknowledge, as a driver must.
  while (!(PortIn(kBase + 2) & 1)) {
    PortIn(kBase + 5);
    PortIn(kBase + 0);
    PortIn(kBase + 6);
  }
  PortOut(kPicCommandPort, kPicEndOfInterrupt);
}

class UartEmulationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UartResetForTesting();
    PicResetForTesting();
    LineUseMemoryForTesting(2);
    handlerCalls = 0;
  }
  void TearDown() override {
    UartResetForTesting();
    PicResetForTesting();
    LineCloseForTesting(2);
  }
};

TEST_F(UartEmulationTest, IdentificationFollowsThe8250Priorities) {
  ASSERT_TRUE(UartAttachLine(2));
  PortOut(kBase + 1, 0x0F);
  EXPECT_EQ(PortIn(kBase + 2), 0x02);  // THR is empty: enabling THRE raises it
  EXPECT_EQ(PortIn(kBase + 2), 0x01);  // and reading the identification cleared it
  PortOut(kBase + 0, 'x');  // THR written and at once empty again
  EXPECT_EQ(LineMemoryTakeSent(2), "x");
  CpuDisableInterrupts();
  UartPutReceived(2, 'a');
  UartPutReceived(2, 'b');  // before 'a' was read: an overrun
  LineMemoryHangUp(2);
  UartNoteCarrier(2);
  EXPECT_EQ(PortIn(kBase + 2), 0x06);  // line status first
  EXPECT_EQ(PortIn(kBase + 5) & 0x03, 0x03);  // data ready + overrun; the read clears the error
  EXPECT_EQ(PortIn(kBase + 2), 0x04);  // then received data
  EXPECT_EQ(PortIn(kBase + 0), 'b');
  EXPECT_EQ(PortIn(kBase + 2), 0x02);  // then the transmitter
  uint8_t msr = PortIn(kBase + 2) == 0x00 ? PortIn(kBase + 6) : 0xFF;  // then modem status
  EXPECT_EQ(msr & 0x88, 0x08);  // DCD fell
  EXPECT_EQ(PortIn(kBase + 2), 0x01);
  CpuEnableInterrupts();
}

TEST_F(UartEmulationTest, DivisorLatchSharesTheFirstTwoRegisters) {
  PortOut(kBase + 3, 0x83);
  PortOut(kBase + 0, 0x80);
  PortOut(kBase + 1, 0x01);
  EXPECT_EQ(PortIn(kBase + 0), 0x80);
  EXPECT_EQ(PortIn(kBase + 1), 0x01);
  PortOut(kBase + 3, 0x03);
  EXPECT_EQ(UartDivisorLatch(2), 0x180);
  EXPECT_EQ(LineSpeed(2), 300u);
  PortOut(kBase + 1, 0x05);
  EXPECT_EQ(PortIn(kBase + 1), 0x05);  // IER again, the latch untouched
  EXPECT_EQ(UartDivisorLatch(2), 0x180);
}

// The interrupt reaches the CPU only through OUT2, an unmasked IRQ and an enabled flag.
TEST_F(UartEmulationTest, InterruptPathNeedsOut2MaskAndFlag) {
  SetIntVec(0x0B, CountingHandler);
  PortOut(kPicMaskPort, PicMaskRegister() & ~0x08);
  PortOut(kBase + 1, 0x01);
  ASSERT_TRUE(UartAttachLine(2));
  LineMemoryCallerSends(2, "a");
  // Without OUT2 the byte waits in RBR, and the receiver holds the next one back.
  for (int i = 0; i < 50 && !(PortIn(kBase + 5) & 1); ++i) usleep(10000);
  EXPECT_EQ(handlerCalls, 0);
  EXPECT_EQ(PortIn(kBase + 5) & 1, 1);

  CpuDisableInterrupts();
  CpuDisableInterrupts();
  PortOut(kBase + 4, 0x08);  // OUT2: the request is latched...
  CpuEnableInterrupts();
  EXPECT_EQ(handlerCalls, 0);  // ...and waits for the outermost enable
  CpuEnableInterrupts();
  EXPECT_EQ(handlerCalls, 1);

  LineMemoryCallerSends(2, "bc");
  ASSERT_TRUE(UartWaitDeliveredForTesting(2, 3, 2000));
  EXPECT_EQ(handlerCalls, 3);  // delivered on the receiver thread, one per byte
}

// What a handler writes to THR reaches the line in runs; however long the run, every byte
// arrives, in order, by the time the flag is free.
TEST_F(UartEmulationTest, BytesWrittenWithTheFlagHeldAllReachTheLineInOrder) {
  ASSERT_TRUE(UartAttachLine(2));
  std::string bytes;
  for (int i = 0; i < 1500; ++i) bytes.push_back(static_cast<char>(i * 7));
  CpuDisableInterrupts();
  for (char c : bytes) PortOut(kBase + 0, static_cast<uint8_t>(c));
  CpuEnableInterrupts();
  PortOut(kBase + 0, '!');
  LineFlush(2);
  EXPECT_EQ(LineMemoryTakeSent(2), bytes + "!");
}

TEST_F(UartEmulationTest, AStrayInterruptWithNoVectorMasksItsIrq) {
  PortOut(kPicMaskPort, PicMaskRegister() & ~0x08);
  PortOut(kBase + 4, 0x08);
  PortOut(kBase + 1, 0x02);  // THRE interrupt with nobody to serve it
  EXPECT_TRUE(PicMaskRegister() & 0x08);
  SetIntVec(0x0B, CountingHandler);
  EXPECT_EQ(handlerCalls, 0);
}

}  // namespace
