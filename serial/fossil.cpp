// The serial operations as FOSSIL calls: every operation is one or two interrupt 14h
// requests, exactly the functions a revision 5 FOSSIL documents.
#include "platform/pc/pc.h"
#include "serial/serial_drivers.h"

namespace {

CpuRegs Call(uint8_t function, uint8_t port, uint8_t al = 0) {
  CpuRegs regs{};
  regs.ax = RegPair(function, al);
  regs.dx = static_cast<uint16_t>(port - 1);
  Int14(regs);
  return regs;
}

}  // namespace

bool FossilOpen(uint8_t previousPort, uint8_t port) {
  Call(0x05, previousPort);
  // BX = 0: no break-flag address is handed to the FOSSIL.
  CpuRegs regs = Call(0x04, port);
  return regs.ax == kFossilSignature;
}

void FossilClose(uint8_t port) { Call(0x05, port); }

// Bits 7-5 rate, 4-3 parity none, 2 one stop bit, 1-0 eight data bits. A rate the table
// lacks gets code 000, which a revision 5 FOSSIL runs at 19200.
uint8_t FossilLineSetting(uint32_t rate) {
  switch (rate) {
    case 300: return 0x43;
    case 1200: return 0x83;
    case 2400: return 0xA3;
    case 4800: return 0xC3;
    case 9600: return 0xE3;
    default: return 0x03;
  }
}

void FossilSetBaud(uint8_t port, uint32_t rate) { Call(0x00, port, FossilLineSetting(rate)); }

void FossilSend(uint8_t port, uint8_t ch) { Call(0x01, port, ch); }

// CX is sixteen bits: a longer run goes in pieces. The count taken is all of it.
void FossilSendBlock(uint8_t port, const uint8_t* data, size_t count) {
  constexpr size_t kBlockMax = 0xFFFF;
  while (count > 0) {
    size_t piece = count < kBlockMax ? count : kBlockMax;
    CpuRegs regs{};
    regs.ax = RegPair(0x19, 0);
    regs.cx = static_cast<uint16_t>(piece);
    regs.dx = static_cast<uint16_t>(port - 1);
    regs.block = data;
    Int14(regs);
    data += piece;
    count -= piece;
  }
}

bool FossilCharReady(uint8_t port) { return (RegHigh(Call(0x03, port).ax) & 0x01) != 0; }

uint8_t FossilReceive(uint8_t port) {
  if (!FossilCharReady(port)) return 0;
  return RegLow(Call(0x02, port).ax);
}

bool FossilCarrier(uint8_t port) { return (RegLow(Call(0x03, port).ax) & 0x80) != 0; }

void FossilFlushOutput(uint8_t port) { Call(0x08, port); }

void FossilPurgeOutput(uint8_t port) { Call(0x09, port); }
