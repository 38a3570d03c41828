// The parts of the PC that an interrupt-driven serial driver programs directly: the I/O
// port space, the 8259 interrupt controller (mask at 21h, end-of-interrupt at 20h), the
// interrupt vector table and the CPU's interrupt flag.
//
// The interrupt flag is a process-wide recursive lock. CpuDisableInterrupts takes it and
// CpuEnableInterrupts gives it back; when the outermost enable of a thread runs, the
// interrupts that became pending meanwhile are delivered on that thread, before the lock is
// released. Handlers therefore always run with the flag held, as on the PC, and a device
// thread (the emulated UART's receiver) raises an interrupt simply by taking the flag,
// changing its device and enabling again.
#pragma once

#include <cstdint>

using InterruptHandler = void (*)();

constexpr uint16_t kPicCommandPort = 0x20;
constexpr uint16_t kPicMaskPort = 0x21;
constexpr uint8_t kPicEndOfInterrupt = 0x20;
constexpr uint8_t kIrqVectorBase = 8;  // IRQ n arrives on vector n + 8

// Port I/O. UART registers and the 8259 are decoded; any other port reads as FFh.
uint8_t PortIn(uint16_t port);
void PortOut(uint16_t port, uint8_t value);

// The vector table; an empty vector behaves like the BIOS default for a stray hardware
// interrupt: the IRQ is masked and acknowledged.
InterruptHandler GetIntVec(uint8_t vector);
void SetIntVec(uint8_t vector, InterruptHandler handler);

void CpuDisableInterrupts();
void CpuEnableInterrupts();
// HLT for a program that waits on its own interrupt handler: gives the number of interrupts
// served so far, and sleeps (in the kernel) until that number has changed or the timeout has
// passed. Call with interrupts enabled.
uint64_t CpuInterruptsServed();
void CpuHalt(uint64_t servedBefore, int timeoutMs);

// Device side: an 8259 input (IRQ 0 to 7) changed level. The controller latches a rising
// edge as a request. Called with the interrupt flag held.
void PicSetLine(int irq, bool high);
uint8_t PicMaskRegister();

// Back to the power-on state (vectors empty, IRQs 3 to 7 masked); tests only.
void PicResetForTesting();
