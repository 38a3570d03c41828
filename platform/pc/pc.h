// The emulated PC under the door's serial drivers, its speaker and its sound device.
#pragma once

#include <cstdint>
#include <vector>

// cpu.cpp: the parts of the PC that an interrupt-driven serial driver programs directly
// besides its chips: the I/O port space, the interrupt vector table and the CPU's interrupt
// flag; and the free-memory count.
//
// The interrupt flag is a process-wide recursive lock. CpuDisableInterrupts takes it and
// CpuEnableInterrupts gives it back; when the outermost enable of a thread runs, the
// interrupts that became pending meanwhile are delivered on that thread, before the lock is
// released. Handlers therefore always run with the flag held, as on the PC, and a device
// thread (the emulated UART's receiver) raises an interrupt simply by taking the flag,
// changing its device and enabling again.

using InterruptHandler = void (*)();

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

// How much memory a program may still take, as DOS's free-memory count told it. Only the
// voice driver's start-up sizes its buffers by it.
uint64_t MemoryAvailable();
// Tests fix the answer (0 returns to asking the machine).
void MemorySetAvailableForTesting(uint64_t bytes);

// pic8259.cpp: the 8259 interrupt controller (mask at 21h, end-of-interrupt at 20h).

constexpr uint16_t kPicCommandPort = 0x20;
constexpr uint16_t kPicMaskPort = 0x21;
constexpr uint8_t kPicEndOfInterrupt = 0x20;
constexpr uint8_t kIrqVectorBase = 8;  // IRQ n arrives on vector n + 8

// Device side: an 8259 input (IRQ 0 to 7) changed level. The controller latches a rising
// edge as a request. Called with the interrupt flag held.
void PicSetLine(int irq, bool high);
uint8_t PicMaskRegister();

// Back to the power-on state (vectors empty, IRQs 3 to 7 masked); tests only.
void PicResetForTesting();

// Emulated 8250 UARTs at the four standard COM addresses (3F8h IRQ 4, 2F8h IRQ 3, 3E8h
// IRQ 4, 2E8h IRQ 3), reached with PortIn/PortOut. Each UART's far side is the COM port's
// line endpoint (platform/line/line.h): THR hands the byte to the endpoint's transmit buffer,
// the divisor latch sets the endpoint's speed, MSR bit 7 is the endpoint's carrier, and a
// receiver thread per attached line puts the caller's bytes into RBR one at a time and
// raises the UART's interrupt, which reaches the 8259 when MCR OUT2 is set.
//
// Deviations from the chip, on purpose: the transmitter is infinitely fast (THR is empty
// again the moment it is written, so a THRE interrupt follows every write), and the
// receiver thread hands over the next byte only once RBR has been read, so the emulation
// never overruns a driver that keeps up; a driver that does not keep up loses bytes in its
// own ring, exactly as it would on the PC.

constexpr int kUartCount = 4;

// Register offsets from the base address.
constexpr int kUartData = 0;        // RBR / THR, divisor low with DLAB
constexpr int kUartIntEnable = 1;   // IER, divisor high with DLAB
constexpr int kUartIntIdent = 2;    // IIR
constexpr int kUartLineCtrl = 3;    // LCR
constexpr int kUartModemCtrl = 4;   // MCR
constexpr int kUartLineStatus = 5;  // LSR
constexpr int kUartModemStatus = 6; // MSR
constexpr int kUartScratch = 7;

constexpr uint8_t kLcrDlab = 0x80;
constexpr uint8_t kMcrOut2 = 0x08;
constexpr uint8_t kMsrDcd = 0x80;
constexpr uint8_t kMsrDeltaDcd = 0x08;
constexpr uint8_t kLsrDataReady = 0x01;
constexpr uint8_t kLsrOverrun = 0x02;
constexpr uint8_t kLsrThrEmpty = 0x20;
constexpr uint8_t kLsrTxEmpty = 0x40;

uint16_t UartBaseAddress(int com);  // com 1-4

// Connects the UART of COM port `com` to its line endpoint (opening it if need be) and
// starts the receiver thread. False, with the endpoint's console message, when it cannot be
// opened. Detach stops and joins the receiver thread; the endpoint stays open (like a modem
// that keeps the call when a program lets go of the port). Call both with interrupts enabled.
bool UartAttachLine(int com);
void UartDetachLine(int com);
bool UartLineAttached(int com);
// Stops every receiver thread; for the end of the process.
void UartDetachAll();

// Register access for PortIn/PortOut; called with the interrupt flag held.
// Every port access decodes: the four bases (3F8h, 2F8h, 3E8h, 2E8h) differ only in bits 8
// and 4.
inline bool UartDecodePort(uint16_t port, int& com, int& reg) {
  if ((port & ~0x117u) != 0x2E8) return false;
  com = 1 + ((port & 0x100) ? 0 : 1) + ((port & 0x10) ? 0 : 2);
  reg = port & 7;
  return true;
}
uint8_t UartReadRegister(int com, int reg);
void UartWriteRegister(int com, int reg, uint8_t value);

// For tests: the divisor latch as last programmed, the bytes put into RBR since attach,
// and a wait (in the kernel) until that count is reached.
uint16_t UartDivisorLatch(int com);
uint64_t UartBytesDelivered(int com);
bool UartWaitDeliveredForTesting(int com, uint64_t count, int timeoutMs);
// Detaches every line and puts all four UARTs in their power-on state.
void UartResetForTesting();

// Interrupt 14h: a FOSSIL-style communications service (revision 5 calling conventions)
// over the line endpoints, which also stands in for the BIOS serial service.
//
// DX is the port, 0-based (COM1 is port 0). On a port where function 04h succeeded the
// FOSSIL functions below act on the endpoint with the service's own transmit buffer; on any
// other port the call is the BIOS's and goes to the emulated UART, as it would on a PC where
// no FOSSIL is loaded.
//   00h  set line: AL = rate (bits 7-5), parity, stop bits, word length; AX = status
//   01h  transmit AL, waiting until the buffer takes it; AX = status
//   02h  receive, waiting for a byte; AL = byte, AH = 0 (80h if the caller has gone)
//   03h  status: AH = line status (bit 0 data ready, bit 5 room to send, bit 6 all sent),
//        AL = modem status (bit 7 DCD, bit 3 always set)
//   04h  initialise: opens the endpoint; AX = 1954h, BL = highest function, BH = revision
//        (AX = 0 and nothing opened when the endpoint cannot be opened)
//   05h  deinitialise (the line stays up: DTR is left alone)
//   08h  wait until everything sent has left the buffer
//   09h  discard what is waiting to be sent
//   19h  transmit a block: CX bytes from ES:DI (here `block`, a flat pointer, as the emulation
//        has no segments); AX = the count taken, which is all of it: like 01h the call waits
//        while the buffer is full, and it reads no status

struct CpuRegs {
  uint16_t ax, bx, cx, dx, es;
  const void* block;  // ES:DI of the block calls
};

inline uint8_t RegHigh(uint16_t reg) { return static_cast<uint8_t>(reg >> 8); }
inline uint8_t RegLow(uint16_t reg) { return static_cast<uint8_t>(reg & 0xFF); }
inline uint16_t RegPair(uint8_t high, uint8_t low) {
  return static_cast<uint16_t>((high << 8) | low);
}

constexpr uint16_t kFossilSignature = 0x1954;
constexpr uint8_t kFossilRevision = 5;
constexpr uint8_t kFossilHighestFunction = 0x19;

void Int14(CpuRegs& regs);

// Tests watch the calls that reach the service (the registers as they came in).
using Int14Observer = void (*)(const CpuRegs& in);
void FossilServiceObserve(Int14Observer observer);
bool FossilPortActive(int port);  // 0-based
// Deactivates every port; tests only.
void FossilServiceResetForTesting();
// Tests: how often the service has asked the kernel about a port's input and carrier.
uint64_t FossilKernelAsksForTesting();

// The PC speaker: a square tone switched on at a frequency and off again. Real output goes to
// the machine's sound system when one is present, to the console speaker on a Linux virtual
// terminal, and nowhere otherwise; callers keep their own timing (Delay) either way.

void SpeakerSound(uint16_t hz);  // 0 is the same as SpeakerNoSound
void SpeakerNoSound();

// Tests swap the real output for a recording: every switch is kept in order, hz 0 for off.
struct SpeakerEvent {
  uint16_t hz;
  uint64_t atMillis;  // ClockMillis() when the switch happened
};
void SpeakerRecordForTesting(bool record);
const std::vector<SpeakerEvent>& SpeakerRecordedEvents();
void SpeakerClearRecording();

// The voice card in place of the Sound Blaster voice driver: the driver's function numbers
// are answered from the machine's sound system. The card counts as present when the
// machine offers a playback device (an ALSA /dev/snd/pcmC*D*p node) or a sound server's
// socket (PulseAudio or PipeWire in $XDG_RUNTIME_DIR, or $PULSE_SERVER set).

enum SoundDevFunction : int {
  kSoundDevSetInterrupt = 2,
  kSoundDevInitialise = 3,   // 0 ready; 1 the card fails (no sound device)
  kSoundDevStatusWord = 5,   // argument: where the driver reports its status
  kSoundDevTerminate = 9,
};

bool SoundDevPresent();
// The driver's entry: a function number and its argument (a number, or the status word for
// function 5); gives the driver's 16-bit result. Unknown functions answer 0.
uint16_t SoundDevCall(int function, uint32_t argument, uint16_t* status);

// Tests: every call's function number in order, and a fixed result for function 3
// (negative: probe the machine again).
const std::vector<int>& SoundDevCallLog();
void SoundDevSetInitResultForTesting(int result);
void SoundDevResetForTesting();

