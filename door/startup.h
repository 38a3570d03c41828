// Door start-up and the command line.
#pragma once

#include <string_view>

void DoorStart(std::string_view configFileName);
// The com port information screen, shown after a remote start's reader.
void ShowComPortInfo();
// The caller's facts, one per line on the local console: the com port screen and the
// sysop's information screen share them.
void WriteCallerFacts();

// start_messages.cpp. A start-up failure: on the console as given, in the log, and again after
// the door's screen is gone (bells left out of both); Kept: only the latter two, for a
// console line of its own form.
void DoorStartFailure(std::string_view line);
void DoorStartFailureKept(std::string_view line);
// Something start-up goes on from (a configuration line taken as 0): the console and the log.
void DoorStartWarning(std::string_view line);
