// The 8250 register model (no FIFO): RBR/THR, IER, IIR with the chip's priorities, LCR with
// the divisor latch, MCR, LSR, MSR and the scratch register.
#include "platform/line/line.h"
#include "platform/pc/pc.h"
#include "platform/pc/pc_internal.h"

namespace {

constexpr uint16_t kBases[kUartCount + 1] = {0, 0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr int kIrqs[kUartCount + 1] = {0, 4, 3, 4, 3};
constexpr uint32_t kUartClock = 115200;  // 1.8432 MHz / 16

constexpr uint8_t kIerData = 0x01, kIerThre = 0x02, kIerLine = 0x04, kIerModem = 0x08;
constexpr uint8_t kIirNone = 0x01, kIirModem = 0x00, kIirThre = 0x02, kIirData = 0x04,
                  kIirLine = 0x06;
constexpr uint8_t kMsrCts = 0x10, kMsrDsr = 0x20;

Uart8250 uarts[kUartCount + 1];
// Whether any UART holds sent bytes: the flag's every release looks, so it looks at one word.
bool anySent = false;

void PassSent(int com) {
  Uart8250& u = uarts[com];
  if (u.sentCount == 0) return;
  uint16_t count = u.sentCount;
  u.sentCount = 0;
  LineWrite(com, u.sent, count);
}

uint8_t Identify(const Uart8250& u) {
  if ((u.ier & kIerLine) && u.lsrErrors) return kIirLine;
  if ((u.ier & kIerData) && u.dataReady) return kIirData;
  if ((u.ier & kIerThre) && u.thriPending) return kIirThre;
  if ((u.ier & kIerModem) && u.msrDeltas) return kIirModem;
  return kIirNone;
}

// The UART that shares each one's IRQ (COM1 and COM3 on IRQ 4, COM2 and COM4 on IRQ 3).
constexpr int kIrqPartner[kUartCount + 1] = {0, 3, 4, 1, 2};

// OUT2 gates the UART's INTR onto the bus, as on every PC serial card. Two UARTs on one
// IRQ are wired together. Every change to a UART's state ends here, so each one's output
// is kept and only this one's is worked out again: this runs on every register access.
void UpdateIrqLine(int com) {
  Uart8250& u = uarts[com];
  bool intr = (u.mcr & kMcrOut2) && Identify(u) != kIirNone;
  if (intr == u.intr) return;  // the line is as this UART's last change left it
  u.intr = intr;
  PicSetLine(kIrqs[com], intr || uarts[kIrqPartner[com]].intr);
}

void SampleCarrier(int com) {
  Uart8250& u = uarts[com];
  bool dcd = LineIsOpen(com) && LineCarrier(com);
  if (dcd != u.lastDcd) u.msrDeltas |= kMsrDeltaDcd;
  u.lastDcd = dcd;
}

uint8_t ModemStatus(int com) {
  Uart8250& u = uarts[com];
  SampleCarrier(com);
  uint8_t msr = u.msrDeltas;
  if (u.attached) msr |= kMsrCts | kMsrDsr;
  if (u.lastDcd) msr |= kMsrDcd;
  u.msrDeltas = 0;
  return msr;
}

}  // namespace

Uart8250& UartAt(int com) { return uarts[com]; }

uint16_t UartBaseAddress(int com) { return (com >= 1 && com <= kUartCount) ? kBases[com] : 0; }

bool UartDecodePort(uint16_t port, int& com, int& reg) {
  switch (port & ~7u) {
    case 0x3F8: com = 1; break;
    case 0x2F8: com = 2; break;
    case 0x3E8: com = 3; break;
    case 0x2E8: com = 4; break;
    default: return false;
  }
  reg = port & 7;
  return true;
}

// A read that changes nothing leaves the IRQ line as the last change set it.
uint8_t UartReadRegister(int com, int reg) {
  Uart8250& u = uarts[com];
  uint8_t value = 0;
  bool changes = true;
  bool dlab = (u.lcr & kLcrDlab) != 0;
  switch (reg) {
    case kUartData:
      if (dlab) {
        value = static_cast<uint8_t>(u.divisor & 0xFF);
      } else {
        value = u.rbr;
        if (u.dataReady) {
          u.dataReady = false;
          std::lock_guard<std::mutex> lock(u.rbrMutex);
          ++u.rbrReads;
          u.rbrRead.notify_all();
        }
      }
      break;
    case kUartIntEnable:
      value = dlab ? static_cast<uint8_t>(u.divisor >> 8) : u.ier;
      changes = false;
      break;
    case kUartIntIdent:
      value = Identify(u);
      changes = value == kIirThre;
      if (changes) u.thriPending = false;
      break;
    case kUartLineCtrl:
      value = u.lcr;
      changes = false;
      break;
    case kUartModemCtrl:
      value = u.mcr;
      changes = false;
      break;
    case kUartLineStatus:
      value = static_cast<uint8_t>(kLsrThrEmpty | kLsrTxEmpty | u.lsrErrors |
                                   (u.dataReady ? kLsrDataReady : 0));
      u.lsrErrors = 0;
      break;
    case kUartModemStatus: value = ModemStatus(com); break;
    case kUartScratch:
      value = u.scratch;
      changes = false;
      break;
  }
  if (changes) UpdateIrqLine(com);
  return value;
}

void UartWriteRegister(int com, int reg, uint8_t value) {
  Uart8250& u = uarts[com];
  bool dlab = (u.lcr & kLcrDlab) != 0;
  switch (reg) {
    case kUartData:
      if (dlab) {
        u.divisor = static_cast<uint16_t>((u.divisor & 0xFF00) | value);
      } else {
        // The byte is on its way at once, so the holding register is empty again. It reaches
        // the line with the others of this interrupt service: one lock and one append a run.
        if (u.sentCount == sizeof u.sent) PassSent(com);
        u.sent[u.sentCount++] = value;
        anySent = true;
        u.thriPending = true;
      }
      break;
    case kUartIntEnable:
      if (dlab) {
        u.divisor = static_cast<uint16_t>((u.divisor & 0x00FF) | (value << 8));
      } else {
        uint8_t enabled = value & 0x0F;
        // Switching THRE interrupts on while THR is empty raises one at once.
        if ((enabled & kIerThre) && !(u.ier & kIerThre)) u.thriPending = true;
        u.ier = enabled;
      }
      break;
    case kUartIntIdent: break;  // FCR of later chips; an 8250 has none
    case kUartLineCtrl:
      if (dlab && !(value & kLcrDlab) && u.divisor != 0 && u.divisor != u.divisorApplied) {
        LineSetSpeed(com, kUartClock / u.divisor);
        u.divisorApplied = u.divisor;
      }
      u.lcr = value;
      break;
    case kUartModemCtrl: u.mcr = value & 0x1F; break;
    case kUartLineStatus: break;  // factory test register
    case kUartModemStatus: break;
    case kUartScratch: u.scratch = value; break;
  }
  UpdateIrqLine(com);
}

void UartPassTransmitted() {
  if (!anySent) return;
  anySent = false;
  for (int com = 1; com <= kUartCount; ++com) PassSent(com);
}

void UartPutReceived(int com, uint8_t byte) {
  Uart8250& u = uarts[com];
  if (u.dataReady) u.lsrErrors |= kLsrOverrun;
  u.rbr = byte;
  u.dataReady = true;
  UpdateIrqLine(com);
}

void UartNoteCarrier(int com) {
  SampleCarrier(com);
  UpdateIrqLine(com);
}

uint16_t UartDivisorLatch(int com) {
  if (com < 1 || com > kUartCount) return 0;
  CpuDisableInterrupts();
  uint16_t divisor = uarts[com].divisor;
  CpuEnableInterrupts();
  return divisor;
}
