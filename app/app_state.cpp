/*
 * Holds global state shared across the application's screens and commands.
 */
#include "app/app.h"

ProgramConfig programConfig{};
DbRecord currentRecord{};
// Passed in DX on each Int14 data call.
uint8_t appPort = 0;
