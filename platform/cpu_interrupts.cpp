// The CPU interrupt flag, the vector table and interrupt delivery.
#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/machine_internal.h"
#include "platform/pic8259.h"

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

// Runs with the flag held by the outermost level of the calling thread.
void DeliverPending() {
  for (;;) {
    int irq = PicPendingIrq();
    if (irq < 0) return;
    PicAcknowledge(irq);
    InterruptHandler handler = vectors[kIrqVectorBase + irq];
    if (handler == nullptr) {
      PicRejectStray(irq);
      continue;
    }
    inHandler = true;
    handler();
    inHandler = false;
    {
      std::lock_guard<std::mutex> lock(servedMutex);
      ++served;
    }
    servedSignal.notify_all();
  }
}

}  // namespace

void CpuDisableInterrupts() {
  if (disableDepth++ == 0) cpuFlag.lock();
}

void CpuEnableInterrupts() {
  if (disableDepth == 0) return;  // an unbalanced enable changes nothing
  if (disableDepth == 1 && !inHandler) DeliverPending();
  if (--disableDepth == 0) cpuFlag.unlock();
}

bool CpuFlagHeldByMe() { return disableDepth > 0; }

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
