// Emulated 8250 UARTs at the four standard COM addresses (3F8h IRQ 4, 2F8h IRQ 3, 3E8h
// IRQ 4, 2E8h IRQ 3), reached with PortIn/PortOut. Each UART's far side is the COM port's
// line endpoint (platform/line.h): THR hands the byte to the endpoint's transmit buffer,
// the divisor latch sets the endpoint's speed, MSR bit 7 is the endpoint's carrier, and a
// receiver thread per attached line puts the caller's bytes into RBR one at a time and
// raises the UART's interrupt, which reaches the 8259 when MCR OUT2 is set.
//
// Deviations from the chip, on purpose: the transmitter is infinitely fast (THR is empty
// again the moment it is written, so a THRE interrupt follows every write), and the
// receiver thread hands over the next byte only once RBR has been read, so the emulation
// never overruns a driver that keeps up; a driver that does not keep up loses bytes in its
// own ring, exactly as it would on the PC.
#pragma once

#include <cstdint>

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
int UartIrq(int com);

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
bool UartDecodePort(uint16_t port, int& com, int& reg);
uint8_t UartReadRegister(int com, int reg);
void UartWriteRegister(int com, int reg, uint8_t value);

// For tests: the divisor latch as last programmed, the bytes put into RBR since attach,
// and a wait (in the kernel) until that count is reached.
uint16_t UartDivisorLatch(int com);
uint64_t UartBytesDelivered(int com);
bool UartWaitDeliveredForTesting(int com, uint64_t count, int timeoutMs);
// Detaches every line and puts all four UARTs in their power-on state.
void UartResetForTesting();
