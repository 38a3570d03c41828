// The far side of each emulated UART: a thread per attached line that blocks in poll() on
// the endpoint, and hands every byte the caller sends to the UART as the chip's receiver
// would, raising its interrupt.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "platform/line/line.h"
#include "platform/pc/pc.h"
#include "platform/pc/pc_internal.h"
#include "platform/os/os.h"

namespace {

constexpr int kHandOverWaitMs = 1000;

// Puts the byte into RBR once the driver has taken the previous one. A driver with receive
// interrupts on takes it inside the enable below, on this thread.
void HandOver(int com, uint8_t byte) {
  Uart8250& u = UartAt(com);
  while (!u.stopping) {
    CpuDisableInterrupts();
    bool free = !u.dataReady;
    if (free) UartPutReceived(com, byte);
    uint64_t reads;
    {
      std::lock_guard<std::mutex> lock(u.rbrMutex);
      reads = u.rbrReads;
    }
    CpuEnableInterrupts();
    if (free) {
      std::lock_guard<std::mutex> lock(u.rbrMutex);
      ++u.delivered;
      u.deliveredSignal.notify_all();
      return;
    }
    std::unique_lock<std::mutex> lock(u.rbrMutex);
    u.rbrRead.wait_for(lock, std::chrono::milliseconds(kHandOverWaitMs),
                       [&] { return u.rbrReads != reads || u.stopping; });
  }
}

void ReceiverLoop(int com) {
  Uart8250& u = UartAt(com);
  bool carrierSeen = true;
  while (!u.stopping) {
    uint8_t byte;
    bool any = false;
    while (!u.stopping && LineTakeByte(com, byte)) {
      HandOver(com, byte);
      any = true;
    }
    if (any) WaitWake();
    if (u.stopping) break;
    if (carrierSeen && !LineCarrier(com)) {
      // The caller hung up: the modem drops DCD, which raises a modem-status interrupt.
      carrierSeen = false;
      CpuDisableInterrupts();
      UartNoteCarrier(com);
      CpuEnableInterrupts();
      WaitWake();
    }
    if (LineWaitInput(com, -1, u.stopPipe[0])) LinePullInput(com);
  }
}

}  // namespace

bool UartAttachLine(int com) {
  if (com < 1 || com > kUartCount) return false;
  Uart8250& u = UartAt(com);
  if (u.attached) return true;
  if (!LineOpen(com)) return false;
  if (pipe2(u.stopPipe, O_CLOEXEC) != 0) return false;
  static bool exitHookInstalled = false;
  if (!exitHookInstalled) {
    exitHookInstalled = true;
    std::atexit(UartDetachAll);  // no thread may outlive the program's statics
  }
  LineSetThreadReader(com, true);
  u.stopping = false;
  CpuDisableInterrupts();
  u.attached = true;
  UartNoteCarrier(com);
  u.msrDeltas = 0;  // the carrier was there when the modem came on: no change to report
  CpuEnableInterrupts();
  u.receiver = new std::thread(ReceiverLoop, com);
  return true;
}

void UartDetachLine(int com) {
  if (com < 1 || com > kUartCount) return;
  Uart8250& u = UartAt(com);
  if (!u.attached) return;
  {
    std::lock_guard<std::mutex> lock(u.rbrMutex);
    u.stopping = true;
    u.rbrRead.notify_all();
  }
  char stop = 1;
  (void)!write(u.stopPipe[1], &stop, 1);
  u.receiver->join();
  delete u.receiver;
  u.receiver = nullptr;
  close(u.stopPipe[0]);
  close(u.stopPipe[1]);
  u.stopPipe[0] = u.stopPipe[1] = -1;
  CpuDisableInterrupts();
  u.attached = false;
  CpuEnableInterrupts();
  LineSetThreadReader(com, false);
  LineFlush(com);
}

bool UartLineAttached(int com) { return com >= 1 && com <= kUartCount && UartAt(com).attached; }

void UartDetachAll() {
  for (int com = 1; com <= kUartCount; ++com) UartDetachLine(com);
}

uint64_t UartBytesDelivered(int com) {
  if (com < 1 || com > kUartCount) return 0;
  return UartAt(com).delivered;
}

bool UartWaitDeliveredForTesting(int com, uint64_t count, int timeoutMs) {
  Uart8250& u = UartAt(com);
  std::unique_lock<std::mutex> lock(u.rbrMutex);
  return u.deliveredSignal.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [&] { return u.delivered >= count; });
}

void UartResetForTesting() {
  UartDetachAll();
  CpuDisableInterrupts();
  for (int com = 1; com <= kUartCount; ++com) {
    Uart8250& u = UartAt(com);
    u.rbr = 0;
    u.dataReady = false;
    u.ier = u.lcr = u.mcr = u.lsrErrors = u.msrDeltas = u.scratch = 0;
    u.lastDcd = u.thriPending = u.intr = false;
    u.divisor = u.divisorApplied = 0;
    u.sentCount = 0;
    u.delivered = 0;
  }
  CpuEnableInterrupts();
}
