// Read-only file views for the record store's full passes: the page cache is read in
// place instead of being copied into a buffer first.
#include <sys/mman.h>

#include "platform/files.h"

const uint8_t* DosMapRead(DosFile& file, int64_t offset, size_t length) {
  if (file.fd < 0 || length == 0 || offset < 0 || offset % 4096 != 0) return nullptr;
  void* view = mmap(nullptr, length, PROT_READ, MAP_SHARED, file.fd, static_cast<off_t>(offset));
  if (view == MAP_FAILED) return nullptr;
  return static_cast<const uint8_t*>(view);
}

void DosUnmapRead(const uint8_t* view, size_t length) {
  if (view != nullptr) munmap(const_cast<uint8_t*>(view), length);
}
