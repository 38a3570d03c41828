// Lines for the sysop from floors that cannot reach the console; the console registers as
// their sink.
#include "platform/os/os.h"

namespace {

// Set from the console's static initialiser, so plain pointers that need no construction.
NoticeWriter writer = nullptr;
NoticeShower shower = nullptr;

}  // namespace

void NoticeSetSink(NoticeWriter write, NoticeShower show) {
  writer = write;
  shower = show;
}

bool NoticeWrite(std::string_view line) { return writer != nullptr && writer(line); }

void NoticeShowNow() {
  if (shower != nullptr) shower();
}
