// Interrupt 14h: a FOSSIL-style communications service (revision 5 calling conventions)
// over the line endpoints, which also stands in for the BIOS serial service.
//
// DX is the port, 0-based (COM1 is port 0). On a port where function 04h succeeded the
// FOSSIL functions below act on the endpoint with the service's own transmit buffer; on any
// other port the call is the BIOS's and goes to the emulated UART, as it would on a PC where
// no FOSSIL is loaded.
//   00h  set line: AL = rate (bits 7-5), parity, stop bits, word length; AX = status
//   01h  transmit AL, waiting until the buffer takes it; AX = status
//   02h  receive, waiting for a byte; AL = byte, AH = 0 (80h if the caller has gone)
//   03h  status: AH = line status (bit 0 data ready, bit 5 room to send, bit 6 all sent),
//        AL = modem status (bit 7 DCD, bit 3 always set)
//   04h  initialise: opens the endpoint; AX = 1954h, BL = highest function, BH = revision
//        (AX = 0 and nothing opened when the endpoint cannot be opened)
//   05h  deinitialise (the line stays up: DTR is left alone)
//   08h  wait until everything sent has left the buffer
//   09h  discard what is waiting to be sent
#pragma once

#include <cstdint>

struct CpuRegs {
  uint16_t ax, bx, cx, dx, es;
};

inline uint8_t RegHigh(uint16_t reg) { return static_cast<uint8_t>(reg >> 8); }
inline uint8_t RegLow(uint16_t reg) { return static_cast<uint8_t>(reg & 0xFF); }
inline uint16_t RegPair(uint8_t high, uint8_t low) {
  return static_cast<uint16_t>((high << 8) | low);
}

constexpr uint16_t kFossilSignature = 0x1954;
constexpr uint8_t kFossilRevision = 5;
constexpr uint8_t kFossilHighestFunction = 0x09;

void Int14(CpuRegs& regs);

// Tests watch the calls that reach the service (the registers as they came in).
using Int14Observer = void (*)(const CpuRegs& in);
void FossilServiceObserve(Int14Observer observer);
bool FossilPortActive(int port);  // 0-based
// Deactivates every port; tests only.
void FossilServiceResetForTesting();
// Tests: how often the service has asked the kernel about a port's input and carrier.
uint64_t FossilKernelAsksForTesting();
