// The serial front end: the driver chosen once at start-up and the current port.
#include "serial/serial.h"
#include "serial/serial_drivers.h"

namespace {

// Forwards each serial call to one of two drivers, adding the port that the last SerialOpen
// stored, so callers name a port only when opening. Selecting a driver just sets a variable and
// neither opens nor closes a port, so the selection belongs before SerialOpen. Until one is made,
// calls go to the direct driver.
enum class Driver { Fossil, Direct };

Driver driver = Driver::Direct;
uint8_t currentPort = 1;
// The FOSSIL port deactivated before the next initialisation: port 0 the first time, which
// in the FOSSIL's numbering is COM1.
uint8_t fossilPortBefore = 1;

}  // namespace

void SerialSelectFossil() { driver = Driver::Fossil; }
void SerialSelectDirect() { driver = Driver::Direct; }

// The port is stored before the driver is tried, so after a false result the other calls still go
// to the new port.
bool SerialOpen(uint8_t port) {
  currentPort = port;
  if (driver == Driver::Fossil) {
    bool opened = FossilOpen(fossilPortBefore, port);
    // Kept even when the open failed: SerialOpen(2), then SerialOpen(3), gives FossilOpen(1, 2),
    // then FossilOpen(2, 3).
    fossilPortBefore = port;
    return opened;
  }
  DirectCloseAll();
  return DirectOpen(port);
}

void SerialClose() {
  if (driver == Driver::Fossil)
    FossilClose(currentPort);
  else
    DirectCloseAll();
}

void SerialSetBaud(uint32_t rate) {
  if (driver == Driver::Fossil)
    FossilSetBaud(currentPort, rate);
  else
    DirectSetBaud(currentPort, rate);
}

void SerialSend(uint8_t ch) {
  if (driver == Driver::Fossil)
    FossilSend(currentPort, ch);
  else
    DirectSend(currentPort, ch);
}

void SerialSendBlock(const uint8_t* data, size_t count) {
  if (driver == Driver::Fossil)
    FossilSendBlock(currentPort, data, count);
  else
    DirectSendBlock(currentPort, data, count);
}

bool SerialCharReady() {
  return driver == Driver::Fossil ? FossilCharReady(currentPort) : DirectCharReady(currentPort);
}

uint8_t SerialReceive() {
  return driver == Driver::Fossil ? FossilReceive(currentPort) : DirectReceive(currentPort);
}

bool SerialCarrier() {
  return driver == Driver::Fossil ? FossilCarrier(currentPort) : DirectCarrier(currentPort);
}

void SerialFlushOutput() {
  if (driver == Driver::Fossil)
    FossilFlushOutput(currentPort);
  else
    DirectFlushOutput(currentPort);
}

void SerialPurgeOutput() {
  if (driver == Driver::Fossil)
    FossilPurgeOutput(currentPort);
  else
    DirectPurgeOutput(currentPort);
}
