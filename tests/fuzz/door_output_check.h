// What the door sends the caller, checked: every ESC starts one of the door's own
// sequences (CSI, parameters of digits and ";", a final letter). A text from a file that
// carried its own ESC to the caller would break this.
#pragma once

#include <string_view>

inline bool SentEscapesAreTheDoorsOwn(std::string_view sent) {
  for (size_t at = sent.find('\x1b'); at != std::string_view::npos; at = sent.find('\x1b', at + 1)) {
    size_t i = at + 1;
    if (i >= sent.size() || sent[i] != '[') return false;
    for (++i; i < sent.size() && ((sent[i] >= '0' && sent[i] <= '9') || sent[i] == ';'); ++i) {
    }
    if (i >= sent.size() || !((sent[i] >= 'A' && sent[i] <= 'Z') || (sent[i] >= 'a' && sent[i] <= 'z')))
      return false;
  }
  return true;
}
