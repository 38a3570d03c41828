// The emulated PC's CPU and its address spaces: the interrupt flag, the vector table and
// interrupt delivery, the I/O port bus, and the free-memory count.
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/pc/pc_internal.h"
#include "platform/pc/pc.h"

namespace {

// Taken by a thread's outermost disable only: every port access nests one inside the
// driver's own, and a second lock of a held flag would only count what depth counts.
std::mutex cpuFlag;
thread_local int disableDepth = 0;
// Set while a handler runs; x86 clears IF on entry, so nothing nests inside a handler.
bool inHandler = false;

std::array<InterruptHandler, 256> vectors{};

std::mutex servedMutex;
std::condition_variable servedSignal;
uint64_t served = 0;

// Runs with the flag held by the outermost level of the calling thread. The count of served
// interrupts goes up once for the whole batch: nobody can look at it while the flag is held
// (CpuHalt's waiter wakes to take the flag), so one lock serves the batch.
void DeliverPending() {
  uint64_t servedHere = 0;
  for (;;) {
    int irq = PicPendingIrq();
    if (irq < 0) break;
    PicAcknowledge(irq);
    InterruptHandler handler = vectors[kIrqVectorBase + irq];
    if (handler == nullptr) {
      PicRejectStray(irq);
      continue;
    }
    inHandler = true;
    handler();
    inHandler = false;
    ++servedHere;
  }
  if (servedHere == 0) return;
  {
    std::lock_guard<std::mutex> lock(servedMutex);
    served += servedHere;
  }
  servedSignal.notify_all();
}

}  // namespace

void CpuDisableInterrupts() {
  if (disableDepth++ == 0) cpuFlag.lock();
}

void CpuEnableInterrupts() {
  if (disableDepth == 0) return;  // an unbalanced enable changes nothing
  if (disableDepth == 1 && !inHandler) {
    DeliverPending();
    UartPassTransmitted();
  }
  if (--disableDepth == 0) cpuFlag.unlock();
}


uint64_t CpuInterruptsServed() {
  std::lock_guard<std::mutex> lock(servedMutex);
  return served;
}

void CpuHalt(uint64_t servedBefore, int timeoutMs) {
  std::unique_lock<std::mutex> lock(servedMutex);
  servedSignal.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                        [&] { return served != servedBefore; });
}

InterruptHandler GetIntVec(uint8_t vector) {
  CpuDisableInterrupts();
  InterruptHandler handler = vectors[vector];
  CpuEnableInterrupts();
  return handler;
}

void SetIntVec(uint8_t vector, InterruptHandler handler) {
  CpuDisableInterrupts();
  vectors[vector] = handler;
  CpuEnableInterrupts();
}

void CpuVectorsResetForTesting() { vectors.fill(nullptr); }

// The I/O port space: which chip answers which address.

// An access is one bus cycle: it holds the interrupt flag so that it cannot interleave with
// a handler running on a device thread, and an interrupt it raises is delivered as soon as
// the flag is free again.
// Inside a section with interrupts disabled (a driver's, or its handler) the flag is held
// already and nothing is delivered before the section ends: the access is the chip's alone.
namespace {

uint8_t BusRead(uint16_t port) {
  int com = 0, reg = 0;
  if (port == kPicCommandPort || port == kPicMaskPort) return PicReadPort(port);
  if (UartDecodePort(port, com, reg))
    return reg == kUartIntIdent ? UartReadIdentification(com) : UartReadRegister(com, reg);
  return 0xFF;
}

void BusWrite(uint16_t port, uint8_t value) {
  int com = 0, reg = 0;
  if (port == kPicCommandPort || port == kPicMaskPort) {
    PicWritePort(port, value);
  } else if (UartDecodePort(port, com, reg)) {
    if (reg == kUartData && !(uartChips[com].lcr & kLcrDlab))
      UartWriteTransmitter(com, value);
    else
      UartWriteRegister(com, reg, value);
  }
}

}  // namespace

uint8_t PortIn(uint16_t port) {
  if (disableDepth > 0) return BusRead(port);
  CpuDisableInterrupts();
  uint8_t value = BusRead(port);
  CpuEnableInterrupts();
  return value;
}

void PortOut(uint16_t port, uint8_t value) {
  if (disableDepth > 0) {
    BusWrite(port, value);
    return;
  }
  CpuDisableInterrupts();
  BusWrite(port, value);
  CpuEnableInterrupts();
}

namespace {
uint64_t fixedForTesting = 0;
}

uint64_t MemoryAvailable() {
  if (fixedForTesting) return fixedForTesting;
  long pages = sysconf(_SC_AVPHYS_PAGES);
  long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

void MemorySetAvailableForTesting(uint64_t bytes) { fixedForTesting = bytes; }
