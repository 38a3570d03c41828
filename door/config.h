// The door configuration file ("tabrinel.ctl").
#pragma once

#include <string_view>

// Sets every configuration default in doorSession, then reads the file; ends the program
// (exit code 0, after its message) when the file is missing or a line is invalid.
void ReadDoorConfig(std::string_view fileName);
