// The serial front end: one set of operations routed to the FOSSIL-style service or to the
// program's own interrupt-driven 8250 driver.
#pragma once

#include <cstddef>
#include <cstdint>

void SerialSelectFossil();
void SerialSelectDirect();
bool SerialOpen(uint8_t port);  // 1-based; false when the port could not be opened
void SerialClose();
void SerialSetBaud(uint32_t rate);  // bits per second
void SerialSend(uint8_t ch);
// A run of bytes in as few driver calls as the driver allows; the same bytes as SerialSend of
// each in turn.
void SerialSendBlock(const uint8_t* data, size_t count);
bool SerialCharReady();
uint8_t SerialReceive();  // 0 when nothing is waiting
bool SerialCarrier();
void SerialFlushOutput();
void SerialPurgeOutput();
