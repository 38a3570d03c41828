// Wiring between the emulated PC's pieces: the 8259 as the CPU sees it, and the UARTs' state
// shared by the register model and the receiver threads. Nothing outside pc/ includes it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// pic8259.cpp
// The highest-priority request that may be delivered now, or -1.
int PicPendingIrq();
// The CPU takes the request: it moves from "requested" to "in service".
void PicAcknowledge(int irq);
// Delivery found an empty vector: mask the IRQ and end its service.
void PicRejectStray(int irq);
uint8_t PicReadPort(uint16_t port);
void PicWritePort(uint16_t port, uint8_t value);

// cpu.cpp
void CpuVectorsResetForTesting();

// uart8250.cpp, uart_receiver.cpp

struct Uart8250 {
  // Registers; guarded by the CPU interrupt flag.
  uint8_t rbr = 0;
  bool dataReady = false;
  uint8_t ier = 0;
  uint8_t lcr = 0;
  uint8_t mcr = 0;
  uint8_t lsrErrors = 0;   // overrun and the other error bits, until LSR is read
  uint8_t msrDeltas = 0;   // bits 0-3, until MSR is read
  bool lastDcd = false;
  bool thriPending = false;  // THRE interrupt latched, until IIR reports it or THR is written
  bool intr = false;         // the UART's INTR output (before OUT2's gate it is in here too)
  uint8_t scratch = 0;
  // Bytes written to THR, on their way to the line as one run (UartPassTransmitted).
  uint8_t sent[512];
  uint16_t sentCount = 0;
  uint16_t divisor = 0;
  uint16_t divisorApplied = 0;

  // The receiver thread and its hand-over of bytes into RBR.
  bool attached = false;
  std::thread* receiver = nullptr;  // never destroyed while running
  int stopPipe[2] = {-1, -1};
  std::atomic<bool> stopping{false};
  std::mutex rbrMutex;
  std::condition_variable rbrRead;
  uint64_t rbrReads = 0;  // under rbrMutex
  std::atomic<uint64_t> delivered{0};
  std::condition_variable deliveredSignal;  // under rbrMutex
};

Uart8250& UartAt(int com);  // com 1-4
// With the flag held, by the outermost enable before it lets go: every UART's bytes written to
// THR since go to its line, so no one outside the flag ever finds them held.
void UartPassTransmitted();
// With the flag held: the receiver puts a byte into an empty RBR / the line's carrier changed.
void UartPutReceived(int com, uint8_t byte);
void UartNoteCarrier(int com);
