// The interrupt 14h service: FOSSIL functions on active ports, BIOS functions otherwise.
#include "platform/pc/pc.h"

#include "platform/os/os.h"
#include "platform/line/line.h"

namespace {

constexpr int kPorts = kLineCount;
constexpr int kReceiveWaitMs = 1000;

bool active[kPorts] = {};
Int14Observer observer = nullptr;

// FOSSIL rate codes of bits 7-5; 000 and 001 are the FOSSIL's 19200 and 38400.
constexpr uint32_t kFossilRates[8] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};
// The BIOS's own coding of the same bits.
constexpr uint32_t kBiosRates[8] = {110, 150, 300, 600, 1200, 2400, 4800, 9600};

constexpr uint8_t kStatusDataReady = 0x01;
constexpr uint8_t kStatusRoomToSend = 0x20;
constexpr uint8_t kStatusAllSent = 0x40;
constexpr uint8_t kStatusTimeOut = 0x80;
constexpr uint8_t kModemDcd = 0x80;
constexpr uint8_t kModemAlwaysSet = 0x08;

int ComOf(int port) { return port + 1; }

// What the kernel last said about a port's input and carrier, and when.
struct KernelAnswer {
  bool asked = false;
  uint64_t millis = 0;
  uint64_t waits = 0;
  int sinceClock = 0;  // answers given since the clock was last read
  bool carrier = false;
};
// Reading the clock costs more than the rest of a sent byte: it is read at every so many
// answers, which at the door's pace is well within the millisecond.
constexpr int kStatusClockEvery = 32;
KernelAnswer answers[kPorts];
uint64_t kernelAsks = 0;

// Function 01h answers every byte sent with the status; asking the kernel for it each time
// would cost two system calls a byte. That answer comes from the receive buffer and what
// the line already knows, and the kernel is asked again only once a millisecond has passed
// (seen at the next look at the clock) or a wait has ended (news can only have come in
// then). An explicit status call (03h) always asks.
uint16_t FossilStatus(int port, bool fresh) {
  int com = ComOf(port);
  KernelAnswer& known = answers[port];
  uint64_t waits = WaitsEnded();
  bool ask = fresh || !known.asked || known.waits != waits;
  uint64_t now = known.millis;
  if (ask || ++known.sinceClock >= kStatusClockEvery) {
    known.sinceClock = 0;
    now = ClockMillis();
    ask = ask || now != known.millis;
  }
  if (ask) {
    LinePullInput(com);
    known.carrier = LineCarrier(com);
    ++kernelAsks;
    known.asked = true;
    known.millis = now;
    known.waits = waits;
  }
  uint8_t line = kStatusRoomToSend;
  if (LineInputQueued(com) > 0) line |= kStatusDataReady;
  if (LineOutputQueued(com) == 0) line |= kStatusAllSent;
  uint8_t modem = kModemAlwaysSet;
  if (known.carrier && !LineKnownGone(com)) modem |= kModemDcd;
  return RegPair(line, modem);
}

void FossilCall(CpuRegs& regs, int port) {
  int com = ComOf(port);
  switch (RegHigh(regs.ax)) {
    case 0x00:
      LineSetSpeed(com, kFossilRates[RegLow(regs.ax) >> 5]);
      regs.ax = FossilStatus(port, true);
      break;
    case 0x01:
      LineWriteByte(com, RegLow(regs.ax));
      regs.ax = FossilStatus(port, false);
      break;
    case 0x02: {
      uint8_t byte = 0;
      for (;;) {
        LinePullInput(com);
        if (LineTakeByte(com, byte)) {
          regs.ax = byte;
          break;
        }
        if (!LineCarrier(com)) {
          regs.ax = RegPair(kStatusTimeOut, 0);
          break;
        }
        LineFlush(com);  // the caller may be waiting to see something before answering
        LineWaitInput(com, kReceiveWaitMs, -1);
      }
      break;
    }
    case 0x03: regs.ax = FossilStatus(port, true); break;
    case 0x04:
      regs.ax = RegPair(0x19, 0x54);
      regs.bx = RegPair(kFossilRevision, kFossilHighestFunction);
      break;
    case 0x05:
      LineFlush(com);
      active[port] = false;
      break;
    case 0x08: LineFlush(com); break;
    case 0x09: LinePurgeOutput(com); break;
    // One lock and one append for the whole run: the status 01h gives with every byte is
    // what makes a byte-by-byte send cost, and nobody reads it.
    case 0x19:
      LineWrite(com, regs.block, regs.cx);
      regs.ax = regs.cx;
      break;
    default: break;  // functions the door never asks for
  }
}

// The BIOS service of a PC without a FOSSIL: straight to the UART's registers.
void BiosCall(CpuRegs& regs, int port) {
  int com = ComOf(port);
  uint16_t base = UartBaseAddress(com);
  switch (RegHigh(regs.ax)) {
    case 0x00: {
      uint8_t setting = RegLow(regs.ax);
      uint16_t divisor = static_cast<uint16_t>(115200 / kBiosRates[setting >> 5]);
      PortOut(base + kUartLineCtrl, kLcrDlab);
      PortOut(base + kUartData, static_cast<uint8_t>(divisor & 0xFF));
      PortOut(base + kUartIntEnable, static_cast<uint8_t>(divisor >> 8));
      PortOut(base + kUartLineCtrl, setting & 0x1F);
      regs.ax = RegPair(PortIn(base + kUartLineStatus), PortIn(base + kUartModemStatus));
      break;
    }
    case 0x01:
      PortOut(base + kUartData, RegLow(regs.ax));
      regs.ax = RegPair(PortIn(base + kUartLineStatus), RegLow(regs.ax));
      break;
    case 0x02: {
      uint8_t status = PortIn(base + kUartLineStatus);
      uint8_t byte = (status & kLsrDataReady) ? PortIn(base + kUartData) : 0;
      // Without data the BIOS times out; it does not hold the program up for a byte.
      regs.ax = RegPair((status & kLsrDataReady) ? 0 : kStatusTimeOut, byte);
      break;
    }
    case 0x03:
      regs.ax = RegPair(PortIn(base + kUartLineStatus), PortIn(base + kUartModemStatus));
      break;
    default: break;
  }
}

}  // namespace

void Int14(CpuRegs& regs) {
  if (observer != nullptr) observer(regs);
  int port = regs.dx;
  if (port < 0 || port >= kPorts) return;
  if (RegHigh(regs.ax) == 0x04) {
    // A failed open leaves the port inactive and gives no signature.
    if (!LineOpen(ComOf(port))) {
      regs.ax = 0;
      return;
    }
    active[port] = true;
  }
  if (active[port])
    FossilCall(regs, port);
  else
    BiosCall(regs, port);
}

void FossilServiceObserve(Int14Observer newObserver) { observer = newObserver; }

bool FossilPortActive(int port) { return port >= 0 && port < kPorts && active[port]; }

uint64_t FossilKernelAsksForTesting() { return kernelAsks; }

void FossilServiceResetForTesting() {
  for (bool& a : active) a = false;
  for (KernelAnswer& a : answers) a = KernelAnswer{};
  observer = nullptr;
}
