// The direct driver: the program's own interrupt-driven 8250 driver, with a receive and a
// transmit ring per port that one interrupt handler fills and drains. Everything the main
// line changes in a ring or its flags it changes with interrupts disabled; the flags it
// only looks at are atomics, as the handler may change them on another thread.
#include <atomic>

#include "platform/pc/pc.h"
#include "serial/serial_drivers.h"

namespace {

struct PortInfo {
  uint16_t base;
  uint8_t irq;
};
constexpr PortInfo kPorts[kDirectPortCount + 1] = {
    {0, 0}, {0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}};

constexpr int kRegData = 0, kRegIntEnable = 1, kRegIntIdent = 2, kRegLineCtrl = 3,
              kRegModemCtrl = 4, kRegLineStatus = 5, kRegModemStatus = 6;
constexpr uint8_t kIerReceiveLineModem = 0x0D;  // THRE stays off until there is output
constexpr uint8_t kIerThre = 0x02;
constexpr uint8_t kLcr8N1 = 0x03;
constexpr uint8_t kLcrDivisorLatch = 0x80;
constexpr uint8_t kMcrDtrRtsOut2 = 0x0B;
constexpr uint8_t kMsrCarrier = 0x80;
constexpr int kDrainWaitMs = 100;

struct DirectPort {
  bool open = false;
  uint8_t* rx = nullptr;
  uint8_t* tx = nullptr;
  uint16_t rxHead = 0, rxTail = 0, txHead = 0, txTail = 0;
  std::atomic<bool> rxEmpty{true}, rxFull{false}, rxOverflow{false};
  std::atomic<bool> txEmpty{true}, txFull{false}, txOverflow{false};
};

DirectPort ports[kDirectPortCount + 1];
InterruptHandler savedVectors[8] = {};
uint8_t savedIntEnable = 0;

bool ValidPort(uint8_t port) { return port >= 1 && port <= kDirectPortCount; }
uint16_t Reg(uint8_t port, int reg) { return static_cast<uint16_t>(kPorts[port].base + reg); }
uint8_t VectorOf(uint8_t port) { return static_cast<uint8_t>(kPorts[port].irq + kIrqVectorBase); }

// Reading these four clears whatever the UART had pending.
void ClearPendingConditions(uint8_t port) {
  PortIn(Reg(port, kRegModemStatus));
  PortIn(Reg(port, kRegLineStatus));
  PortIn(Reg(port, kRegData));
  PortIn(Reg(port, kRegIntIdent));
}

void EmptyRings(DirectPort& p) {
  p.rxHead = p.rxTail = p.txHead = p.txTail = 0;
  p.rxEmpty = true;
  p.rxFull = false;
  p.rxOverflow = false;
  p.txEmpty = true;
  p.txFull = false;
  p.txOverflow = false;
}

void ServeReceived(uint8_t port) {
  DirectPort& p = ports[port];
  uint8_t ch = PortIn(Reg(port, kRegData));
  if (p.rxFull) {
    p.rxOverflow = true;  // lost silently; the caller is not told
    return;
  }
  p.rxHead = static_cast<uint16_t>((p.rxHead + 1) % kDirectReceiveSize);
  p.rx[p.rxHead] = ch;
  p.rxEmpty = false;
  if (p.rxHead == p.rxTail) p.rxFull = true;
}

// Runs once a byte sent: the flags are written only when they change (an atomic store costs
// more than the rest of the byte).
void ServeTransmitterEmpty(uint8_t port) {
  DirectPort& p = ports[port];
  if (p.txEmpty) return;
  p.txTail = static_cast<uint16_t>((p.txTail + 1) % kDirectTransmitSize);
  PortOut(Reg(port, kRegData), p.tx[p.txTail]);
  if (p.txTail == p.txHead) p.txEmpty = true;
  if (p.txFull) p.txFull = false;
  if (p.txOverflow) p.txOverflow = false;
}

// THRE interrupts stay on exactly while there is something to send. Writing IER with what it
// holds changes nothing on the chip, so that write is left out.
void MatchTransmitInterrupt(uint8_t port) {
  uint8_t was = PortIn(Reg(port, kRegIntEnable));
  uint8_t ier = was;
  if (ports[port].txEmpty)
    ier &= static_cast<uint8_t>(~kIerThre);
  else
    ier |= kIerThre;
  if (ier != was) PortOut(Reg(port, kRegIntEnable), ier);
}

// The 8259 sees edges: dropping and restoring THRE enable makes a transmitter-empty
// condition that is already there raise a fresh interrupt.
void RetriggerTransmitInterrupt(uint8_t port) {
  uint8_t ier = PortIn(Reg(port, kRegIntEnable));
  PortOut(Reg(port, kRegIntEnable), static_cast<uint8_t>(ier & ~kIerThre));
  PortOut(Reg(port, kRegIntEnable), ier);
}

// Serves one cause of the port; false when the port has nothing pending.
bool ServePort(uint8_t port) {
  uint8_t ident = PortIn(Reg(port, kRegIntIdent));
  if (ident & 0x01) return false;
  // Bits 1-2 carry the cause. A 16550 left in FIFO mode by another program adds bits 6-7
  // and reports its character time-out as 0Ch; masked, that is "received data", which
  // reading the data register serves, so no identification is left unserved.
  switch (ident & 0x06) {
    case 0x06:
      PortIn(Reg(port, kRegLineStatus));
      RetriggerTransmitInterrupt(port);
      break;
    case 0x04:
      ServeReceived(port);
      RetriggerTransmitInterrupt(port);
      break;
    case 0x02:
      ServeTransmitterEmpty(port);
      // THRE enable was on to raise this; with more in the ring it stays as it is.
      if (ports[port].txEmpty) MatchTransmitInterrupt(port);
      break;
    default:
      PortIn(Reg(port, kRegModemStatus));
      MatchTransmitInterrupt(port);
      break;
  }
  return true;
}

void DirectInterruptHandler() {
  for (;;) {
    bool served = false;
    for (uint8_t port = 1; port <= kDirectPortCount && !served; ++port)
      if (ports[port].open) served = ServePort(port);
    if (!served) break;  // after every served cause the scan starts again at port 1
  }
  PortOut(kPicCommandPort, kPicEndOfInterrupt);
}

// Sleeps until the handler has served something or a short while has passed.
template <typename Done>
void WaitWithInterruptsEnabled(Done done) {
  for (;;) {
    uint64_t served = CpuInterruptsServed();
    CpuDisableInterrupts();
    bool finished = done();
    CpuEnableInterrupts();
    if (finished) return;
    CpuHalt(served, kDrainWaitMs);
  }
}

}  // namespace

bool DirectOpen(uint8_t port) {
  if (!ValidPort(port) || ports[port].open) return false;
  // The UART's far side (the line endpoint) must be there before the driver hooks it.
  if (!UartAttachLine(port)) return false;
  DirectPort& p = ports[port];
  uint8_t irq = kPorts[port].irq;
  CpuDisableInterrupts();
  savedIntEnable = PortIn(Reg(port, kRegIntEnable));
  PortOut(Reg(port, kRegIntEnable), kIerReceiveLineModem);
  ClearPendingConditions(port);
  if (GetIntVec(VectorOf(port)) != DirectInterruptHandler) {
    savedVectors[irq] = GetIntVec(VectorOf(port));
    SetIntVec(VectorOf(port), DirectInterruptHandler);
    PortOut(kPicMaskPort, static_cast<uint8_t>(PortIn(kPicMaskPort) & ~(1u << irq)));
  }
  p.rx = new uint8_t[kDirectReceiveSize];
  p.tx = new uint8_t[kDirectTransmitSize];
  EmptyRings(p);
  p.open = true;
  CpuEnableInterrupts();
  return true;
}

void DirectCloseAll() {
  bool closed[kDirectPortCount + 1] = {};
  for (uint8_t port = 1; port <= kDirectPortCount; ++port) {
    DirectPort& p = ports[port];
    if (!p.open) continue;
    uint8_t irq = kPorts[port].irq;
    CpuDisableInterrupts();
    PortOut(Reg(port, kRegIntEnable), savedIntEnable);
    p.open = false;
    bool irqStillUsed = false;
    for (uint8_t other = 1; other <= kDirectPortCount; ++other)
      if (ports[other].open && kPorts[other].irq == irq) irqStillUsed = true;
    if (!irqStillUsed) {
      PortOut(kPicMaskPort, static_cast<uint8_t>(PortIn(kPicMaskPort) | (1u << irq)));
      SetIntVec(VectorOf(port), savedVectors[irq]);
    }
    ClearPendingConditions(port);
    delete[] p.rx;
    delete[] p.tx;
    p.rx = p.tx = nullptr;
    EmptyRings(p);
    CpuEnableInterrupts();
    closed[port] = true;
  }
  // The modem control register is left alone: DTR stays up and the caller stays connected.
  for (uint8_t port = 1; port <= kDirectPortCount; ++port)
    if (closed[port]) UartDetachLine(port);
}

bool DirectIsOpen(uint8_t port) { return ValidPort(port) && ports[port].open; }

uint16_t DirectDivisor(uint32_t rate) {
  // The 8250's clock allows 50 to 115200 bits per second; a faster line gets the fastest.
  const uint32_t r = rate < 50 ? 50 : rate > 115200 ? 115200 : rate;
  return static_cast<uint16_t>((2u * 115200u + r) / (2u * r));  // halves round up
}

void DirectSetBaud(uint8_t port, uint32_t rate) {
  if (!DirectIsOpen(port)) return;
  uint16_t divisor = DirectDivisor(rate);
  CpuDisableInterrupts();
  PortOut(Reg(port, kRegLineCtrl), kLcr8N1);
  PortOut(Reg(port, kRegLineCtrl), kLcr8N1 | kLcrDivisorLatch);
  PortOut(Reg(port, kRegData), static_cast<uint8_t>(divisor & 0xFF));
  PortOut(Reg(port, kRegIntEnable), static_cast<uint8_t>(divisor >> 8));
  PortOut(Reg(port, kRegLineCtrl), kLcr8N1);
  ClearPendingConditions(port);
  PortOut(Reg(port, kRegModemCtrl), kMcrDtrRtsOut2);
  EmptyRings(ports[port]);
  CpuEnableInterrupts();
}

void DirectSend(uint8_t port, uint8_t ch) {
  if (!DirectIsOpen(port)) return;
  DirectPort& p = ports[port];
  WaitWithInterruptsEnabled([&] { return !p.open || !p.txFull; });
  CpuDisableInterrupts();
  if (p.open) {
    p.txHead = static_cast<uint16_t>((p.txHead + 1) % kDirectTransmitSize);
    p.tx[p.txHead] = ch;
    if (p.txHead == p.txTail) p.txFull = true;
    p.txEmpty = false;
    PortOut(Reg(port, kRegIntEnable),
            static_cast<uint8_t>(PortIn(Reg(port, kRegIntEnable)) | kIerThre));
  }
  CpuEnableInterrupts();
}

// The ring is filled as far as it goes with interrupts off, then the handler empties it, one
// transmit interrupt a byte, when they are enabled again: a lock a ring, not a lock a byte.
void DirectSendBlock(uint8_t port, const uint8_t* data, size_t count) {
  if (!DirectIsOpen(port)) return;
  DirectPort& p = ports[port];
  size_t sent = 0;
  while (sent < count) {
    WaitWithInterruptsEnabled([&] { return !p.open || !p.txFull; });
    CpuDisableInterrupts();
    if (!p.open) {
      CpuEnableInterrupts();
      return;
    }
    while (sent < count && !p.txFull) {
      p.txHead = static_cast<uint16_t>((p.txHead + 1) % kDirectTransmitSize);
      p.tx[p.txHead] = data[sent++];
      if (p.txHead == p.txTail) p.txFull = true;
    }
    p.txEmpty = false;
    PortOut(Reg(port, kRegIntEnable),
            static_cast<uint8_t>(PortIn(Reg(port, kRegIntEnable)) | kIerThre));
    CpuEnableInterrupts();
  }
}

bool DirectCharReady(uint8_t port) { return DirectIsOpen(port) && !ports[port].rxEmpty; }

uint8_t DirectReceive(uint8_t port) {
  if (!DirectIsOpen(port)) return 0;
  DirectPort& p = ports[port];
  uint8_t ch = 0;
  CpuDisableInterrupts();
  if (!p.rxEmpty) {
    p.rxTail = static_cast<uint16_t>((p.rxTail + 1) % kDirectReceiveSize);
    ch = p.rx[p.rxTail];
    p.rxFull = false;
    p.rxOverflow = false;
    if (p.rxTail == p.rxHead) p.rxEmpty = true;
  }
  CpuEnableInterrupts();
  return ch;
}

bool DirectCarrier(uint8_t port) {
  if (!ValidPort(port)) return false;
  return (PortIn(Reg(port, kRegModemStatus)) & kMsrCarrier) != 0;
}

void DirectFlushOutput(uint8_t port) {
  if (!DirectIsOpen(port)) return;
  DirectPort& p = ports[port];
  WaitWithInterruptsEnabled([&] {
    return !p.open || (p.txEmpty && !(PortIn(Reg(port, kRegIntEnable)) & kIerThre));
  });
}

void DirectPurgeOutput(uint8_t port) {
  if (!DirectIsOpen(port)) return;
  DirectPort& p = ports[port];
  CpuDisableInterrupts();
  p.txHead = p.txTail = 0;
  p.txEmpty = true;
  p.txFull = false;
  p.txOverflow = false;
  CpuEnableInterrupts();
}

bool DirectReceiveOverflowed(uint8_t port) { return DirectIsOpen(port) && ports[port].rxOverflow; }
