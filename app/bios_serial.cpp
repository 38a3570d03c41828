// The application's own calls of the BIOS serial service on appPort.
#include "app/app.h"
#include "platform/pc/pc.h"

namespace {

CpuRegs Call(uint8_t function, uint8_t al) {
  CpuRegs regs{};
  regs.ax = RegPair(function, al);
  regs.dx = appPort;
  Int14(regs);
  return regs;
}

}  // namespace

void BiosSerialInit(uint8_t port, uint8_t parameter) {
  CpuRegs regs{};
  regs.ax = RegPair(0x00, parameter);
  regs.dx = port;
  Int14(regs);
}

bool BiosSerialDataReady() { return (RegHigh(Call(0x03, 0).ax) & 0x01) != 0; }

// The status the service returns beside the byte is not looked at.
uint8_t BiosSerialReceive() { return RegLow(Call(0x02, 0).ax); }
