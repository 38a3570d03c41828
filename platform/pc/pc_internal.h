// Wiring between the emulated PC's pieces: the 8259 as the CPU sees it, and the UARTs' state
// shared by the register model and the receiver threads. Nothing outside pc/ includes it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/pc/pc.h"

// pic8259.cpp
struct Pic8259 {
  uint8_t mask = 0xB8;    // the BIOS leaves the serial and printer IRQs masked
  uint8_t requests = 0;   // IRR
  uint8_t inService = 0;  // ISR
  uint8_t lines = 0;      // level of each input, to find rising edges
};
extern Pic8259 pic8259;

// PicSetLine for the UARTs, whose every THRE interrupt moves their line twice: a call there
// costs more than the edge.
inline void PicSetLineHeld(int irq, bool high) {
  uint8_t bit = static_cast<uint8_t>(1u << irq);
  if (high) {
    if (!(pic8259.lines & bit)) pic8259.requests |= bit;
    pic8259.lines |= bit;
  } else {
    pic8259.lines &= static_cast<uint8_t>(~bit);
  }
}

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

// The register model's hot path, inlined into the bus (cpu.cpp): reading IIR and writing THR
// are the two accesses of every byte a driver sends under THRE interrupts. All of it with the
// flag held.
extern Uart8250 uartChips[kUartCount + 1];
// Whether any UART holds sent bytes: the flag's every release looks, so it looks at one word.
extern bool uartAnySent;
void UartPassSent(int com);  // the bytes written to THR go to the line as one run

constexpr int kUartIrqs[kUartCount + 1] = {0, 4, 3, 4, 3};
// The UART that shares each one's IRQ (COM1 and COM3 on IRQ 4, COM2 and COM4 on IRQ 3).
constexpr int kUartIrqPartner[kUartCount + 1] = {0, 3, 4, 1, 2};
constexpr uint8_t kIerData = 0x01, kIerThre = 0x02, kIerLine = 0x04, kIerModem = 0x08;
constexpr uint8_t kIirNone = 0x01, kIirModem = 0x00, kIirThre = 0x02, kIirData = 0x04,
                  kIirLine = 0x06;

// The conditions that may interrupt, as the IER bits that enable them.
inline uint8_t UartEnabled(const Uart8250& u) {
  uint8_t conditions = 0;
  if (u.dataReady) conditions |= kIerData;
  if (u.thriPending) conditions |= kIerThre;
  if (u.lsrErrors) conditions |= kIerLine;
  if (u.msrDeltas) conditions |= kIerModem;
  return conditions & u.ier;
}

// IIR by the enabled conditions, with the chip's priorities: line status, received data,
// transmitter empty, modem status.
constexpr uint8_t kUartIdentOf[16] = {
    kIirNone,  kIirData, kIirThre, kIirData, kIirLine, kIirLine, kIirLine, kIirLine,
    kIirModem, kIirData, kIirThre, kIirData, kIirLine, kIirLine, kIirLine, kIirLine};

inline uint8_t UartIdentify(const Uart8250& u) { return kUartIdentOf[UartEnabled(u)]; }

// OUT2 gates the UART's INTR onto the bus, as on every PC serial card. Two UARTs on one
// IRQ are wired together. Every change to a UART's state ends here, so each one's output
// is kept and only this one's is worked out again.
inline void UartSetIntr(int com, bool intr) {
  Uart8250& u = uartChips[com];
  if (intr == u.intr) return;  // the line is as this UART's last change left it
  u.intr = intr;
  PicSetLineHeld(kUartIrqs[com], intr || uartChips[kUartIrqPartner[com]].intr);
}

inline uint8_t UartReadIdentification(int com) {
  Uart8250& u = uartChips[com];
  uint8_t value = UartIdentify(u);
  if (value == kIirThre) {  // reported, so it is over
    u.thriPending = false;
    // Nothing above it in priority was pending, so only a modem change keeps INTR up.
    UartSetIntr(com, (u.mcr & kMcrOut2) && (u.ier & kIerModem) && u.msrDeltas);
  }
  return value;
}

inline void UartWriteTransmitter(int com, uint8_t value) {
  Uart8250& u = uartChips[com];
  // The byte is on its way at once, so the holding register is empty again. It reaches the
  // line with the others of this interrupt service: one lock and one append a run.
  if (u.sentCount == sizeof u.sent) UartPassSent(com);
  u.sent[u.sentCount++] = value;
  uartAnySent = true;
  u.thriPending = true;
  if (u.ier & kIerThre) {
    UartSetIntr(com, (u.mcr & kMcrOut2) != 0);  // an enabled condition: INTR follows OUT2
  } else {
    bool intr = (u.mcr & kMcrOut2) && UartEnabled(u) != 0;
    UartSetIntr(com, intr);
  }
}
// With the flag held, by the outermost enable before it lets go: every UART's bytes written to
// THR since go to its line, so no one outside the flag ever finds them held.
void UartPassTransmitted();
// With the flag held: the receiver puts a byte into an empty RBR / the line's carrier changed.
void UartPutReceived(int com, uint8_t byte);
void UartNoteCarrier(int com);
