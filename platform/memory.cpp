/*
 * Multiplies the system's available page count by its page size, unless a test has set a nonzero
 * figure.
 */
#include "platform/memory.h"

#include <unistd.h>

namespace {
uint64_t fixedForTesting = 0;
}

uint64_t MemoryAvailable() {
  if (fixedForTesting) return fixedForTesting;
  long pages = sysconf(_SC_AVPHYS_PAGES);
  long pageSize = sysconf(_SC_PAGESIZE);
  // sysconf gives -1 when it has no answer; callers then get 0.
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

void MemorySetAvailableForTesting(uint64_t bytes) { fixedForTesting = bytes; }
