// The benchmarks' ANSI art: a file's bytes, or a megabyte that mixes the given control
// sequences with runs of letters and box characters, the same for every run.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

std::string GeneratedArt(size_t bytes, std::initializer_list<std::string_view> pieces);
// The file's bytes when a path is given (and is not "-"), else GeneratedArt of a megabyte.
std::string ArtOrGenerated(const char* path, std::initializer_list<std::string_view> pieces);
