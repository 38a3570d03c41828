// Chat between the sysop and the caller, with the word wrap both screens share.
#include "door/hotkeys.h"
#include "door/input.h"
#include "door/output.h"
#include "door/session.h"
#include "platform/console/console.h"
#include "platform/watch/watch.h"

namespace {

constexpr uint8_t kAnnounceColour = 12;
constexpr uint8_t kSysopColour = 9;
constexpr uint8_t kCallerColour = 14;

}  // namespace

void ChatNoteKey(ChatWord& word, uint8_t key, int cursorColumn) {
  switch (key) {
    case kKeyBackspace:
      if (!word.text.empty()) word.text.pop_back();
      break;
    case kKeyEnter:
      word.startColumn = 0;
      word.text.clear();
      break;
    case ' ':
      word.startColumn = cursorColumn;
      word.text.clear();
      break;
    default: word.text += static_cast<char>(key); break;
  }
}

int ChatWrapErase(const ChatWord& word, int cursorColumn) {
  if (cursorColumn <= kChatWrapColumn) return -1;
  if (word.startColumn == 0) return 0;
  return cursorColumn > word.startColumn ? cursorColumn - word.startColumn : 0;
}

void SysopChat() {
  NodeActivityPush("chat");
  DoorWriteLn("");
  DoorSetForeground(kAnnounceColour);
  DoorWriteLn("Chat mode enabled. ESC exits.");
  DoorSetForeground(kSysopColour);
  bool lastFromCaller = false;
  ChatWord word;
  uint8_t key;
  do {
    key = DoorReadKey();
    // The colour goes out only when the other side starts typing.
    if (doorInput.lastKeyFromRemote != lastFromCaller) {
      lastFromCaller = doorInput.lastKeyFromRemote;
      DoorSetForeground(lastFromCaller ? kCallerColour : kSysopColour);
    }
    DoorWrite(std::string(1, static_cast<char>(key)));
    if (key == kKeyBackspace) DoorWrite(" \b");
    if (key == kKeyEnter) DoorWrite("\n");
    ChatNoteKey(word, key, ConsoleWhereX());
    int erase = ChatWrapErase(word, ConsoleWhereX());
    if (erase >= 0) {
      // Without a blank on the line there is no word to carry: the line simply breaks.
      if (word.startColumn == 0) {
        DoorWriteLn("");
      } else {
        for (int i = 0; i < erase; ++i) DoorWrite("\b \b");
        DoorWriteLn("");
        DoorWrite(word.text);
      }
    }
  } while (key != kKeyEsc);
  DoorSetForeground(static_cast<uint8_t>(doorSession.defaultForeground));
  NodeActivityPop();
}
