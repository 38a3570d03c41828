// File helpers over the platform's DOS-style files.
#pragma once

#include <string_view>

bool FileExists(std::string_view name);    // directory search, wildcards allowed
bool FileReadable(std::string_view name);  // opens for reading and closes again
