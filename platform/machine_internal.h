// Wiring between the emulated machine's pieces (CPU flag, 8259, UARTs); platform only.
#pragma once

#include <cstdint>

// pic8259.cpp
// The highest-priority request that may be delivered now, or -1.
int PicPendingIrq();
// The CPU takes the request: it moves from "requested" to "in service".
void PicAcknowledge(int irq);
// Delivery found an empty vector: mask the IRQ and end its service.
void PicRejectStray(int irq);
uint8_t PicReadPort(uint16_t port);
void PicWritePort(uint16_t port, uint8_t value);

// cpu_interrupts.cpp
// True while the calling thread holds the interrupt flag (inside a disabled section or a handler).
bool CpuFlagHeldByMe();
void CpuVectorsResetForTesting();
