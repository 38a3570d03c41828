// The 8259 interrupt controller as the PC BIOS leaves it: edge-triggered, fully nested,
// non-specific end of interrupt. Only what a serial driver uses is modelled: the mask
// register at 21h, EOI 20h at port 20h, and reading the request register at 20h.
#include "platform/pc/pc_internal.h"
#include "platform/pc/pc.h"

Pic8259 pic8259;

void PicSetLine(int irq, bool high) {
  if (irq < 0 || irq > 7) return;
  PicSetLineHeld(irq, high);
}

int PicPendingIrq() {
  uint8_t ready = pic8259.requests & static_cast<uint8_t>(~pic8259.mask);
  for (int irq = 0; irq < 8; ++irq) {
    uint8_t bit = static_cast<uint8_t>(1u << irq);
    if (pic8259.inService & bit) return -1;  // fully nested: nothing of equal or lower priority
    if (ready & bit) return irq;
  }
  return -1;
}

void PicAcknowledge(int irq) {
  uint8_t bit = static_cast<uint8_t>(1u << irq);
  pic8259.requests &= static_cast<uint8_t>(~bit);
  pic8259.inService |= bit;
}

void PicRejectStray(int irq) {
  uint8_t bit = static_cast<uint8_t>(1u << irq);
  pic8259.mask |= bit;
  pic8259.inService &= static_cast<uint8_t>(~bit);
}

uint8_t PicMaskRegister() {
  CpuDisableInterrupts();
  uint8_t mask = pic8259.mask;
  CpuEnableInterrupts();
  return mask;
}

uint8_t PicReadPort(uint16_t port) { return port == kPicMaskPort ? pic8259.mask : pic8259.requests; }

void PicWritePort(uint16_t port, uint8_t value) {
  if (port == kPicMaskPort) {
    pic8259.mask = value;
    return;
  }
  if (value == kPicEndOfInterrupt) {
    for (int irq = 0; irq < 8; ++irq) {
      uint8_t bit = static_cast<uint8_t>(1u << irq);
      if (pic8259.inService & bit) {
        pic8259.inService &= static_cast<uint8_t>(~bit);
        break;
      }
    }
  }
  // Initialisation and other operation command words are not used by the door.
}

void PicResetForTesting() {
  CpuDisableInterrupts();
  pic8259 = Pic8259{};
  CpuVectorsResetForTesting();
  CpuEnableInterrupts();
}
