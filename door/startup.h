// Door start-up and the command line.
#pragma once

#include <string_view>

void DoorStart(std::string_view configFileName);
// The com port information screen, shown after a remote start's reader.
void ShowComPortInfo();
