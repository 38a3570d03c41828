// The sysop's hot keys, served inside DoorWaitKey from the local keyboard only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/console/console.h"

// Serves the scan code when it is a hot key; true when it was one (the key is consumed).
bool DoorServeHotKey(uint8_t scanCode);
void DropToDos();
void SysopChat();
void ShowSystemInfo();
void ShowSysopHelp();

// Chat's word wrap (door/chat.cpp). The word being typed and the column just after the
// blank that started it (0: no blank on this line yet).
constexpr int kChatWrapColumn = 75;
struct ChatWord {
  int startColumn = 0;
  std::string text;
};
// Keeps the word up to date after the key was echoed; cursorColumn is the local one.
void ChatNoteKey(ChatWord& word, uint8_t key, int cursorColumn);
// Once the cursor has passed the wrap column: the cells to erase before the line break
// (0 when there is no word start and the line just breaks); -1 while no break is due.
int ChatWrapErase(const ChatWord& word, int cursorColumn);
