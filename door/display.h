// Paged display of a text file to both screens.
#pragma once

#include <string_view>

void DoorDisplayFile(std::string_view name);
