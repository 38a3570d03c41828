// The 8250 register model (no FIFO): RBR/THR, IER, IIR with the chip's priorities, LCR with
// the divisor latch, MCR, LSR, MSR and the scratch register.
#include "platform/line/line.h"
#include "platform/pc/pc.h"
#include "platform/pc/pc_internal.h"

namespace {

constexpr uint16_t kBases[kUartCount + 1] = {0, 0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr uint32_t kUartClock = 115200;  // 1.8432 MHz / 16

constexpr uint8_t kMsrCts = 0x10, kMsrDsr = 0x20;


void UpdateIrqLine(int com) {
  const Uart8250& u = uartChips[com];
  UartSetIntr(com, (u.mcr & kMcrOut2) && UartEnabled(u) != 0);
}

void SampleCarrier(int com) {
  Uart8250& u = uartChips[com];
  bool dcd = LineIsOpen(com) && LineCarrier(com);
  if (dcd != u.lastDcd) u.msrDeltas |= kMsrDeltaDcd;
  u.lastDcd = dcd;
}

uint8_t ModemStatus(int com) {
  Uart8250& u = uartChips[com];
  SampleCarrier(com);
  uint8_t msr = u.msrDeltas;
  if (u.attached) msr |= kMsrCts | kMsrDsr;
  if (u.lastDcd) msr |= kMsrDcd;
  u.msrDeltas = 0;
  return msr;
}

// The other registers stay out of the hot path's code (inlined, they would make it save and
// restore registers on every access). A read that changes nothing leaves the IRQ line as the
// last change set it.
[[gnu::noinline]] uint8_t ReadOther(int com, int reg) {
  Uart8250& u = uartChips[com];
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

[[gnu::noinline]] void WriteOther(int com, int reg, uint8_t value) {
  Uart8250& u = uartChips[com];
  bool dlab = (u.lcr & kLcrDlab) != 0;
  switch (reg) {
    case kUartData:
      u.divisor = static_cast<uint16_t>((u.divisor & 0xFF00) | value);  // THR is the hot path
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

}  // namespace

Uart8250 uartChips[kUartCount + 1];
bool uartAnySent = false;

void UartPassSent(int com) {
  Uart8250& u = uartChips[com];
  if (u.sentCount == 0) return;
  uint16_t count = u.sentCount;
  u.sentCount = 0;
  LineWrite(com, u.sent, count);
}

Uart8250& UartAt(int com) { return uartChips[com]; }

uint16_t UartBaseAddress(int com) { return (com >= 1 && com <= kUartCount) ? kBases[com] : 0; }

uint8_t UartReadRegister(int com, int reg) {
  if (reg == kUartIntIdent) return UartReadIdentification(com);
  return ReadOther(com, reg);
}

void UartWriteRegister(int com, int reg, uint8_t value) {
  if (reg == kUartData && !(uartChips[com].lcr & kLcrDlab))
    UartWriteTransmitter(com, value);
  else
    WriteOther(com, reg, value);
}

void UartPassTransmitted() {
  if (!uartAnySent) return;
  uartAnySent = false;
  for (int com = 1; com <= kUartCount; ++com) UartPassSent(com);
}

void UartPutReceived(int com, uint8_t byte) {
  Uart8250& u = uartChips[com];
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
  uint16_t divisor = uartChips[com].divisor;
  CpuEnableInterrupts();
  return divisor;
}
