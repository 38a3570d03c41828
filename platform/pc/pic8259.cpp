// The 8259 interrupt controller as the PC BIOS leaves it: edge-triggered, fully nested,
// non-specific end of interrupt. Only what a serial driver uses is modelled: the mask
// register at 21h, EOI 20h at port 20h, and reading the request register at 20h.
#include "platform/pc/pc_internal.h"
#include "platform/pc/pc.h"

namespace {

// The BIOS leaves the serial and printer IRQs masked until a driver unmasks them.
constexpr uint8_t kPowerOnMask = 0xB8;

struct Pic8259 {
  uint8_t mask = kPowerOnMask;
  uint8_t requests = 0;   // IRR
  uint8_t inService = 0;  // ISR
  uint8_t lines = 0;      // level of each input, to find rising edges
};
Pic8259 pic;

}  // namespace

void PicSetLine(int irq, bool high) {
  if (irq < 0 || irq > 7) return;
  uint8_t bit = static_cast<uint8_t>(1u << irq);
  if (high && !(pic.lines & bit)) pic.requests |= bit;
  if (high)
    pic.lines |= bit;
  else
    pic.lines &= static_cast<uint8_t>(~bit);
}

int PicPendingIrq() {
  uint8_t ready = pic.requests & static_cast<uint8_t>(~pic.mask);
  for (int irq = 0; irq < 8; ++irq) {
    uint8_t bit = static_cast<uint8_t>(1u << irq);
    if (pic.inService & bit) return -1;  // fully nested: nothing of equal or lower priority
    if (ready & bit) return irq;
  }
  return -1;
}

void PicAcknowledge(int irq) {
  uint8_t bit = static_cast<uint8_t>(1u << irq);
  pic.requests &= static_cast<uint8_t>(~bit);
  pic.inService |= bit;
}

void PicRejectStray(int irq) {
  uint8_t bit = static_cast<uint8_t>(1u << irq);
  pic.mask |= bit;
  pic.inService &= static_cast<uint8_t>(~bit);
}

uint8_t PicMaskRegister() {
  CpuDisableInterrupts();
  uint8_t mask = pic.mask;
  CpuEnableInterrupts();
  return mask;
}

uint8_t PicReadPort(uint16_t port) { return port == kPicMaskPort ? pic.mask : pic.requests; }

void PicWritePort(uint16_t port, uint8_t value) {
  if (port == kPicMaskPort) {
    pic.mask = value;
    return;
  }
  if (value == kPicEndOfInterrupt) {
    for (int irq = 0; irq < 8; ++irq) {
      uint8_t bit = static_cast<uint8_t>(1u << irq);
      if (pic.inService & bit) {
        pic.inService &= static_cast<uint8_t>(~bit);
        break;
      }
    }
  }
  // Initialisation and other operation command words are not used by the door.
}

void PicResetForTesting() {
  CpuDisableInterrupts();
  pic = Pic8259{};
  CpuVectorsResetForTesting();
  CpuEnableInterrupts();
}
