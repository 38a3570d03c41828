// How much memory a program may still take, as DOS's free-memory count told it. Only the
// voice driver's start-up sizes its buffers by it.
#pragma once

#include <cstdint>

uint64_t MemoryAvailable();
// Tests fix the answer (0 returns to asking the machine).
void MemorySetAvailableForTesting(uint64_t bytes);
