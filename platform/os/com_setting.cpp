// The TABRINEL_COMn settings as the environment gives them. The line opens what they name;
// the console reads them too, because a terminal a caller is on must never be the sysop's.
#include "platform/os/os.h"

#include <cstdlib>

#include "platform/text/text.h"

namespace {

ComOpenedHook openedHook = nullptr;

}  // namespace

std::string ComSettingFromEnvironment(int com) {
  std::string name = "TABRINEL_COM" + std::to_string(com);
  const char* value = std::getenv(name.c_str());
  return value != nullptr ? std::string(value) : std::string();
}

int ComCharsetWordIndex(std::string_view word) {
  for (size_t i = 0; i < std::size(kComCharsetWords); ++i)
    if (AsciiSameIgnoringCase(word, kComCharsetWords[i])) return static_cast<int>(i);
  return -1;
}

std::string_view ComSettingEndpoint(std::string_view setting) {
  // A charset after the last comma is the caller's profile, not part of the endpoint.
  const size_t comma = setting.rfind(',');
  if (comma != std::string_view::npos && ComCharsetWordIndex(setting.substr(comma + 1)) >= 0)
    return setting.substr(0, comma);
  return setting;
}

bool ComSettingDescriptor(std::string_view text, int& fd) {
  if (text.empty() || text.size() > 9) return false;
  fd = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    fd = fd * 10 + (c - '0');
  }
  return true;
}

void ComSetOpenedHook(ComOpenedHook hook) { openedHook = hook; }

void ComNoteOpened(int fd) {
  if (openedHook != nullptr) openedHook(fd);
}
