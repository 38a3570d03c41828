// The two drivers behind the serial front end; serial/ only. Each works on the 1-based port
// it is given.
#pragma once

#include <cstddef>
#include <cstdint>

// fossil.cpp: the FOSSIL calls through interrupt 14h, port numbered port - 1.
bool FossilOpen(uint8_t previousPort, uint8_t port);
void FossilClose(uint8_t port);
void FossilSetBaud(uint8_t port, uint32_t rate);
uint8_t FossilLineSetting(uint32_t rate);
void FossilSend(uint8_t port, uint8_t ch);
void FossilSendBlock(uint8_t port, const uint8_t* data, size_t count);
bool FossilCharReady(uint8_t port);
uint8_t FossilReceive(uint8_t port);
bool FossilCarrier(uint8_t port);
void FossilFlushOutput(uint8_t port);
void FossilPurgeOutput(uint8_t port);

// direct.cpp: the interrupt-driven 8250 driver.
constexpr int kDirectPortCount = 4;
constexpr uint16_t kDirectReceiveSize = 2048;
constexpr uint16_t kDirectTransmitSize = 256;
bool DirectOpen(uint8_t port);
void DirectCloseAll();
bool DirectIsOpen(uint8_t port);
void DirectSetBaud(uint8_t port, uint32_t rate);
uint16_t DirectDivisor(uint32_t rate);
void DirectSend(uint8_t port, uint8_t ch);
void DirectSendBlock(uint8_t port, const uint8_t* data, size_t count);
bool DirectCharReady(uint8_t port);
uint8_t DirectReceive(uint8_t port);
bool DirectCarrier(uint8_t port);
void DirectFlushOutput(uint8_t port);
void DirectPurgeOutput(uint8_t port);
// The receive ring's overflow flag (characters were lost), for tests.
bool DirectReceiveOverflowed(uint8_t port);
