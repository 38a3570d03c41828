// Door start-up and the command line.
#pragma once

#include <string_view>

void DoorStart(std::string_view configFileName);
// The com port information screen, shown after a remote start's reader.
void ShowComPortInfo();
// The caller's facts, one per line on the local console: the com port screen and the
// sysop's information screen share them.
void WriteCallerFacts();
