// The benchmarks' database: records of a swap-and-sale board, the same for every run.
#pragma once

// DATABASE.DTA of `records` records and its index (with the state that lets the next save
// update it from itself) in the current directory.
void GenerateDatabase(int records);
