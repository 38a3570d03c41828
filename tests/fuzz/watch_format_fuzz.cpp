// libFuzzer entry for the watch socket's messages as either end takes them: the framing, cut
// where the first byte says (a message may come in two reads), a screen refresh applied to
// the watcher's copy, and a node record. Whatever is taken whole must be sent back the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/watch/watch.h"

namespace {

bool SameScreen(const TextScreen& a, const TextScreen& b) {
  if (a.rows != b.rows || a.cursorColumn != b.cursorColumn || a.cursorRow != b.cursorRow ||
      a.cursorStart != b.cursorStart || a.cursorEnd != b.cursorEnd)
    return false;
  for (int r = 0; r < a.rows; ++r)
    if (std::memcmp(a.cells[r], b.cells[r], sizeof a.cells[r]) != 0) return false;
  return true;
}

void CheckScreen(const std::string& payload, TextScreen& mirror) {
  int bells = 0;
  if (!WatchApplyScreen(payload, mirror, bells)) {
    mirror = TextScreen{};  // the watcher ends the session on a refresh it cannot read
    mirror.rows = 25;
    return;
  }
  if (mirror.rows != 25 && mirror.rows != kScreenMaxRows) std::abort();
  if (mirror.cursorColumn < 1 || mirror.cursorColumn > kScreenColumns || mirror.cursorRow < 1 ||
      mirror.cursorRow > mirror.rows)
    std::abort();
  static TextScreen copy;
  copy = TextScreen{};
  copy.rows = 25;
  int bellsBack = -1;
  if (!WatchApplyScreen(WatchEncodeScreen(mirror, nullptr, bells), copy, bellsBack)) std::abort();
  if (!SameScreen(copy, mirror) || bellsBack != bells) std::abort();
}

void CheckNode(const std::string& payload) {
  NodeRecord record;
  if (!WatchDecodeNode(payload, record)) return;
  NodeRecord back;
  if (!WatchDecodeNode(WatchEncodeNode(record), back)) std::abort();
  if (back.node != record.node || back.pid != record.pid || back.minutesLeft != record.minutesLeft ||
      back.since != record.since || back.caller != record.caller || back.activity != record.activity)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t cut = bytes.empty() ? 0 : data[0] % (bytes.size() + 1);
  static TextScreen mirror;
  mirror = TextScreen{};
  mirror.rows = 25;

  std::string buffer, taken;
  WatchMessage message;
  for (const std::string& piece : {bytes.substr(0, cut), bytes.substr(cut)}) {
    buffer += piece;
    while (WatchTakeMessage(buffer, message)) {
      WatchAppendMessage(taken, message.type, message.payload);
      if (message.type == kWatchTypeScreen) CheckScreen(message.payload, mirror);
      if (message.type == kWatchTypeNode) CheckNode(message.payload);
    }
  }
  // Framed again, the messages are the bytes they were taken from; the rest waits whole.
  if (taken + buffer != bytes) std::abort();
  return 0;
}
