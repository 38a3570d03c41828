// The benchmarks' database: records of a swap-and-sale board, the same for every run.
#pragma once

#include <string>

// DATABASE.DTA of `records` records and its index (with the state that lets the next save
// update it from itself) in the current directory.
void GenerateDatabase(int records);
// The same records as tab-separated lines (title, submitter, date, form rows joined by
// blanks), for loading into another database program.
void WriteRecordsAsTsv(const std::string& path);
