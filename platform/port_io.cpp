// The I/O port space: which chip answers which address.
#include "platform/machine_internal.h"
#include "platform/pic8259.h"
#include "platform/uart8250.h"

// An access is one bus cycle: it holds the interrupt flag so that it cannot interleave with
// a handler running on a device thread, and an interrupt it raises is delivered as soon as
// the flag is free again.
uint8_t PortIn(uint16_t port) {
  CpuDisableInterrupts();
  uint8_t value = 0xFF;
  int com = 0, reg = 0;
  if (port == kPicCommandPort || port == kPicMaskPort)
    value = PicReadPort(port);
  else if (UartDecodePort(port, com, reg))
    value = UartReadRegister(com, reg);
  CpuEnableInterrupts();
  return value;
}

void PortOut(uint16_t port, uint8_t value) {
  CpuDisableInterrupts();
  int com = 0, reg = 0;
  if (port == kPicCommandPort || port == kPicMaskPort)
    PicWritePort(port, value);
  else if (UartDecodePort(port, com, reg))
    UartWriteRegister(com, reg, value);
  CpuEnableInterrupts();
}
